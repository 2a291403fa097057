// Every participant's results as the folder tree mosaic-study writes, so
// that the analysis tools read an online study as they read one run in the
// lab: ID/order.json, ID/R#######.TRJ with its sidecar and screen, and
// trials.csv; what only the online study knows is in each sidecar's
// "online". Attempts that never delivered a result are listed in
// unfinished_attempts.csv.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "serve/store/result_store.h"
#include "study_model/sidecar.h"

namespace serve {

// The sidecar the export writes beside a result's recording. The names are
// the ones the server gave the attempt, whatever the body says, so that no
// result can take another's files; the completion code is the one handed to
// a participant who completed.
study::TrialSidecar exportedSidecar(const StoredResult& result, const Participant& participant);

// Told of each file once it is whole in the folder, before the next result
// is read, so that the files can be passed on as the store gives them.
using WrittenFile = std::function<void(const std::filesystem::path& file)>;

// Who is left out unless asked for: scripted participants (whose trials
// the page played from their scripts; their results then say "scripted" in
// "online"), and those the admin excluded (admin_actions.csv says who).
struct ExportChoice {
    bool withScripted = false;
    bool withExcluded = false;
};

// Into a folder that is empty or does not exist yet. Throws InputError when
// it holds anything, or cannot be written. Participants who never began are
// left out, as are those deleted; admin_actions.csv lists what the admin
// did, a change of the study accepted included.
void writeExportTree(ResultStore& store, const std::filesystem::path& folder, const ExportChoice& choice,
                     const WrittenFile& written = {});

}  // namespace serve
