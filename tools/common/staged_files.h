#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tool {

// Files written into a directory so that a failure leaves no part of them:
// each goes to a temporary file first, created and flushed to the disk as a
// SafeFile is, and all are renamed into place by commit(). Until then the
// destructor removes the temporary files and any directory it had to create.
class StagedFiles {
public:
    // Creates the directory and its missing parents.
    explicit StagedFiles(std::filesystem::path directory);
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    void add(const std::string& name, const std::vector<std::uint8_t>& bytes);
    void commit();

private:
    struct Staged {
        std::filesystem::path temporary;
        std::filesystem::path final;
    };

    std::filesystem::path directory_;
    std::vector<std::filesystem::path> created_;  // innermost last
    std::vector<Staged> staged_;
    std::size_t renamed_ = 0;
    bool committed_ = false;
};

// Files that take the place of a directory's own all at once, so that a
// failure at any step leaves the directory as it was: they are written into a
// new directory beside it (a dot name, which DOS never sees), which commit()
// swaps in for the old one in a single rename. Entries of the old directory
// that are not replaced go along; the old directory's permissions and DOS
// attributes too. Until commit() succeeds the destructor puts back what it
// moved and removes the new directory and any parents it had to create.
class StagedDirectory {
public:
    // Creates the directory's missing parents and the new directory beside it.
    explicit StagedDirectory(std::filesystem::path directory);
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    void add(const std::string& name, const std::vector<std::uint8_t>& bytes);
    void commit();

    // After commit: where the old directory's remains were left because
    // something appeared in it meanwhile; empty when it is gone.
    const std::filesystem::path& leftBehind() const { return leftBehind_; }

private:
    void carryOldEntries();
    void swapIn();
    void removeOld();

    std::filesystem::path directory_;  // where the files belong, symbolic links resolved
    std::filesystem::path staging_;
    std::vector<std::filesystem::path> created_;  // missing parents made, innermost last
    std::vector<std::string> written_;            // names in staging_: ours
    std::vector<std::string> linked_;             // in both, hard links
    std::vector<std::string> moved_;              // taken out of the old directory
    std::filesystem::path leftBehind_;
    bool committed_ = false;
};

}  // namespace tool
