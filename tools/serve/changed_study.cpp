#include "serve/changed_study.h"

#include <nlohmann/json.hpp>

#include "study_model/participant_file.h"
#include "study_model/results_tree.h"

namespace serve {

std::string designText(const study::Study& study) { return nlohmann::json(study::fingerprintOf(study)).dump(); }

bool admitChangedStudy(const study::Study& study, ResultStore& store, bool accept, UtcMilliseconds now,
                       std::ostream& out) {
    const study::StudyFingerprint current = study::fingerprintOf(study);
    const std::string currentText = nlohmann::json(current).dump();
    std::vector<AcceptedDesign> changed;
    for (const std::string& design : store.designsInUse()) {
        if (design == currentText) continue;
        const auto kept = nlohmann::json::parse(design).get<study::StudyFingerprint>();
        const std::vector<std::string> changes = study::fingerprintChanges(kept, current);
        if (!changes.empty()) changed.push_back({design, study::changesText(changes)});
    }
    if (changed.empty()) return true;
    for (const AcceptedDesign& change : changed) {
        out << "mosaic-serve: the study's trials have changed since participants in the database began: "
            << change.changes << '\n';
    }
    if (!accept) {
        out << "mosaic-serve: run with --accept-changed-study to go on with them as they are (recorded in the "
               "database and the export)\n";
        return false;
    }
    store.acceptChangedStudy(changed, currentText, now);
    out << "mosaic-serve: --accept-changed-study: the participants concerned go on under the study as it is; "
           "recorded in the admin log and in the export's "
        << study::adminActionsName << '\n';
    return true;
}

}  // namespace serve
