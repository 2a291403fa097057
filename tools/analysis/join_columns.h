// The columns that tie each row an analysis writes to the trial its
// recording comes from: the sidecar's, then the trial's place in the
// study's design from the sidecar and the participant's files beside it
// (result_schema.h). Every table the analysis subcommands write carries the
// same ones, so that tables made from one results folder join on them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/recording.h"
#include "common/text_formats.h"
#include "study_model/result_schema.h"
#include "study_model/sidecar.h"

namespace analysis {

class JoinColumns {
public:
    // The fixed columns but those the output has already (taken: its other
    // columns), one per condition variable of the sidecars given (the union,
    // sorted), then the design columns and one participant_NAME per
    // participant field of the participants' files (the union, sorted).
    // A variable whose name another column has is written with "var_"
    // before it, as often as it takes to name no other column; find() still
    // finds it by its own name. Reads participant.json beside each sidecar
    // once; throws tool::InputError naming one that cannot be read.
    JoinColumns(const std::vector<const study::FoundSidecar*>& sidecars, const std::vector<std::string>& taken);

    const std::vector<std::string>& names() const { return names_; }
    // In the order of names(); null, an empty CSV field, where the recording
    // has no sidecar, or neither its sidecar nor its participant's file
    // gives the value.
    std::vector<tool::Json> valuesOf(const std::optional<study::FoundSidecar>& sidecar) const;
    std::vector<tool::Json> valuesOf(const Recording& recording) const { return valuesOf(recording.sidecar); }
    // The place in names() of a column named on the command line: a column
    // as written, or a condition variable by its own name.
    std::optional<std::size_t> find(const std::string& name) const;

private:
    // What participant.json says of the participant whose folder it is in.
    struct Participant {
        std::optional<std::string> group;
        study::ParticipantAnswers info;
        std::vector<std::optional<std::string>> blocks;  // by trial number from 1
    };

    void nameVariables(const std::vector<std::string>& taken);
    void addDesignValues(const study::FoundSidecar& sidecar, const nlohmann::json& row,
                         std::vector<tool::Json>& values) const;
    // A design column's value that the sidecar does not give.
    static tool::Json participantValue(const study::DesignField& field, const Participant& participant,
                                       const study::FoundSidecar& sidecar);

    std::vector<std::size_t> fixed_;  // the fixed columns written, by their place among all
    std::vector<std::string> variables_;
    std::vector<std::string> infoFields_;
    // The fields some participant's file keeps as whole numbers: their
    // answers that an earlier runner kept as text are read as numbers too.
    std::set<std::string> wholeNumberFields_;
    std::map<std::filesystem::path, Participant> participants_;  // by folder
    std::vector<std::string> names_;
};

}  // namespace analysis
