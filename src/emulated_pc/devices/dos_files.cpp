// DOS's files and searches for one process.
#include "emulated_pc/devices/dos_files.h"

#include <algorithm>

namespace pc {

namespace {

// Keeps a process's open files in a fixed table and its searches as result lists taken in advance.
// openFile fills a free entry with a stream from the drive, and closeFile checks the pointer
// through openedFile before touching the stream. findFirst runs the whole search at once, and
// findNext hands out the stored entries one by one.
constexpr int firstProgramHandle = 5;

}  // namespace

PcFile* DosFiles::openFile(std::string_view path, std::string_view mode) {
    const auto free = std::find_if(files_.begin() + firstProgramHandle, files_.end(),
                                   [](const PcFile& file) { return file.stream == nullptr; });
    if (free == files_.end()) return nullptr;
    std::FILE* stream = drive_.openFile(path, mode);
    if (stream == nullptr) return nullptr;
    *free = PcFile{};
    free->stream = stream;
    free->handle = static_cast<int>(free - files_.begin());
    return &*free;
}

PcFile* DosFiles::openedFile(const PcFile* file) {
    for (PcFile& entry : files_) {
        // Compares addresses only; file itself is never dereferenced.
        if (&entry == file) return entry.stream == nullptr ? nullptr : &entry;
    }
    return nullptr;
}

std::size_t DosFiles::writeFile(PcFile& file, const void* buffer, std::size_t itemSize, std::size_t itemCount,
                                std::int64_t tick) {
    // After a write-through that failed, as after a full disk, nothing more is written.
    if (file.writeThroughFailed) return 0;
    if (!file.unwrittenSince) file.unwrittenSince = tick;
    return std::fwrite(buffer, itemSize, itemCount, file.stream);
}

void DosFiles::flushDue(std::int64_t tick) {
    for (PcFile& file : files_) {
        if (file.stream == nullptr || !file.unwrittenSince || tick - *file.unwrittenSince < writeThroughTicks) {
            continue;
        }
        file.unwrittenSince.reset();
        // What a failed flush held may be gone by the close, which reports it.
        if (std::fflush(file.stream) != 0) file.writeThroughFailed = true;
    }
}

int DosFiles::closeFile(PcFile* file) {
    PcFile* open = openedFile(file);
    if (open == nullptr) return EOF;
    const int result = std::fclose(open->stream);
    const bool writeThroughFailed = open->writeThroughFailed;
    *open = PcFile{};
    return writeThroughFailed ? EOF : result;
}

void DosFiles::closeAll() {
    for (PcFile& file : files_) {
        if (file.stream != nullptr) std::fclose(file.stream);
        file = PcFile{};
    }
}

std::optional<FoundEntry> DosFiles::findFirst(std::string_view pattern, std::uint8_t mask, const void* transferArea,
                                              std::uint32_t& searchId) {
    std::erase_if(searches_, [&](const Search& search) { return search.transferArea == transferArea; });
    Search search{transferArea, nextSearchId_++, drive_.search(pattern, mask), 0, 0};
    if (search.entries.empty()) return std::nullopt;
    // Runs before the new search is added: its lastUse is still 0 and would make it the one
    // evicted.
    if (searches_.size() == liveSearchLimit) {
        searches_.erase(std::min_element(searches_.begin(), searches_.end(),
                                         [](const Search& a, const Search& b) { return a.lastUse < b.lastUse; }));
    }
    searchId = search.id;
    searches_.push_back(std::move(search));
    return findNext(transferArea, searchId);
}

std::optional<FoundEntry> DosFiles::findNext(const void* transferArea, std::uint32_t searchId) {
    const auto found = std::find_if(searches_.begin(), searches_.end(), [&](const Search& search) {
        return search.transferArea == transferArea && search.id == searchId;
    });
    if (found == searches_.end()) return std::nullopt;
    // An exhausted search is removed, so further calls with its id find nothing.
    if (found->next == found->entries.size()) {
        searches_.erase(found);
        return std::nullopt;
    }
    found->lastUse = ++searchUses_;
    return found->entries[found->next++];
}

}  // namespace pc
