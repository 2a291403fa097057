// SHA-256 of bytes and of files read in blocks, against the published test
// vectors.
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "common/tool_error.h"
#include "test_files.h"

namespace {

using testing_support::Bytes;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

const char* const emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const char* const abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const char* const millionADigest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

TEST(Sha256, OfBytesGivesThePublishedDigests) {
    EXPECT_EQ(tool::sha256Hex(Bytes{}), emptyDigest);
    EXPECT_EQ(tool::sha256Hex(bytesOf("abc")), abcDigest);
    // 1000000 bytes are exactly 15625 of SHA-256's 64-byte blocks, so the padding needs one more
    // block to itself, whereas "abc" and its padding share a single block.
    EXPECT_EQ(tool::sha256Hex(Bytes(1000000, 'a')), millionADigest);
}

TEST(Sha256, OfAFileIsThatOfItsBytesAcrossManyBlocks) {
    testing_support::TempDir dir;
    const struct {
        const char* name;
        Bytes bytes;
        const char* digest;
    } cases[] = {{"empty", {}, emptyDigest},
                 {"abc", bytesOf("abc"), abcDigest},
                 {"million", Bytes(1000000, 'a'), millionADigest}};
    // The case's name is also its file's name, so names must differ within the one folder.
    for (const auto& c : cases) {
        testing_support::writeBytes(dir / c.name, c.bytes);
        EXPECT_EQ(tool::sha256OfFile(dir / c.name), c.digest) << c.name;
    }
}

TEST(Sha256, OfAFileThatCannotBeReadNamesIt) {
    testing_support::TempDir dir;
    try {
        tool::sha256OfFile(dir / "missing");
        // FAIL returns from the test, so reaching this line means that a missing file was digested
        // without an error.
        FAIL() << "no error";
    } catch (const tool::InputError& error) {
        // The path comes first, as it was passed in, followed by the system's text for the error.
        EXPECT_EQ(std::string(error.what()), (dir / "missing").string() + ": cannot read (No such file or directory)");
    }
}

}  // namespace
