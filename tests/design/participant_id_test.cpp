// The one participant-id rule of mosaic-study and mosaic-serve: what an
// online link may name is what the lab's runner resumes and analyses.
#include "study_model/participant_id.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParticipantIdRule, TakesEitherProgramsFormsAndRefusesNamesThatAreNoFolderOfTheirOwn) {
    struct Case {
        std::string id;
        bool taken;
    };
    const Case cases[] = {
        {"P01", true},
        {"5f8a1c2b3d4e5f6a7b8c9d0e", true},  // a panel's 24 hex digits
        {"anna.smith", true},
        {"lab-7_b", true},
        {std::string(64, 'a'), true},
        {"A" + std::string(63, '.'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"-P01", false},
        {"_P01", false},
        {"a b", false},
        {"P/01", false},
        {"..\\P01", false},
        {"P01;drop", false},
        {"\xc3\xbc", false},
        {"trials.csv", false},
        {"Trials.CSV", false},
        {"unfinished_attempts.csv", false},
        {"trials.csv.old", true},
        // Names Windows keeps for its devices, in any case, also with an extension.
        {"CON", false},
        {"nul", false},
        {"Aux.txt", false},
        {"PRN.tar.gz", false},
        {"COM1", false},
        {"lpt9.csv", false},
        {"COM10", true},
        {"CONSOLE", true},
        {"P_CON", true},
        {"NULL", true},
    };
    for (const Case& c : cases) EXPECT_EQ(study::isParticipantId(c.id), c.taken) << c.id;
}

}  // namespace
