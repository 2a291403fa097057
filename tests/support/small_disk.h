// A small tmpfs for tests of a full disk, mounted in a mount namespace of
// the test process's own so that nothing stays mounted whatever happens;
// the programs the test starts are in that namespace too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace testing_support {

class SmallDisk {
public:
    SmallDisk(std::filesystem::path folder, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty once mounted; else why not.
    const std::string& why() const { return why_; }
    std::filesystem::path operator/(const std::string& name) const { return folder_ / name; }

    // Writes a file until the disk is full.
    void fill() const;
    void free() const;

private:
    std::filesystem::path folder_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace testing_support
