// participant.json, a participant's answers, group, arrival and trials as
// they began: read, or refused with StudyError naming the file; a file read
// is written back as the same participant.
#include <string>

#include "fuzz_support.h"
#include "study_model/participant_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzzing::scratchDirectory() / "P01";
    std::filesystem::create_directories(folder);
    fuzzing::writeFile(folder / study::participantFileName, fuzzing::asText(data, size));
    std::optional<study::ParticipantFile> read;
    try {
        read = study::readParticipantFile(folder);
    } catch (const study::StudyError& error) {
        fuzzing::require(std::string(error.what()).find("participant.json") != std::string::npos,
                         "a refusal names the file");
        return 0;
    }
    fuzzing::require(read.has_value(), "a file there is read");
    fuzzing::require(read->groupArrival <= read->arrival && read->groupArrival >= 0, "arrivals fit together");
    study::writeParticipantFile(folder, *read);
    const std::optional<study::ParticipantFile> again = study::readParticipantFile(folder);
    fuzzing::require(again && again->participant == read->participant && again->info == read->info &&
                         again->group == read->group && again->arrival == read->arrival &&
                         again->fingerprint == read->fingerprint,
                     "written back, the same participant");
    return 0;
}
