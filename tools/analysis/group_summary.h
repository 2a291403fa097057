// Each measure summed up over the recordings of one group: a row of a
// table per condition.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace analysis {

// A measure a recording does not have (nan) is left out of its summary.
struct MeasureSummary {
    std::size_t count = 0;  // the values that were there
    double sum = 0.0;
    std::optional<double> mean;  // nothing for no values
    // The sample standard deviation (n - 1 in the denominator); nothing for
    // a single value.
    std::optional<double> standardDeviation;
};

// rows[r][m]: measure m of recording r, every row as long as the first; one
// summary per measure, nothing for no rows.
std::vector<MeasureSummary> summarise(const std::vector<std::vector<double>>& rows);

// The participant as the unit: rowsOf[p] holds participant p's rows, each
// as for summarise; each participant's mean of each measure comes first
// (left out where they have no value), then the summary across those means.
// count is then the number of participants with a value.
std::vector<MeasureSummary> summariseParticipants(const std::vector<std::vector<std::vector<double>>>& rowsOf);

// The standard error of the mean, SD / sqrt(count); nothing without an SD.
std::optional<double> standardError(const MeasureSummary& summary);

}  // namespace analysis
