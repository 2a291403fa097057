#pragma once

#include <string>

// A fresh directory under the system's temporary directory, removed with all
// its contents when the object goes.
class PcTempDir {
public:
    PcTempDir();
    ~PcTempDir();
    PcTempDir(const PcTempDir&) = delete;
    PcTempDir& operator=(const PcTempDir&) = delete;

    const std::string& path() const { return path_; }
    // A path below the directory; relative names use '/'.
    std::string at(const std::string& relative) const { return path_ + "/" + relative; }
    void makeDirectory(const std::string& relative) const;
    void writeFile(const std::string& relative, const std::string& contents) const;
    std::string readFile(const std::string& relative) const;

private:
    std::string path_;
};
