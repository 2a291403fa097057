// A participant's id: what mosaic-study is given with --participant and
// mosaic-serve with the link, and the name of the participant's folder in
// the results. One rule for both, so that an online study's export can be
// resumed and analysed by id like a study run in the lab.
#pragma once

#include <string>

namespace study {

// A letter or digit, then up to 63 letters, digits, "_", "-" and "."
// (never "." or ".." or a hidden name), and not the name of a file that the
// results folder keeps beside the participants' folders, in any case, nor a
// name Windows reserves for a device (CON, NUL, COM1 and the like, also with
// an extension).
bool isParticipantId(const std::string& id);

// The rule in words, for the message that refuses an id.
extern const char* const participantIdRule;

}  // namespace study
