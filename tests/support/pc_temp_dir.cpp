/*
 * Makes a uniquely named directory, reads and writes files in it by relative name, and deletes it
 * at the end.
 */
#include "pc_temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

PcTempDir::PcTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mosaic-pc-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable buffer with a closing zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

PcTempDir::~PcTempDir() {
    std::error_code error;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, error);
}

void PcTempDir::makeDirectory(const std::string& relative) const { std::filesystem::create_directories(at(relative)); }

void PcTempDir::writeFile(const std::string& relative, const std::string& contents) const {
    // Replaces an existing file; a missing parent directory makes it throw.
    std::ofstream file(at(relative), std::ios::binary);
    if (!file) throw std::runtime_error("cannot create " + at(relative));
    file << contents;
}

std::string PcTempDir::readFile(const std::string& relative) const {
    std::ifstream file(at(relative), std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + at(relative));
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}
