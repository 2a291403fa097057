// The checks of a result the page posts, before anything is stored: its
// shape (every key of the result schema, each of its type, and no other),
// its recording (base64 whose SHA-256 and record count the body states),
// and that it belongs to the session's participant, to the place of their
// order it names and to the trial there (data set, mode, viewport).
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "serve/store/result_store.h"
#include "study_model/sidecar.h"
#include "study_model/study_file.h"

namespace serve {

// A refusal: the HTTP status, a machine-readable code and a sentence.
struct Refusal {
    int status = 400;
    std::string code;
    std::string message;
};

struct CheckedResult {
    ResultRow row;
    study::TrialSidecar trial;  // what the page's body states, as the schema reads it
    std::optional<Refusal> refusal;
};

// What the result must agree with.
struct ResultContext {
    const study::Study* study = nullptr;
    const Participant* participant = nullptr;
    std::string idempotencyKey;
    const std::map<int, nlohmann::json>* trialFacts = nullptr;  // studyDescription.h's trialFacts
};

// The row to store: the body as the page sent it without the recording,
// which is kept as bytes, and with the trial's facts under "server"; its
// hash is of the page's body alone, so that a repeat is told from a conflict.
// A body nested deeper than maxJsonDepth is refused before anything else.
CheckedResult checkResult(const std::string& body, const ResultContext& context);

// Strict base64 (RFC 4648, padded, no line breaks); nothing for any other text.
std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text);

}  // namespace serve
