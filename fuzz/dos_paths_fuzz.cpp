// DOS names, wildcards and drive paths: the input is an attribute mask byte,
// then a path or pattern, a newline and a name. No path reaches outside the
// drive root, searches deliver only names DOS can see, and a file is created
// only inside the drive under an 8.3 name.
#include <algorithm>
#include <set>

#include "emulated_pc/devices/dos_drive.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// <scratch>/outside and <scratch>/drive/{EXP/DAY1/T1.DMP, SET.2/, Mixed.Txt}.
struct FixedTree {
    fs::path root = fuzzing::scratchDirectory() / "drive";
    std::set<fs::path> entries;

    FixedTree() {
        fs::create_directories(root / "EXP" / "DAY1");
        fs::create_directories(root / "SET.2");
        fs::create_directories(fuzzing::scratchDirectory() / "outside");
        fuzzing::writeFile(root / "EXP" / "DAY1" / "T1.DMP", "tile");
        fuzzing::writeFile(root / "Mixed.Txt", "text");
        fs::create_directory_symlink(fuzzing::scratchDirectory() / "outside", root / "LINK");
        for (const auto& entry : fs::recursive_directory_iterator(fuzzing::scratchDirectory())) {
            entries.insert(entry.path());
        }
    }

    // Files the drive created: inside the root they are removed again; one
    // anywhere else is a path that left the root.
    void checkAndTidy() const {
        std::vector<fs::path> created;
        for (const auto& entry : fs::recursive_directory_iterator(fuzzing::scratchDirectory())) {
            if (entries.count(entry.path()) == 0) created.push_back(entry.path());
        }
        for (const fs::path& file : created) {
            const fs::path parent = fs::weakly_canonical(file.parent_path());
            const fs::path canonicalRoot = fs::weakly_canonical(root);
            fuzzing::require(parent == canonicalRoot || parent.string().rfind(canonicalRoot.string() + "/", 0) == 0,
                             "a created file lies inside the drive");
            fuzzing::require(pc::fitsDos83(file.filename().string()), "a created file has an 8.3 name");
            fs::remove(file);
        }
    }
};

bool insideRoot(const std::string& host, const std::string& root) {
    const std::string canonical = fs::weakly_canonical(host).string();
    return canonical == root || canonical.rfind(root + "/", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FixedTree tree;
    static const pc::DosDrive drive(tree.root.string(), (tree.root / "EXP").string());
    if (size == 0) return 0;
    const std::uint8_t mask = data[0];
    const std::string_view rest = fuzzing::asText(data + 1, size - 1);
    const std::size_t newline = std::min(rest.find('\n'), rest.size());
    const std::string path(rest.substr(0, newline));
    const std::string name(newline < rest.size() ? rest.substr(newline + 1) : std::string_view());

    const std::string upper = pc::dosUpperCase(name);
    fuzzing::require(upper.size() == name.size(), "upper case keeps the length");
    fuzzing::require(pc::fitsDos83(name) == pc::fitsDos83(upper), "case does not decide what fits 8.3");
    fuzzing::require(pc::matchesDosPattern(path, name) == pc::matchesDosPattern(path, upper), "matching ignores case");
    if (pc::fitsDos83(name)) {
        fuzzing::require(pc::matchesDosPattern("*.*", name), "*.* matches every name");
        fuzzing::require(pc::matchesDosPattern(name, name), "a name matches itself");
    }

    if (const auto host = drive.hostDirectory(path)) {
        fuzzing::require(insideRoot(*host, drive.rootRealPath()), "a directory path stays inside the root");
    }
    for (const pc::FoundEntry& entry : drive.search(path, mask)) {
        fuzzing::require(entry.name == "." || entry.name == ".." || pc::fitsDos83(entry.name),
                         "a search delivers only 8.3 names");
        fuzzing::require(entry.name == pc::dosUpperCase(entry.name), "a search delivers upper case");
        fuzzing::require(pc::searchMaskAdmits(entry.attribute, mask), "a search delivers what its mask admits");
    }
    for (const char* mode : {"rb", "wb"}) {
        if (std::FILE* file = drive.openFile(path, mode)) std::fclose(file);
    }
    tree.checkAndTidy();
    return 0;
}
