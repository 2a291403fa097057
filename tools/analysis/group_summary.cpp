#include "analysis/group_summary.h"

#include <cmath>
#include <cstddef>

namespace analysis {

std::vector<MeasureSummary> summarise(const std::vector<std::vector<double>>& rows) {
    if (rows.empty()) return {};
    std::vector<MeasureSummary> summaries(rows.front().size());
    for (std::size_t measure = 0; measure < summaries.size(); ++measure) {
        MeasureSummary& summary = summaries[measure];
        for (const std::vector<double>& row : rows) {
            if (std::isnan(row[measure])) continue;
            summary.sum += row[measure];
            ++summary.count;
        }
        if (summary.count == 0) continue;
        const auto count = static_cast<double>(summary.count);
        summary.mean = summary.sum / count;
        if (summary.count < 2) continue;
        // About the mean once it is known: no cancellation between large sums.
        double squares = 0.0;
        for (const std::vector<double>& row : rows) {
            if (std::isnan(row[measure])) continue;
            const double deviation = row[measure] - *summary.mean;
            squares += deviation * deviation;
        }
        summary.standardDeviation = std::sqrt(squares / (count - 1.0));
    }
    return summaries;
}

std::vector<MeasureSummary> summariseParticipants(const std::vector<std::vector<std::vector<double>>>& rowsOf) {
    std::vector<std::vector<double>> means;
    means.reserve(rowsOf.size());
    for (const std::vector<std::vector<double>>& rows : rowsOf) {
        std::vector<double> mean;
        for (const MeasureSummary& summary : summarise(rows)) mean.push_back(summary.mean.value_or(std::nan("")));
        if (!mean.empty()) means.push_back(std::move(mean));
    }
    return summarise(means);
}

std::optional<double> standardError(const MeasureSummary& summary) {
    if (!summary.standardDeviation) return std::nullopt;
    return *summary.standardDeviation / std::sqrt(static_cast<double>(summary.count));
}

}  // namespace analysis
