#include "analysis/join_columns.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "study_model/result_schema.h"

namespace analysis {
namespace {

// The fixed columns, as the result schema names and orders them.
const std::vector<std::string>& fixedColumnNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> columns;
        for (const study::ResultField* field : study::joinFields()) columns.emplace_back(field->column);
        return columns;
    }();
    return names;
}

std::vector<tool::Json> fixedValues(const study::FoundSidecar& sidecar) {
    const nlohmann::json row = sidecar.trial;
    std::vector<tool::Json> values;
    for (const study::ResultField* field : study::joinFields()) {
        values.push_back(sidecar.givesKey(field->sidecarKey) ? tool::Json(*study::valueAtPath(row, field->sidecarKey))
                                                             : tool::Json(nullptr));
    }
    return values;
}

bool isIn(const std::string& name, const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

JoinColumns::JoinColumns(const std::vector<const study::FoundSidecar*>& sidecars,
                         const std::vector<std::string>& taken) {
    const std::vector<std::string>& fixedColumns = fixedColumnNames();
    for (std::size_t k = 0; k < fixedColumns.size(); ++k) {
        if (!isIn(fixedColumns[k], taken)) {
            fixed_.push_back(k);
            names_.push_back(fixedColumns[k]);
        }
    }
    std::set<std::string> variables;
    for (const study::FoundSidecar* sidecar : sidecars) {
        for (const auto& [name, value] : sidecar->trial.vars) variables.insert(name);
    }
    variables_.assign(variables.begin(), variables.end());
    for (const std::string& variable : variables_) {
        const bool clashes = isIn(variable, taken) || isIn(variable, fixedColumns);
        names_.push_back(clashes ? "var_" + variable : variable);
    }
}

std::vector<tool::Json> JoinColumns::valuesOf(const std::optional<study::FoundSidecar>& sidecar) const {
    std::vector<tool::Json> values(names_.size(), nullptr);
    if (!sidecar) return values;
    const std::vector<tool::Json> fixed = fixedValues(*sidecar);
    for (std::size_t k = 0; k < fixed_.size(); ++k) values[k] = fixed[fixed_[k]];
    const auto& vars = sidecar->trial.vars;
    for (std::size_t k = 0; k < variables_.size(); ++k) {
        if (const auto found = vars.find(variables_[k]); found != vars.end()) {
            values[fixed_.size() + k] = found->second;
        }
    }
    return values;
}

std::optional<std::size_t> JoinColumns::find(const std::string& name) const {
    for (std::size_t k = 0; k < fixed_.size(); ++k) {
        if (fixedColumnNames()[fixed_[k]] == name) return k;
    }
    if (const auto variable = std::find(variables_.begin(), variables_.end(), name); variable != variables_.end()) {
        return fixed_.size() + static_cast<std::size_t>(variable - variables_.begin());
    }
    return std::nullopt;
}

}  // namespace analysis
