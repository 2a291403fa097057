#include "study_model/participant_id.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "study_model/results_tree.h"

namespace study {

const char* const participantIdRule =
    "1 to 64 letters, digits, \"_\", \"-\" or \".\", starting with a letter or digit, "
    "and no name of the results folder's own files";

bool isParticipantId(const std::string& id) {
    static const std::regex form("[A-Za-z0-9][A-Za-z0-9_.-]{0,63}");
    if (!std::regex_match(id, form)) return false;
    const auto sameName = [&id](const std::string& name) {
        return std::equal(id.begin(), id.end(), name.begin(), name.end(),
                          [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
    };
    const std::vector<std::string> taken = resultsFolderFileNames();
    return std::none_of(taken.begin(), taken.end(), sameName);
}

bool isReservedOnWindows(const std::string& id) {
    static const std::regex reserved("(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?", std::regex::icase);
    return std::regex_match(id, reserved);
}

}  // namespace study
