// The tools' one way of writing a file, in process: every writer puts its
// file in place whole, follows no link planted where a temporary file might
// be expected, leaves the old file when it fails, and gives a new file the
// mode the umask allows.
#include "common/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>

#include "analysis/canvas.h"
#include "common/picture_files.h"
#include "common/staged_files.h"
#include "common/tool_error.h"
#include "png_image.h"
#include "test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::namesIn;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

// Content of the file that the planted links point to. A writer that opened one of those links
// would replace these bytes, so finding them unchanged shows that no link was followed.
const Bytes victim{'k', 'e', 'e', 'p'};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A folder holding "victim" and links to it under the temporary names a
// careless writer of NAME would open: ".NAME.PID.tmp", which the tools once
// used, and ".NAME.tmp".
class PlantedLinks {
public:
    explicit PlantedLinks(const std::string& name) : file(dir / name) {
        writeBytes(dir / "victim", victim);
        for (const std::string& planted :
             {"." + name + "." + std::to_string(::getpid()) + ".tmp", "." + name + ".tmp"}) {
            // The target is relative, so it resolves from the folder that holds the link and leads
            // to dir / "victim".
            std::filesystem::create_symlink("victim", dir / planted);
        }
        // Taken after the links are made, so that they and the victim count as expected and only
        // what the writer adds shows up as a difference.
        before = namesIn(dir.path());
    }

    // The victim is untouched, the file is a file of its own, and nothing
    // but the file was added.
    void expectOnlyTheFileWritten() const {
        EXPECT_EQ(readBytes(dir / "victim"), victim);
        // symlink_status looks at the name itself; plain status would follow a link and accept one
        // that leads to a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
        std::set<std::string> expected = before;
        expected.insert(file.filename());
        EXPECT_EQ(namesIn(dir.path()), expected);
    }

    // Declared before file, whose initialiser joins a name to this folder. Members are built in
    // the order of declaration, so swapping the two would use the folder before it exists.
    TempDir dir;
    std::filesystem::path file;
    std::set<std::string> before;
};

