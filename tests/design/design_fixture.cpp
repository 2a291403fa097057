/*
 * Builds the text of small study files and reads them from a temporary folder, giving a test
 * either the study or the message it was refused with.
 */
#include "design_fixture.h"

namespace design_test {

// Entry k of extras goes under trial k + 1. Trials past the end of extras get none, and an empty
// entry adds just a blank line, which still counts in line numbers.
std::string trialsText(const std::string& dataSets, const std::vector<std::string>& extras) {
    std::string text;
    for (std::size_t k = 0; k < dataSets.size(); ++k) {
        text += "[[trial]]\ndata_set = \"" + std::string(1, dataSets[k]) + "\"\n";
        if (k < extras.size()) text += extras[k] + "\n";
    }
    return text;
}

study::Study StudyText::read(const std::string& text) const {
    folder.writeFile("study.toml", "data = \"sets\"\n" + text);
    return study::readStudy(folder / "study.toml");
}

// Catches StudyError alone; another exception passes through and fails the test instead of looking
// like a refusal.
std::string StudyText::refusal(const std::string& text) const {
    try {
        read(text);
    } catch (const study::StudyError& error) {
        return error.what();
    }
    return "";
}

}  // namespace design_test
