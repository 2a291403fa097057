// The viewer's files, directory searches, current directory and memory
// blocks, over DOS.
#include <cstring>

#include "dos_pc/dos_calls.h"
#include "dos_pc/dos_handles.h"
#include "platform/pc_services.h"

// Backs the viewer's file, search, directory and memory calls with DOS services. Files use a fixed
// table of eight slots, where noHandle marks a free one: opening claims a slot and closing gives
// it back. Searches share eight transfer areas, and the index left in searchHandle lets pcFindNext
// select the same area again before DOS continues that search. Memory blocks are DOS allocations,
// their segments translated to program pointers and back.
struct PcFile {
    int handle;
};

namespace {

constexpr std::uint8_t dosService = 0x21;

PcFile files[8] = {{noHandle}, {noHandle}, {noHandle}, {noHandle}, {noHandle}, {noHandle}, {noHandle}, {noHandle}};

// Each search keeps its own disk transfer area, because a search may start
// while another one is still being continued. Searches never say when they
// are done, so a new one takes the area used longest ago.
struct SearchArea {
    std::uint8_t transferArea[43];
    // The value of searchUses at the latest use; 0 marks an area not used yet, which is therefore
    // taken first.
    std::uint32_t lastUse;
};
SearchArea searches[8];
std::uint32_t searchUses;

constexpr int foundAttributeOffset = 21;
constexpr int foundNameOffset = 30;

// Caps the count at the whole items that fit in 32 bits, so the product cannot wrap to a small
// number.
std::uint32_t countedBytes(std::size_t itemSize, std::size_t itemCount) {
    if (itemSize == 0 || itemCount == 0) {
        return 0;
    }
    const std::uint32_t most = 0xFFFFFFFFu / itemSize;
    return static_cast<std::uint32_t>(itemSize) * (itemCount < most ? itemCount : most);
}

// DOS keeps search state in the current transfer area, so this must run before a search is started
// or continued.
int useSearchArea(std::uint32_t index) {
    searches[index].lastUse = ++searchUses;
    DosRegisters r = programRegisters();
    return callDosWithData(0x1A00, 0, searches[index].transferArea, r);
}

void copyFound(std::uint32_t index, PcFindData* found) {
    const std::uint8_t* area = searches[index].transferArea;
    found->attribute = area[foundAttributeOffset];
    std::memset(found->name, 0, sizeof found->name);
    // Stops one byte before the end, so the zero from memset remains as terminator.
    for (std::size_t i = 0; i + 1 < sizeof found->name && area[foundNameOffset + i] != 0; ++i) {
        found->name[i] = static_cast<char>(area[foundNameOffset + i]);
    }
    found->searchHandle = index;
}

}  // namespace

PcFile* pcFileOpen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    for (PcFile& file : files) {
        if (file.handle == noHandle) {
            // Only the first letter of mode counts. A failed open stores noHandle, which leaves
            // the slot free.
            file.handle = mode[0] == 'w' ? dosCreate(path) : dosOpenForReading(path);
            return file.handle == noHandle ? nullptr : &file;
        }
    }
    return nullptr;
}

std::size_t pcFileRead(void* buffer, std::size_t itemSize, std::size_t itemCount, PcFile* file) {
    if (file == nullptr || itemSize == 0) {
        return 0;
    }
    // Counts whole items only: 25 bytes read with an item size of 10 return 2.
    return dosRead(file->handle, buffer, countedBytes(itemSize, itemCount)) / itemSize;
}

std::size_t pcFileWrite(const void* buffer, std::size_t itemSize, std::size_t itemCount, PcFile* file) {
    if (file == nullptr || itemSize == 0) {
        return 0;
    }
    return dosWrite(file->handle, buffer, countedBytes(itemSize, itemCount)) / itemSize;
}

int pcFileSeekCurrent(PcFile* file, long offset) {
    return file != nullptr && dosSeekCurrent(file->handle, offset) ? 0 : -1;
}

int pcFileClose(PcFile* file) {
    if (file == nullptr) {
        return -1;
    }
    const int closed = dosClose(file->handle);
    // The slot is freed even when DOS reports that the close failed.
    file->handle = noHandle;
    return closed ? 0 : -1;
}

int pcFindFirst(const char* pattern, std::uint8_t attributeMask, PcFindData* found) {
    // Picks the smallest lastUse; on a tie the lowest index wins.
    std::uint32_t oldest = 0;
    for (std::uint32_t i = 1; i < sizeof searches / sizeof searches[0]; ++i) {
        if (searches[i].lastUse < searches[oldest].lastUse) {
            oldest = i;
        }
    }
    if (!useSearchArea(oldest)) {
        return 0;
    }
    DosRegisters r = programRegisters();
    if (!callDosWithData(0x4E00, attributeMask, pattern, r)) {
        return 0;
    }
    copyFound(oldest, found);
    return 1;
}

int pcFindNext(PcFindData* found) {
    const std::uint32_t index = found->searchHandle;
    // The index comes from the caller's record, so its range is checked before it selects an area.
    if (index >= sizeof searches / sizeof searches[0] || !useSearchArea(index)) {
        return 0;
    }
    DosRegisters r = programRegisters();
    r.ax = 0x4F00;
    if (!callService(dosService, r)) {
        return 0;
    }
    copyFound(index, found);
    return 1;
}

int pcGetCurrentDirectory(char* buffer, int size) {
    DosRegisters drive = programRegisters();
    drive.ax = 0x1900;
    callService(dosService, drive);
    // DOS gives the path below the root without drive or leading backslash,
    // in at most 64 bytes.
    char path[64];
    DosRegisters r = programRegisters();
    const RealAddress at = realAddressOf(path);
    r.ax = 0x4700;
    // Drive 0 means the current drive, the one function 19h has just reported.
    r.dx = 0;
    r.ds = at.segment;
    r.si = at.offset;
    if (!callService(dosService, r)) {
        return 0;
    }
    const std::size_t length = std::strlen(path);
    // Three bytes of drive prefix and the terminator come on top of the path: "DATA" needs a size
    // of 8.
    if (size < 4 || length + 4 > static_cast<std::size_t>(size)) {
        return 0;
    }
    buffer[0] = static_cast<char>('A' + (drive.ax & 0xFF));
    buffer[1] = ':';
    buffer[2] = '\\';
    std::memcpy(buffer + 3, path, length + 1);
    return 1;
}

void* pcAllocate(std::uint16_t bytes) {
    DosRegisters r = programRegisters();
    r.ax = 0x4800;
    // DOS allocates in 16-byte paragraphs, so the size is rounded up: 100 bytes take 7 paragraphs.
    r.bx = (static_cast<std::uint32_t>(bytes) + 15) >> 4;
    if (!callService(dosService, r)) {
        return nullptr;
    }
    return pointerToSegment(static_cast<std::uint16_t>(r.ax));
}

void pcRelease(void* block) {
    if (block == nullptr) {
        return;
    }
    DosRegisters r = programRegisters();
    r.ax = 0x4900;
    // DOS frees a block by its segment, so the pointer must be the one pcAllocate returned.
    r.es = realAddressOf(block).segment;
    callService(dosService, r);
}
