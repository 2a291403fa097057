// What the page must know of the server to deliver a result: how long a
// request may go without progress before the page gives it up, the slowest
// body the server still reads, and the largest result it takes. Stated from
// the server's own connection limits, so that the page never gives up on an
// upload the server would still take.
#pragma once

#include <nlohmann/json.hpp>

#include "serve/http_server.h"
#include "study_model/study_file.h"

namespace serve {

// The answer of GET /api/delivery.
nlohmann::json deliveryTerms(const study::Study& study, const HttpLimits& limits);

}  // namespace serve
