#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tool {

// Files written into a directory so that a failure leaves no part of them:
// each goes to a temporary file first (a dot name, which DOS never sees) and
// all are renamed into place by commit(). Until then the destructor removes
// the temporary files and any directory it had to create.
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

}  // namespace tool
