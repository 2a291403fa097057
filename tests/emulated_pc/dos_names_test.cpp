// DOS name rules on their own: which host names DOS sees, wildcard matching
// in FCB form, and the attribute mask of a search.
#include "emulated_pc/devices/dos_names.h"

#include <gtest/gtest.h>

namespace {

// Checks the pure name functions from tables, without a drive or host files. The three tests
// follow the stages of a search: whether a host name has an 8.3 form at all, whether it matches
// the pattern, and whether its attribute passes the mask.
TEST(DosNames, OnlyNamesThatFit83AreVisible) {
    const std::pair<const char*, bool> cases[] = {
        {"T1.DMP", true},       {"data1", true},    {"ABCDEFGH.XYZ", true}, {"r", true},
        {"A!#$%&'(.)-@", true}, {"^_`{}~", true},   {"ABCDEFGHI", false},   {"A.ABCD", false},
        {"A.B.C", false},       {".hidden", false}, {"A.", false},          {"", false},
        {".", false},           {"..", false},      {"long name", false},   {"A+B", false},
        {"A,B", false},         {"A[1]", false},    {"caf\xc3\xa9", false}, {"trajectory.dmp", false},
    };
    for (const auto& [name, visible] : cases) {
        EXPECT_EQ(pc::fitsDos83(name), visible) << name;
    }
}

TEST(DosNames, WildcardsMatchInFcbForm) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // Name and pattern are compared as eight plus three characters padded with blanks. "*" fills
    // the rest of its part with "?", and "?" also matches a blank, so T?.DMP takes T.DMP. Longer
    // parts are cut: LONGFILENAME becomes LONGFILE.
    const Case cases[] = {
        {"*", "DATA1", true},
        {"*", "SET.2", false},
        {"*.*", "SET.2", true},
        {"*.*", "DATA1", true},
        {"*.dmp", "A.DMP", true},
        {"*.DMP", "a.dmp", true},
        {"*.DMP", "A.DM", false},
        {"*.DMP", "A", false},
        {"T?.DMP", "T1.DMP", true},
        {"T?.DMP", "T.DMP", true},
        {"T?.DMP", "T12.DMP", false},
        {"SET.?", "SET", true},
        {"SET.?", "SET.2", true},
        {"SET.?", "SET.22", false},
        {"D*1", "DATA9", true},  // the rest of a part after * is ignored
        {"LONGFILENAME", "LONGFILE", true},
        {"????????", "ABCDEFGH", true},
        {"???", "ABCD", false},
        {"*", ".", true},
        {"*", "..", true},
        {"*.*", "..", true},
        {"*.DMP", ".", false},
        {"A+B", "A", false},
        {"", "A", false},
        {"T1.DMP", "T1.DMP", true},
        {"T1", "T1.DMP", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pc::matchesDosPattern(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
    }
}

TEST(DosNames, MaskDeliversOrdinaryFilesAndOtherEntriesOnlyWithAllTheirBits) {
    struct Case {
        std::uint8_t attribute;
        std::uint8_t mask;
        bool delivered;
    };
    // Hidden (0x02), system (0x04) and directory (0x10) must each be allowed by the mask. 0x24
    // fails against 0x02 because its system bit is not covered, while read-only (0x01) and archive
    // (0x20) do not matter.
    const Case cases[] = {
        {0x20, 0x00, true},  {0x21, 0x00, true},  {0x00, 0x00, true}, {0x10, 0x00, false}, {0x10, 0x10, true},
        {0x30, 0x10, true},  {0x12, 0x10, false}, {0x12, 0x12, true}, {0x22, 0x00, false}, {0x22, 0x02, true},
        {0x24, 0x02, false}, {0x26, 0x06, true},  {0x14, 0x16, true}, {0x20, 0x16, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pc::searchMaskAdmits(c.attribute, c.mask), c.delivered)
            << std::hex << "attribute " << int{c.attribute} << " mask " << int{c.mask};
    }
}

}  // namespace
