#include "study/participant_entry.h"

#include <algorithm>
#include <cctype>

#include "study_model/trial_plan.h"
#include "study_model/trial_results.h"

namespace study_runner {

using namespace study;
namespace {

std::string lowerCase(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes outside ASCII.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The pointer leads into study.participantFields, so it lasts only as long as the study does; null
// means that no field has the name.
const ParticipantField* fieldNamed(const Study& study, const std::string& name) {
    for (const ParticipantField& field : study.participantFields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

// The answers --info gives, each checked against its field.
std::map<std::string, std::string> givenAnswers(const Study& study, const std::vector<std::string>& info) {
    std::map<std::string, std::string> answers;
    for (const std::string& pair : info) {
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            throw StudyError("--info " + cutForMessage(pair) + ": give it as NAME=VALUE");
        }
        const std::string name = pair.substr(0, equals);
        const ParticipantField* field = fieldNamed(study, name);
        if (!field) {
            throw StudyError("--info " + cutForMessage(pair) + ": the study asks no \"" + cutForMessage(name) + "\"");
        }
        if (const std::string why = infoProblem(*field, pair.substr(equals + 1)); !why.empty()) {
            throw StudyError("--info: " + why);
        }
        if (!answers.emplace(name, keptAnswer(*field, pair.substr(equals + 1))).second) {
            throw StudyError("--info gives \"" + name + "\" twice");
        }
    }
    return answers;
}

// Asked until the answer fits; none when the input ends.
std::optional<std::string> ask(const ParticipantField& field, const Questioning& questioning) {
    for (;;) {
        *questioning.out << field.name << " (" << infoHint(field) << "): " << std::flush;
        std::string answer;
        if (!std::getline(*questioning.in, answer)) return std::nullopt;
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        const std::string why = infoProblem(field, answer);
        if (why.empty()) return keptAnswer(field, answer);
        *questioning.out << "  " << why << '\n';
    }
}

// The answers to every field the kept ones lack: given, else asked, else
// refused with the --info each still needs.
void completeAnswers(const Study& study, const RunOptions& options, const Questioning& questioning,
                     std::map<std::string, std::string>& answers) {
    std::map<std::string, std::string> given = givenAnswers(study, options.info);
    // Repeating a kept answer with the same value is allowed; a different value is refused before
    // any question is asked.
    for (const auto& [name, value] : given) {
        if (const auto kept = answers.find(name); kept != answers.end() && kept->second != value) {
            throw StudyError(options.participant + " answered \"" + name + "\" with \"" + cutForMessage(kept->second) +
                             "\" before; that answer stays");
        }
    }
    // Collected over all fields, so that one message lists every --info still needed instead of
    // one per run.
    std::string missing;
    for (const ParticipantField& field : study.participantFields) {
        if (answers.contains(field.name)) continue;
        if (given.contains(field.name)) {
            answers[field.name] = given[field.name];
        } else if (questioning.in) {
            const std::optional<std::string> answer = ask(field, questioning);
            // Answers typed before this point are dropped with the exception, because
            // enterParticipant writes the file only after this function returns.
            if (!answer) throw StudyError("no answer to \"" + field.name + "\"; nothing was run");
            answers[field.name] = *answer;
        } else {
            missing += " --info " + field.name + "=... (" + infoHint(field) + ")";
        }
    }
    if (!missing.empty()) {
        throw StudyError("the study asks each participant for information; give" + missing);
    }
}

// The arrivals of the participants who have begun in the results folder
// besides this one. One who began before participant.json was kept, or whose
// file is of another program's making, holds the lowest number free and is
// in no group.
std::vector<Arrival> arrivalsPresent(const std::filesystem::path& resultsFolder, const std::filesystem::path& folder) {
    std::vector<Arrival> known;
    int unknown = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(resultsFolder, error)) {
        if (entry.path() == folder || !entry.is_directory(error)) continue;
        std::optional<ParticipantFile> other;
        try {
            other = readParticipantFile(entry.path());
        } catch (const StudyError&) {
            other.reset();  // counted below as a participant of unknown arrival
        }
        if (other) {
            known.push_back({other->arrival, other->group, other->groupArrival});
        } else if (std::filesystem::exists(entry.path() / "order.json", error) ||
                   std::filesystem::exists(entry.path() / participantFileName, error)) {
            ++unknown;
        }
    }
    std::vector<int> numbers;
    numbers.reserve(known.size() + static_cast<std::size_t>(unknown));
    for (const Arrival& arrival : known) numbers.push_back(arrival.number);
    for (; unknown > 0; --unknown) {
        numbers.push_back(nextArrival(numbers));
        known.push_back({numbers.back(), std::nullopt, numbers.back()});
    }
    return known;
}

}  // namespace

std::filesystem::path participantFolder(const std::filesystem::path& resultsFolder, const std::string& participant) {
    const std::string wanted = lowerCase(participant);
    std::vector<std::filesystem::path> matches;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(resultsFolder, error)) {
        if (entry.is_directory(error) && lowerCase(entry.path().filename().string()) == wanted) {
            matches.push_back(entry.path());
        }
    }
    if (matches.empty()) return resultsFolder / participant;
    // Folders that differ only in case, made before ids were compared so:
    // the one spelt as given, else the first in byte order.
    std::sort(matches.begin(), matches.end());
    // With folders "Anna" and "anna", the id "anna" gets "anna", while "ANNA" gets "Anna", since
    // capitals sort before small letters in byte order.
    const auto same = std::find(matches.begin(), matches.end(), resultsFolder / participant);
    return same != matches.end() ? *same : matches.front();
}

void adoptAcceptedChanges(const std::filesystem::path& folder, const ParticipantFile& participant) {
    const std::optional<ParticipantFile> written = readParticipantFile(folder);
    if (written && written->acceptedChanges.size() != participant.acceptedChanges.size()) {
        writeParticipantFile(folder, participant);
    }
}

ParticipantFile enterParticipant(const Study& study, const RunOptions& options, const Questioning& questioning) {
    std::filesystem::path folder = participantFolder(study.resultsFolder, options.participant);
    const StudyFingerprint now = fingerprintOf(study);
    if (std::optional<ParticipantFile> kept = readParticipantFile(folder)) {
        // The folder's name is the id the results go under, whatever the file says.
        kept->participant = folder.filename().string();
        if (options.group && options.group != kept->group) {
            throw StudyError(kept->participant + " is in " +
                             (kept->group ? "group \"" + cutForMessage(*kept->group) + "\"" : std::string("no group")) +
                             ", not \"" + cutForMessage(*options.group) + "\"");
        }
        const std::vector<std::string> changes = fingerprintChanges(kept->fingerprint, now);
        if (!changes.empty() && !options.acceptChangedStudy) {
            throw StudyError("the study's trials have changed since " + kept->participant + " began: " +
                             changesText(changes) + "; run with --accept-changed-study to go on with them as they are");
        }
        const std::size_t answered = kept->info.size();
        completeAnswers(study, options, questioning, kept->info);
        if (!changes.empty()) {
            // Written by adoptAcceptedChanges once nothing refuses the run.
            kept->acceptedChanges.push_back({utcNow(), changes});
            kept->fingerprint = now;
        } else if (kept->info.size() != answered) {
            writeParticipantFile(folder, *kept);
        }
        return *kept;
    }
    // Refused now rather than after the questions.
    assignGroup(study, 0, options.group);
    ParticipantFile entry;
    completeAnswers(study, options, questioning, entry.info);
    entry.fingerprint = now;

    std::error_code error;
    std::filesystem::create_directories(study.resultsFolder, error);
    if (error) {
        throw StudyError("cannot create the results folder " + cutPathForMessage(study.resultsFolder) + ": " +
                         error.message());
    }
    const ResultsLock lock(study.resultsFolder);
    folder = participantFolder(study.resultsFolder, options.participant);
    if (readParticipantFile(folder)) {
        throw StudyError(folder.filename().string() + " has begun in another runner meanwhile; run again to resume");
    }
    entry.participant = folder.filename().string();
    const std::vector<Arrival> present = arrivalsPresent(study.resultsFolder, folder);
    const Arrival arrival = nextArrivalAmong(study, present, options.group);
    entry.arrival = arrival.number;
    entry.group = arrival.group;
    entry.groupArrival = arrival.groupNumber;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw StudyError("cannot create the results folder " + cutPathForMessage(folder) + ": " + error.message());
    }
    writeParticipantFile(folder, entry);
    return entry;
}

}  // namespace study_runner
