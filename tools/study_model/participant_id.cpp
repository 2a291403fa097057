#include "study_model/participant_id.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "study_model/results_tree.h"

namespace study {

const char* const participantIdRule =
    "1 to 64 letters, digits, \"_\", \"-\" or \".\", starting with a letter or digit, "
    "and no name of the results folder's own files nor one that Windows reserves (CON, PRN, AUX, NUL, COM0 to "
    "COM9, LPT0 to LPT9, also with an extension)";

bool isParticipantId(const std::string& id) {
    static const std::regex form("[A-Za-z0-9][A-Za-z0-9_.-]{0,63}");
    // A folder of such a name cannot be made on Windows, so the results
    // folder could not be copied there whole.
    static const std::regex reservedOnWindows("(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?", std::regex::icase);
    if (!std::regex_match(id, form) || std::regex_match(id, reservedOnWindows)) return false;
    const auto sameName = [&id](const std::string& name) {
        return std::equal(id.begin(), id.end(), name.begin(), name.end(),
                          [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
    };
    const std::vector<std::string> taken = resultsFolderFileNames();
    return std::none_of(taken.begin(), taken.end(), sameName);
}

}  // namespace study
