// DOS's files and searches for one process, on drive C:: the job file table
// behind the PcFile handles, and the find-first/find-next state of each
// transfer area.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "emulated_pc/devices/dos_drive.h"

// An entry of the job file table: the host stream of an open file (none when
// the entry is free), its DOS handle number, and since which tick it holds
// writes that the host file lacks.
struct PcFile {
    std::FILE* stream = nullptr;
    int handle = 0;
    std::optional<std::int64_t> unwrittenSince;
    bool writeThroughFailed = false;
};

namespace pc {

// The file table and the search tables of the process, over drive C:.
class DosFiles {
public:
    // The drive must outlive the table.
    explicit DosFiles(const DosDrive& drive) : drive_(drive) {}
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    // nullptr when the file cannot be opened or all of the process's DOS
    // handles are in use.
    PcFile* openFile(std::string_view path, std::string_view mode);
    // The open file that file names, or nullptr when it names none (closed,
    // or never this table's): the services answer it as DOS answers an
    // invalid handle, and never look behind the pointer before this check.
    PcFile* openedFile(const PcFile* file);
    // Writes through the stream's buffer; what it keeps there reaches the
    // host file by flushDue within writeThroughTicks of the tick given. Once
    // that has failed, writes write nothing.
    std::size_t writeFile(PcFile& file, const void* buffer, std::size_t itemSize, std::size_t itemCount,
                          std::int64_t tick);
    // Called as the machine's time passes: flushes the files whose oldest
    // write the host lacks is writeThroughTicks old, so that a process that
    // is killed loses at most the last second of what it wrote.
    void flushDue(std::int64_t tick);
    static constexpr std::int64_t writeThroughTicks = 18;  // 0.99 s
    // EOF for a file that is not open, or one whose writes did not all reach
    // the host file.
    int closeFile(PcFile* file);
    // Closes every open file, as DOS does at the end of the process.
    void closeAll();

    // A search belongs to the caller's transfer area, as DOS keeps its state
    // there: a find-first replaces the area's earlier search, and the id it
    // returns must come back with each find-next. Only the most recently used
    // areas keep their search, so abandoned searches cost nothing for long.
    std::optional<FoundEntry> findFirst(std::string_view pattern, std::uint8_t mask, const void* transferArea,
                                        std::uint32_t& searchId);
    std::optional<FoundEntry> findNext(const void* transferArea, std::uint32_t searchId);
    static constexpr std::size_t liveSearchLimit = 32;

private:
    struct Search {
        const void* transferArea = nullptr;
        std::uint32_t id = 0;
        std::vector<FoundEntry> entries;
        std::size_t next = 0;
        std::uint64_t lastUse = 0;
    };

    const DosDrive& drive_;
    // DOS's default job file table: 20 handles, the first five taken by the
    // standard devices. Its entries live as long as the table, so a pointer
    // to a closed file still points at a free entry, never at freed memory.
    std::array<PcFile, 20> files_{};
    std::vector<Search> searches_;  // at most liveSearchLimit
    std::uint32_t nextSearchId_ = 1;
    std::uint64_t searchUses_ = 0;
};

}  // namespace pc
