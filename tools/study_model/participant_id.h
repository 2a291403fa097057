// A participant's id: what mosaic-study is given with --participant and
// mosaic-serve with the link, and the name of the participant's folder in
// the results. One rule for both, so that an online study's export can be
// resumed and analysed by id like a study run in the lab.
#pragma once

#include <string>

namespace study {

// A letter or digit, then up to 63 letters, digits, "_", "-" and "."
// (never "." or ".." or a hidden name), and not the name of a file that the
// results folder keeps beside the participants' folders, in any case.
bool isParticipantId(const std::string& id);

// Whether Windows keeps the name for a device (CON, NUL, COM1 and the like,
// also with an extension), so that a folder of that name cannot be made
// there. mosaic-study refuses such an id, so that its results folder can be
// copied there whole; the online export renames such a folder instead,
// since a panel's id cannot be chosen again.
bool isReservedOnWindows(const std::string& id);

// The rule in words, for the message that refuses an id.
extern const char* const participantIdRule;

}  // namespace study
