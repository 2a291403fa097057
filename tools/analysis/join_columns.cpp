/*
 * Settles the set of columns once, from all the sidecars, and then fills one row at a time to fit
 * it. names_ holds the fixed columns kept, followed by the condition variables. valuesOf and find
 * both compute places from that layout, so the three must change together.
 */
#include "analysis/join_columns.h"

#include <algorithm>
#include <array>
#include <set>

namespace analysis {
namespace {

constexpr std::size_t fixedCount = 7;
// The order is shared with fixedValues, which lists its values by the same places.
const std::array<std::string, fixedCount> fixedColumns{"participant", "trial",    "attempt",   "data_set",
                                                       "mode",        "complete", "end_reason"};

template <typename Value>
tool::Json jsonOf(const std::optional<Value>& value) {
    return value ? tool::Json(*value) : tool::Json(nullptr);
}

// A value the sidecar does not give becomes null, so all seven places are filled and can be
// indexed by fixed_.
std::array<tool::Json, fixedCount> fixedValues(const study::FoundSidecar& sidecar) {
    const study::TrialSidecar& trial = sidecar.trial;
    const auto mode = sidecar.given(trial.mode);
    return {jsonOf(sidecar.given(trial.participant)),
            jsonOf(sidecar.given(trial.trial)),
            jsonOf(sidecar.given(trial.attempt)),
            jsonOf(sidecar.given(trial.dataSet)),
            mode ? tool::Json(study::modeName(*mode)) : tool::Json(nullptr),
            jsonOf(sidecar.given(trial.complete)),
            trial.endReason ? tool::Json(study::endReasonName(*trial.endReason)) : tool::Json(nullptr)};
}

bool isIn(const std::string& name, const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

JoinColumns::JoinColumns(const std::vector<const study::FoundSidecar*>& sidecars,
                         const std::vector<std::string>& taken) {
    // With "trial" and "mode" taken, fixed_ becomes 0, 2, 3, 5, 6, and "attempt" stands at place 1
    // of names_.
    for (std::size_t k = 0; k < fixedCount; ++k) {
        if (!isIn(fixedColumns[k], taken)) {
            fixed_.push_back(k);
            names_.push_back(fixedColumns[k]);
        }
    }
    // The set drops names that several sidecars share and sorts the rest, so the column order does
    // not depend on the order of the sidecars.
    std::set<std::string> variables;
    for (const study::FoundSidecar* sidecar : sidecars) {
        for (const auto& [name, value] : sidecar->trial.vars) variables.insert(name);
    }
    variables_.assign(variables.begin(), variables.end());
    for (const std::string& variable : variables_) {
        // Compared with all the fixed names, even those left out as taken: a variable "mode" is
        // written as "var_mode" either way.
        const bool clashes = isIn(variable, taken) ||
                             std::find(fixedColumns.begin(), fixedColumns.end(), variable) != fixedColumns.end();
        names_.push_back(clashes ? "var_" + variable : variable);
    }
}

std::vector<tool::Json> JoinColumns::valuesOf(const std::optional<study::FoundSidecar>& sidecar) const {
    // Starts with null everywhere, so only the values that are there need filling in and the row
    // is as long as names_.
    std::vector<tool::Json> values(names_.size(), nullptr);
    if (!sidecar) return values;
    const std::array<tool::Json, fixedCount> fixed = fixedValues(*sidecar);
    for (std::size_t k = 0; k < fixed_.size(); ++k) values[k] = fixed[fixed_[k]];
    const auto& vars = sidecar->trial.vars;
    for (std::size_t k = 0; k < variables_.size(); ++k) {
        // Another sidecar may have brought in this variable; here its column then stays null.
        if (const auto found = vars.find(variables_[k]); found != vars.end()) {
            values[fixed_.size() + k] = found->second;
        }
    }
    return values;
}

std::optional<std::size_t> JoinColumns::find(const std::string& name) const {
    for (std::size_t k = 0; k < fixed_.size(); ++k) {
        if (fixedColumns[fixed_[k]] == name) return k;
    }
    if (const auto variable = std::find(variables_.begin(), variables_.end(), name); variable != variables_.end()) {
        // Variables come after the fixed columns: with five of those, the second variable is at 5
        // + 1 = 6.
        return fixed_.size() + static_cast<std::size_t>(variable - variables_.begin());
    }
    return std::nullopt;
}

}  // namespace analysis
