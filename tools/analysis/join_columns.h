// The columns that tie each row an analysis writes to the trial its
// recording comes from, as the recording's sidecar states them. Every table
// the analysis subcommands write carries the same ones, so that tables made
// from one results folder join on them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analysis/recording.h"
#include "common/text_formats.h"
#include "study_model/sidecar.h"

namespace analysis {

class JoinColumns {
public:
    // The fixed columns but those the output has already (taken: its other
    // columns), then one per condition variable of the sidecars given (the
    // union, sorted). A variable named as one of taken or as a fixed column
    // is written as "var_NAME"; find() still finds it by its own name.
    JoinColumns(const std::vector<const study::FoundSidecar*>& sidecars, const std::vector<std::string>& taken);

    const std::vector<std::string>& names() const { return names_; }
    // In the order of names(); null, an empty CSV field, where the recording
    // has no sidecar or its sidecar does not give the key.
    std::vector<tool::Json> valuesOf(const std::optional<study::FoundSidecar>& sidecar) const;
    std::vector<tool::Json> valuesOf(const Recording& recording) const { return valuesOf(recording.sidecar); }
    // The place in names() of a column named on the command line: a fixed
    // column, or a condition variable by its own name.
    std::optional<std::size_t> find(const std::string& name) const;

private:
    std::vector<std::size_t> fixed_;  // the fixed columns written, by their place among all
    std::vector<std::string> variables_;
    std::vector<std::string> names_;
};

}  // namespace analysis
