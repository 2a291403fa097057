// What a newcomer goes through before the first trial: the study's consent
// text, agreed to or declined, and its participant fields, whose answers the
// server holds to the same rules as mosaic-study.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "serve/store/result_store.h"
#include "study_model/study_file.h"

namespace serve {

// What the page shows before the first trial: "consent" (null, or its text
// with whether it is Markdown) and "fields" (each with its name, type,
// choices, bounds and the hint mosaic-study prompts with). Throws
// InputError when the consent file cannot be read.
nlohmann::json entryDescription(const study::Study& study);

// Whether the study asks a newcomer anything before the first trial.
bool asksOnEntry(const study::Study& study);

struct CheckedEntry {
    ParticipantInfo info;               // each answer as mosaic-study keeps it
    std::vector<std::string> problems;  // why the entry is refused; empty: taken
};

// The page's "entry": {"consent": true when the study has a consent text,
// "answers": {FIELD: TEXT} for every field}; nothing else.
CheckedEntry checkedEntry(const study::Study& study, const nlohmann::json& entry);

}  // namespace serve
