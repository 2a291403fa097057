// Drive C: on a host directory: what searches deliver and in which order,
// attributes, path resolution and opening files.
#include "emulated_pc/devices/dos_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

// Builds a small directory tree on the host, lays a DosDrive over it and checks what a DOS program
// would see there. SetUp mixes upper and lower case and adds a name too long for DOS. The tests
// then search, open and create through DOS paths and compare names, contents and attributes with
// the host files. Drives are mostly built after a test has finished its own changes to the tree,
// and the fixture's temporary directory serves as the root of the drive.
std::vector<std::string> names(const std::vector<pc::FoundEntry>& entries) {
    std::vector<std::string> result;
    result.reserve(entries.size());
    for (const auto& entry : entries) result.push_back(entry.name);
    return result;
}

// Takes over the file: it reads to the end and closes it, so the caller must not use the pointer
// again. The pointer must not be null, which is why the callers assert that first.
std::string readAll(std::FILE* file) {
    std::string text;
    char buffer[256];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    std::fclose(file);
    return text;
}

// Stores the text without its terminating zero, creating or replacing the attribute. On failure
// errno is left for the caller, who can tell a file system without such attributes from other
// errors.
bool setDosAttribute(const std::string& path, const char* value) {
    return ::setxattr(path.c_str(), "user.DOSATTRIB", value, std::char_traits<char>::length(value), 0) == 0;
}

class DosDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.makeDirectory("data1");
        root.makeDirectory("exp/day1");
        root.writeFile("SET.2", "set");
        root.writeFile("a.dmp", "tile a");
        // The base name has ten letters, so this file does not fit 8.3 and must stay out of the
        // listings below.
        root.writeFile("trajectory.dmp", "long");
        root.writeFile("data1/T1.dmp", "tile 1");
        root.writeFile("data1/t2.DMP", "tile 2");
    }

    testing_support::TempDir root;
};

TEST_F(DosDriveTest, CurrentDirectoryIsTheStartDirectoryInUpperCase) {
    EXPECT_EQ(pc::DosDrive(root.path(), root.path()).currentDirectoryText(), "C:\\");
    EXPECT_EQ(pc::DosDrive(root.path(), root.at("exp/day1")).currentDirectoryText(), "C:\\EXP\\DAY1");
    EXPECT_EQ(pc::DosDrive(root.path(), root.at("exp/day1/../day1/.")).currentDirectoryText(), "C:\\EXP\\DAY1");
}

TEST_F(DosDriveTest, StartDirectoryOutsideTheRootOrWithoutDosPathIsRefused) {
    testing_support::TempDir elsewhere;
    root.makeDirectory("Long Directory");
    // The first two start directories lie outside the root, above it and beside it. The third is
    // inside but has a name DOS cannot spell, and in the last case the root is a file.
    EXPECT_THROW(pc::DosDrive(root.at("data1"), root.path()), std::invalid_argument);
    EXPECT_THROW(pc::DosDrive(root.path(), elsewhere.path()), std::invalid_argument);
    EXPECT_THROW(pc::DosDrive(root.path(), root.at("Long Directory")), std::invalid_argument);
    EXPECT_THROW(pc::DosDrive(root.at("SET.2"), root.at("SET.2")), std::invalid_argument);
}

TEST_F(DosDriveTest, SearchesDeliverVisibleNamesInUpperCaseSortedByName) {
    const pc::DosDrive drive(root.path(), root.path());
    // Mask 0x10 adds directories to the files. A pattern without a dot asks for an empty
    // extension, so "*" leaves out A.DMP and SET.2, and a pattern without a directory searches the
    // current one.
    EXPECT_EQ(names(drive.search("C:\\\\*.*", 0x10)), (std::vector<std::string>{"A.DMP", "DATA1", "EXP", "SET.2"}));
    EXPECT_EQ(names(drive.search("C:\\*", 0x10)), (std::vector<std::string>{"DATA1", "EXP"}));
    EXPECT_EQ(names(drive.search("*.dmp", 0x10)), (std::vector<std::string>{"A.DMP"}));
    EXPECT_EQ(names(drive.search("C:\\*.*", 0x00)), (std::vector<std::string>{"A.DMP", "SET.2"}));
}

