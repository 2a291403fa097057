// Study files written to a temporary folder and read as the runner reads
// them, for the tests of the design: its keys, its refusals, its orders.
#pragma once

#include <string>

#include "study_model/study_file.h"
#include "test_files.h"

namespace design_test {

// "data = ..." and the text given, then a [[trial]] for each data set in
// `trials` (one letter each, "ABCD": data sets A, B, C, D) with the extra
// lines of each trial after a '|', as in "AB|block = \"x\"".
std::string trialsText(const std::string& dataSets, const std::vector<std::string>& extras = {});

class StudyText {
public:
    testing_support::TempDir folder;

    // Writes study.toml and reads it.
    study::Study read(const std::string& text) const;
    // The message readStudy refuses it with, or "" when it reads it.
    std::string refusal(const std::string& text) const;
};

}  // namespace design_test