TEST(SafeFile, NoWriterFollowsALinkPlantedWhereItsTemporaryFileMightBe) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
    } cases[] = {
        {"stream",
         [](const std::filesystem::path& file) {
             // write and the stdio stream are used in turn on one SafeFile; both have to reach the
             // file in the order of the calls for it to hold "hello there".
             tool::SafeFile output(file);
             output.write("hello");
             std::fputs(" there", output.stream());
             output.commit();
         }},
        {"bytes", [](const std::filesystem::path& file) { tool::writeFileSafely(file, "hello there"); }},
        {"through a library",
         [](const std::filesystem::path& file) {
             // The callback works by path alone and closes its stream before it returns, so that
             // no bytes are left in stdio's buffer when control goes back to the writer.
             tool::writeFileSafelyThrough(file, [](const std::filesystem::path& temporary) {
                 std::FILE* opened = std::fopen(temporary.c_str(), "wb");
                 std::fputs("hello there", opened);
                 std::fclose(opened);
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case: out.txt from an earlier case would otherwise already be in
        // before.
        PlantedLinks links("out.txt");
        c.write(links.file);
        EXPECT_EQ(readBytes(links.file), bytesOf("hello there"));
        links.expectOnlyTheFileWritten();
    }
}

TEST(SafeFile, PicturesFollowNoPlantedLinkEither) {
    {
        PlantedLinks links("indexed.png");
        tool::Palette8 palette{};
        // Entry 21 is the first of the three that belong to index 7, the index the picture below
        // uses beside 0.
        palette[3 * 7] = 255;
        tool::writeIndexedPng(links.file, 3, 2, {0, 7, 0, 7, 7, 0}, palette);
        const testing_support::IndexedImage read = testing_support::readIndexedPng(links.file);
        EXPECT_EQ(read.width, 3);
        // The six pixels lie in rows of 3, so at(x, y) is element y * 3 + x: (1, 0) is element 1,
        // a 7, and (2, 1) is element 5, a 0.
        EXPECT_EQ(read.at(1, 0), 7);
        EXPECT_EQ(read.at(2, 1), 0);
        links.expectOnlyTheFileWritten();
    }
    {
        PlantedLinks links("canvas.png");
        analysis::Canvas(4, 4, {1, 2, 3}).writePng(links.file);
        const Bytes written = readBytes(links.file);
        // An ASSERT, because the slice below would run past the end of a file shorter than 4
        // bytes.
        ASSERT_GT(written.size(), 8u);
        // A PNG file begins with the byte 0x89 and then the letters P, N and G, hence the slice
        // from byte 1 up to, but without, byte 4.
        EXPECT_EQ(Bytes(written.begin() + 1, written.begin() + 4), bytesOf("PNG"));
        links.expectOnlyTheFileWritten();
    }
}

TEST(SafeFile, AWriteThatFailsLeavesTheOldFileAndNoTemporaryFile) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
    } cases[] = {
        {"not committed",
         [](const std::filesystem::path& file) {
             // No commit follows, so the object is destroyed with its text uncommitted, and the
             // old file has to stay.
             tool::SafeFile output(file);
             output.write("half");
         }},
        {"library fails",
         [](const std::filesystem::path& file) {
             tool::writeFileSafelyThrough(file, [](const std::filesystem::path& temporary) {
                 writeBytes(temporary, {'h', 'a', 'l', 'f'});
                 // Thrown only after the temporary file has been written, so that there is
                 // something for the writer to remove.
                 throw tool::InputError("the library failed");
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir / "out.txt", bytesOf("old"));
        // The first case returns normally and the second lets InputError through; both are then
        // held to the same two checks.
        try {
            c.write(dir / "out.txt");
        } catch (const tool::InputError&) {
        }
        EXPECT_EQ(readBytes(dir / "out.txt"), bytesOf("old"));
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.txt"});
    }
}

TEST(SafeFile, AFileReplacedOrNewGetsTheModeTheUmaskAllows) {
    TempDir dir;
    writeBytes(dir / "old.txt", bytesOf("old"));
    // This sets mode 0700, which differs from the 0640 expected below, so a writer that carried
    // the old file's mode over would be caught.
    std::filesystem::permissions(dir / "old.txt", std::filesystem::perms::owner_all);
    // The umask belongs to the whole process, so the earlier one is put back before the checks.
    // Under 027 a file asked for with 0666 gets 0666 & ~027 = 0640.
    const mode_t previous = ::umask(027);
    tool::writeFileSafely(dir / "old.txt", "new");
    tool::writeFileSafely(dir / "new.txt", "new");
    // The folder "set" does not exist yet; it has to be there once commit returns.
    tool::StagedFiles staged(dir / "set");
    staged.add("A.DMP", {1});
    staged.commit();
    ::umask(previous);
    for (const char* name : {"old.txt", "new.txt", "set/A.DMP"}) {
        struct stat status {};
        ASSERT_EQ(::stat((dir / name).c_str(), &status), 0) << name;
        // The mask drops the bits for the file's type and keeps the permissions along with
        // set-user-ID, set-group-ID and sticky.
        EXPECT_EQ(status.st_mode & 07777, 0640u) << name;
    }
    EXPECT_EQ(readBytes(dir / "old.txt"), bytesOf("new"));
}

TEST(SafeFile, AFileThatCannotBeCreatedIsNamedWithTheReason) {
    TempDir dir;
    try {
        tool::writeFileSafely(dir / "missing" / "out.txt", "x");
        FAIL() << "no error";
    } catch (const tool::InputError& error) {
        // The message gives the path the caller asked for, not that of a temporary file.
        EXPECT_EQ(std::string(error.what()),
                  (dir / "missing" / "out.txt").string() + ": cannot be written (No such file or directory)");
    }
}

TEST(StagedFiles, FilesAppearTogetherAtCommitAndNotAtAllWithout) {
    TempDir dir;
    std::filesystem::create_directories(dir / "set");
    // Relative to "set", this link leads to the victim in the folder above, which is written on
    // the next line.
    std::filesystem::create_symlink("../victim", dir / "set" / ".A.DMP.tmp");
    writeBytes(dir / "victim", victim);
    {
        tool::StagedFiles staged(dir / "set");
        staged.add("A.DMP", {1, 2});
        staged.add("B.DMP", {3});
        EXPECT_EQ(namesIn(dir / "set").count("A.DMP"), 0u);
        staged.commit();
    }
    EXPECT_EQ(readBytes(dir / "set" / "A.DMP"), (Bytes{1, 2}));
    EXPECT_EQ(readBytes(dir / "set" / "B.DMP"), (Bytes{3}));
    // The planted link is still there under its own name, and no temporary file of the writer's
    // remains.
    EXPECT_EQ(namesIn(dir / "set"), (std::set<std::string>{".A.DMP.tmp", "A.DMP", "B.DMP"}));
    {
        // Destroyed without commit, so not even the folder "other" may be left behind.
        tool::StagedFiles abandoned(dir / "other");
        abandoned.add("C.DMP", {4});
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "other"));
    EXPECT_EQ(readBytes(dir / "victim"), victim);
}

}  // namespace
