// What the admin's subcommands of mosaic-serve run on the study's database:
// the participants listed with their status, exclusion, restoration and
// deletion, and pausing, closing and opening the study, each logged.
#pragma once

#include <ostream>
#include <string>

#include "serve/store/result_store.h"

namespace serve {

// Every participant, one a line, tab-separated under a header: id, status,
// first visit, began, last activity, trials complete, attempts, code, reason
// of an exclusion. Those inactive for abandonedAfterMinutes are abandoned.
void listParticipants(ResultStore& store, UtcMilliseconds now, int abandonedAfterMinutes, std::ostream& out);

// Exclude, restore or delete (AdminAction::exclude, restore, remove): 0 when
// done or already so (said on out); throws InputError for no such participant.
int changeParticipant(ResultStore& store, AdminAction action, const std::string& participant, const std::string& reason,
                      UtcMilliseconds now, std::ostream& out);

// Pause, close or open the study; the message is what newcomers are told.
int setStudyState(ResultStore& store, StudyState state, const std::string& message, const std::string& reason,
                  UtcMilliseconds now, std::ostream& out);

}  // namespace serve