TEST_F(DosDriveTest, DotEntriesComeFirstOutsideTheRoot) {
    const pc::DosDrive drive(root.path(), root.path());
    // The dot entries count as directories, so they need mask 0x10, and they must match the
    // pattern as well: "*.DMP" leaves them out.
    EXPECT_EQ(names(drive.search("C:\\DATA1\\*.*", 0x10)), (std::vector<std::string>{".", "..", "T1.DMP", "T2.DMP"}));
    EXPECT_EQ(names(drive.search("C:\\DATA1\\*.*", 0x00)), (std::vector<std::string>{"T1.DMP", "T2.DMP"}));
    EXPECT_EQ(names(drive.search("C:\\DATA1\\*.DMP", 0x10)), (std::vector<std::string>{"T1.DMP", "T2.DMP"}));
    const auto inRoot = names(drive.search("C:\\*.*", 0x10));
    EXPECT_EQ(std::count(inRoot.begin(), inRoot.end(), "."), 0);
    EXPECT_EQ(std::count(inRoot.begin(), inRoot.end(), ".."), 0);
}

TEST_F(DosDriveTest, NamesDifferingOnlyInCaseShowTheFirstInByteOrder) {
    // The host directory now holds both T1.dmp and T1.DMP. "D" (0x44) sorts before "d" (0x64), so
    // T1.DMP wins. The listed name is the same for both, so the contents show which file was
    // opened.
    root.writeFile("data1/T1.DMP", "upper");
    const pc::DosDrive drive(root.path(), root.path());
    EXPECT_EQ(names(drive.search("C:\\DATA1\\T1.*", 0)), (std::vector<std::string>{"T1.DMP"}));
    std::FILE* file = drive.openFile("C:\\DATA1\\t1.dmp", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readAll(file), "upper");
}

TEST_F(DosDriveTest, LongNamesAreNeitherListedNorOpened) {
    const pc::DosDrive drive(root.path(), root.path());
    // Mask 0x16 also admits hidden and system entries and directories, so the name is left out for
    // its length and not for its attribute.
    for (const auto& entry : drive.search("C:\\*.*", 0x16)) EXPECT_NE(entry.name, "TRAJECTORY.DMP");
    EXPECT_EQ(drive.openFile("C:\\trajectory.dmp", "rb"), nullptr);
    EXPECT_EQ(drive.openFile("C:\\TRAJECTORY.DMP", "rb"), nullptr);
    // No shortened alias is made up for a long name.
    EXPECT_EQ(drive.openFile("C:\\TRAJECTO.DMP", "rb"), nullptr);
    EXPECT_EQ(drive.openFile("C:\\longername.txt", "wb"), nullptr) << "a new file needs an 8.3 name";
}

