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
    };
    for (const Case& c : cases) EXPECT_EQ(study::isParticipantId(c.id), c.taken) << c.id;
}

TEST(ParticipantIdRule, NamesWindowsKeepsForDevicesInAnyCaseAlsoWithAnExtension) {
    for (const char* reserved : {"CON", "nul", "Aux.txt", "PRN.tar.gz", "COM1", "lpt9.csv"}) {
        EXPECT_TRUE(study::isReservedOnWindows(reserved)) << reserved;
    }
    for (const char* free : {"COM10", "CONSOLE", "P_CON", "NULL", "P01"}) {
        EXPECT_FALSE(study::isReservedOnWindows(free)) << free;
    }
}

}  // namespace
