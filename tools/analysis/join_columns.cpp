#include "analysis/join_columns.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "study_model/participant_file.h"
#include "study_model/result_schema.h"
#include "study_model/results_tree.h"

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

tool::Json sidecarValue(const study::FoundSidecar& sidecar, const nlohmann::json& row, const char* sidecarKey) {
    return sidecar.givesKey(sidecarKey) ? tool::Json(*study::valueAtPath(row, sidecarKey)) : tool::Json(nullptr);
}

tool::Json textOrNull(const std::optional<std::string>& text) { return text ? tool::Json(*text) : tool::Json(nullptr); }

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
        const std::filesystem::path folder = sidecar->file.parent_path();
        if (participants_.contains(folder)) continue;
        Participant& participant = participants_[folder];
        const std::optional<study::ParticipantFile> file = study::readParticipantFile(folder);
        if (!file) continue;
        participant.group = file->group;
        participant.info = file->info;
        for (const study::TrialFingerprint& trial : file->fingerprint) {
            const auto block = trial.find("block");
            participant.blocks.push_back(block == trial.end() ? std::nullopt : std::optional(block->second));
        }
    }
    std::set<std::string> fields;
    for (const auto& [folder, participant] : participants_) {
        for (const auto& [field, answer] : participant.info) {
            fields.insert(field);
            if (std::holds_alternative<std::int64_t>(answer.value)) wholeNumberFields_.insert(field);
        }
    }
    variables_.assign(variables.begin(), variables.end());
    infoFields_.assign(fields.begin(), fields.end());
    nameVariables(taken);
}

void JoinColumns::nameVariables(const std::vector<std::string>& taken) {
    std::vector<std::string> design;
    for (const study::DesignField& field : study::designFields()) design.emplace_back(field.column);
    for (const std::string& field : infoFields_) design.push_back(study::infoColumnName(field));
    std::set<std::string> used(taken.begin(), taken.end());
    used.insert(fixedColumnNames().begin(), fixedColumnNames().end());
    used.insert(design.begin(), design.end());
    const std::set<std::string> others = used;
    used.insert(variables_.begin(), variables_.end());
    for (const std::string& variable : variables_) {
        std::string column = variable;
        if (others.contains(column)) {
            while (used.contains(column)) column.insert(0, "var_");
            used.insert(column);
        }
        names_.push_back(column);
    }
    names_.insert(names_.end(), design.begin(), design.end());
}

std::vector<tool::Json> JoinColumns::valuesOf(const std::optional<study::FoundSidecar>& sidecar) const {
    std::vector<tool::Json> values(names_.size(), nullptr);
    if (!sidecar) return values;
    const nlohmann::json row = sidecar->trial;
    const std::vector<const study::ResultField*> fixedFields = study::joinFields();
    for (std::size_t k = 0; k < fixed_.size(); ++k)
        values[k] = sidecarValue(*sidecar, row, fixedFields[fixed_[k]]->sidecarKey);
    const auto& vars = sidecar->trial.vars;
    for (std::size_t k = 0; k < variables_.size(); ++k) {
        if (const auto found = vars.find(variables_[k]); found != vars.end()) {
            values[fixed_.size() + k] = found->second;
        }
    }
    addDesignValues(*sidecar, row, values);
    return values;
}

void JoinColumns::addDesignValues(const study::FoundSidecar& sidecar, const nlohmann::json& row,
                                  std::vector<tool::Json>& values) const {
    static const Participant nobody;
    const auto found = participants_.find(sidecar.file.parent_path());
    const Participant& participant = found == participants_.end() ? nobody : found->second;
    std::size_t place = fixed_.size() + variables_.size();
    for (const study::DesignField& field : study::designFields()) {
        tool::Json value = field.sidecarKey ? sidecarValue(sidecar, row, field.sidecarKey) : tool::Json(nullptr);
        if (value.is_null()) value = participantValue(field, participant, sidecar);
        values[place++] = std::move(value);
    }
    for (const std::string& field : infoFields_) {
        if (const auto answer = participant.info.find(field); answer != participant.info.end()) {
            const std::optional<std::int64_t> number =
                wholeNumberFields_.contains(field) ? answer->second.wholeNumber() : std::nullopt;
            values[place] = number ? tool::Json(*number) : tool::Json(answer->second);
        }
        ++place;
    }
}

tool::Json JoinColumns::participantValue(const study::DesignField& field, const Participant& participant,
                                         const study::FoundSidecar& sidecar) {
    const std::string column = field.column;
    if (column == "group") return textOrNull(participant.group);
    const std::optional<int> trial = sidecar.given(sidecar.trial.trial);
    if (column == "block" && trial && *trial >= 1 && static_cast<std::size_t>(*trial) <= participant.blocks.size()) {
        return textOrNull(participant.blocks[static_cast<std::size_t>(*trial - 1)]);
    }
    return nullptr;
}

std::optional<std::size_t> JoinColumns::find(const std::string& name) const {
    if (const auto column = std::find(names_.begin(), names_.end(), name); column != names_.end()) {
        return static_cast<std::size_t>(column - names_.begin());
    }
    if (const auto variable = std::find(variables_.begin(), variables_.end(), name); variable != variables_.end()) {
        return fixed_.size() + static_cast<std::size_t>(variable - variables_.begin());
    }
    return std::nullopt;
}

}  // namespace analysis