TEST_F(DosDriveTest, AttributesComeFromDosAttribAndTheEntryType) {
    root.makeDirectory("hid");
    root.makeDirectory("sys");
    root.writeFile("ro.txt", "");
    root.writeFile("hidden.txt", "");
    // This first call also probes the file system. Anything but ENOTSUP is a real failure; ENOTSUP
    // skips the test, as the attributes cannot be stored there.
    if (!setDosAttribute(root.at("data1"), "0x30")) {
        ASSERT_EQ(errno, ENOTSUP);
        GTEST_SKIP() << "the temporary directory's file system has no user extended attributes";
    }
    ASSERT_TRUE(setDosAttribute(root.at("hid"), "0x12"));
    ASSERT_TRUE(setDosAttribute(root.at("sys"), "0x14"));
    ASSERT_TRUE(setDosAttribute(root.at("ro.txt"), "0x21"));
    ASSERT_TRUE(setDosAttribute(root.at("hidden.txt"), "0x22"));
    ASSERT_TRUE(setDosAttribute(root.at("SET.2"), "0x10"));  // a file cannot claim to be a directory

    // With no stored text a directory reads as 0x10 and a file as 0x20. For SET.2 the stored
    // directory bit is dropped, which leaves 0x00 and not the default.
    EXPECT_EQ(pc::readDosAttributes(root.at("data1"), true), 0x30);
    EXPECT_EQ(pc::readDosAttributes(root.at("exp"), true), 0x10);
    EXPECT_EQ(pc::readDosAttributes(root.at("a.dmp"), false), 0x20);
    EXPECT_EQ(pc::readDosAttributes(root.at("SET.2"), false), 0x00);

    const pc::DosDrive drive(root.path(), root.path());
    // The mask is 0x02 hidden, 0x04 system and 0x10 directory together, so every entry with a DOS
    // name appears.
    const auto all = drive.search("C:\\*.*", 0x16);
    std::vector<std::pair<std::string, int>> found;
    found.reserve(all.size());
    for (const auto& entry : all) found.emplace_back(entry.name, entry.attribute);
    EXPECT_EQ(found, (std::vector<std::pair<std::string, int>>{{"A.DMP", 0x20},
                                                               {"DATA1", 0x30},
                                                               {"EXP", 0x10},
                                                               {"HID", 0x12},
                                                               {"HIDDEN.TXT", 0x22},
                                                               {"RO.TXT", 0x21},
                                                               {"SET.2", 0x00},
                                                               {"SYS", 0x14}}));
    // HID (0x12) and SYS (0x14) carry a second bit that this mask lacks, so they stay out. The
    // read-only bit of RO.TXT needs no permission.
    EXPECT_EQ(names(drive.search("C:\\*.*", 0x10)),
              (std::vector<std::string>{"A.DMP", "DATA1", "EXP", "RO.TXT", "SET.2"}));
    // HID is missing here for the opposite reason: its hidden bit is allowed, its directory bit is
    // not.
    EXPECT_EQ(names(drive.search("C:\\*.*", 0x02)),
              (std::vector<std::string>{"A.DMP", "HIDDEN.TXT", "RO.TXT", "SET.2"}));
    EXPECT_EQ(names(drive.search("C:\\*", 0x12)), (std::vector<std::string>{"DATA1", "EXP", "HID"}));
    EXPECT_EQ(drive.openFile("C:\\RO.TXT", "wb"), nullptr) << "read-only files are not opened for writing";
}

TEST_F(DosDriveTest, AttributeTextInOtherFormsIsIgnored) {
    // What counts is 0x or 0X followed by hexadecimal digits and nothing else. "33" is 0x21 in
    // decimal, but it has no prefix, so the file keeps the default 0x20.
    const std::pair<const char*, int> cases[] = {{"0x21", 0x21}, {"0X01", 0x01}, {"0x2", 0x02}, {"0x2g", 0x20},
                                                 {"33", 0x20},   {"", 0x20},     {"0x", 0x20}};
    for (const auto& [text, attribute] : cases) {
        if (!setDosAttribute(root.at("a.dmp"), text)) GTEST_SKIP() << "no user extended attributes";
        EXPECT_EQ(pc::readDosAttributes(root.at("a.dmp"), false), attribute) << '"' << text << '"';
    }
}

TEST_F(DosDriveTest, PathsResolveInsideTheRootOnly) {
    testing_support::TempDir outside;
    outside.writeFile("SECRET.TXT", "secret");
    const pc::DosDrive drive(root.path(), root.at("exp/day1"));
    // The current directory is C:\EXP\DAY1. Going up stops at the root, so four steps up end in
    // the same place as two. "C:.." without a separator starts from the current directory, and
    // doubled separators count as one.
    const std::pair<const char*, const char*> found[] = {
        {"C:\\\\DATA1\\T1.dmp", "tile 1"},     {"c:\\data1\\T1.DMP", "tile 1"},
        {"\\DATA1\\\\T2.dmp", "tile 2"},       {"..\\..\\A.DMP", "tile a"},
        {"C:..\\..\\..\\..\\A.DMP", "tile a"}, {"C:\\..\\..\\a.dmp", "tile a"},
        {"C:\\DATA1\\.\\..\\SET.2", "set"},    {"C:\\EXP\\DAY1\\..\\..\\DATA1\\T1.DMP", "tile 1"},
    };
    for (const auto& [path, contents] : found) {
        std::FILE* file = drive.openFile(path, "rb");
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(readAll(file), contents) << path;
    }
    // Climbs far above the root and then names the other directory by its host path. If ".." or
    // "/" reached the host unchecked, this would open SECRET.TXT.
    const std::string escape = "C:\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\.." + outside.path().string();
    // In turn: another drive, a directory, a directory with a trailing separator, a missing
    // directory, a file used as a directory, forward slashes, the escape, and a name of three
    // dots.
    const std::string notFound[] = {"D:\\A.DMP",    "C:\\DATA1",       "C:\\DATA1\\",          "C:\\NONE\\T1.DMP",
                                    "C:\\A.DMP\\X", "C:/DATA1/T1.DMP", escape + "/SECRET.TXT", "C:\\...\\A.DMP"};
    for (const auto& path : notFound) EXPECT_EQ(drive.openFile(path, "rb"), nullptr) << path;
    EXPECT_EQ(drive.hostDirectory("C:\\..\\.."), root.path());
}

