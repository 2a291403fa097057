// A study changed under the participants in its database: refused at start
// with each change named, as mosaic-study refuses to resume a participant,
// unless the operator accepts it, which is logged for every participant
// concerned and goes into the export.
#pragma once

#include <ostream>

#include "serve/store/result_store.h"
#include "study_model/study_file.h"

namespace serve {

// The study's design as kept with each participant who begins: the trials'
// fingerprint (participant_file.h) as JSON text.
std::string designText(const study::Study& study);

// False, with each change written to `out`, when participants began under
// another design and accept is not set; with accept, the changes are
// recorded at `now` and true.
bool admitChangedStudy(const study::Study& study, ResultStore& store, bool accept, UtcMilliseconds now,
                       std::ostream& out);

}  // namespace serve