TEST_F(DosDriveTest, SymbolicLinksCountOnlyWhenTheyStayOnTheDrive) {
    testing_support::TempDir outside;
    outside.writeFile("SECRET.TXT", "secret");
    // Two links lead out of the root and two stay inside, one of them relative. Where the target
    // lies decides, so the first two are neither listed nor opened.
    ASSERT_EQ(::symlink(outside.at("SECRET.TXT").c_str(), root.at("OUT.TXT").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), root.at("OUTDIR").c_str()), 0);
    ASSERT_EQ(::symlink(root.at("data1").c_str(), root.at("INDIR").c_str()), 0);
    ASSERT_EQ(::symlink("a.dmp", root.at("IN.DMP").c_str()), 0);
    const pc::DosDrive drive(root.path(), root.path());
    EXPECT_EQ(names(drive.search("C:\\*.*", 0x10)),
              (std::vector<std::string>{"A.DMP", "DATA1", "EXP", "IN.DMP", "INDIR", "SET.2"}));
    EXPECT_EQ(drive.openFile("C:\\OUT.TXT", "rb"), nullptr);
    EXPECT_EQ(drive.openFile("C:\\OUTDIR\\SECRET.TXT", "rb"), nullptr);
    EXPECT_EQ(drive.openFile("C:\\OUT.TXT", "wb"), nullptr) << "creating must not write through the link";
    EXPECT_EQ(outside.readFile("SECRET.TXT"), "secret");
    std::FILE* file = drive.openFile("C:\\INDIR\\T1.DMP", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readAll(file), "tile 1");
    file = drive.openFile("C:\\IN.DMP", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readAll(file), "tile a");
}

TEST_F(DosDriveTest, FilesAreCreatedAsSpelledAndReusedCaseInsensitively) {
    const pc::DosDrive drive(root.path(), root.path());
    std::FILE* file = drive.openFile("C:\\\\r", "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("first", file);
    std::fclose(file);
    EXPECT_EQ(root.readFile("r"), "first");

    // The name differs from r only in case, so the same host file is opened again and its old
    // contents are replaced.
    file = drive.openFile("C:\\R", "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("second", file);
    std::fclose(file);
    EXPECT_EQ(root.readFile("r"), "second");
    struct stat info {};
    // Relies on a host file system that tells case apart; there "R" would exist only if a second
    // file had been made.
    EXPECT_NE(::stat(root.at("R").c_str(), &info), 0) << "the existing file is reused, not a second one made";

    file = drive.openFile("C:\\DATA1\\test", "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(::stat(root.at("data1/test").c_str(), &info), 0);

    EXPECT_EQ(drive.openFile("C:\\DATA1", "wb"), nullptr) << "a directory is no file";
    EXPECT_EQ(drive.openFile("C:\\DATA1", "rb"), nullptr);
    EXPECT_EQ(drive.openFile("C:\\NEW\\X", "wb"), nullptr);
    // A.DMP exists and can be read, so the mode alone is the reason for each refusal. The other
    // tests open with "rb" and "wb".
    for (const char* mode : {"r", "w", "ab", "r+b", "rb+", "wx", ""}) {
        EXPECT_EQ(drive.openFile("C:\\A.DMP", mode), nullptr) << mode;
    }
}

}  // namespace
