// DOS file handles over int 21h.
#include "dos_pc/dos_handles.h"

#include "dos_pc/dos_calls.h"

namespace {

// Wraps the DOS handle services for opening, moving data, seeking and closing. Reads and writes
// share one loop that splits large requests, and both seeks share one helper. Failed opens are
// reported as noHandle.
constexpr std::uint8_t dosService = 0x21;
constexpr std::uint32_t largestPiece = 0x8000;

int openWithMode(const char* path, std::uint8_t accessMode) {
    DosRegisters r = programRegisters();
    // AX holds the handle only when carry is clear; otherwise it is an error code.
    return callDosWithData(static_cast<std::uint16_t>(0x3D00u | accessMode), 0, path, r)
               ? static_cast<int>(r.ax & 0xFFFF)
               : noHandle;
}

// Read (3Fh) or write (40h) in pieces; stops at the first short piece.
std::uint32_t transfer(std::uint8_t function, int handle, const void* buffer, std::uint32_t bytes) {
    std::uint32_t done = 0;
    while (done < bytes) {
        // DOS takes a 16-bit count, so 70,000 bytes go as 32,768, 32,768 and 4,464.
        const std::uint32_t piece = bytes - done < largestPiece ? bytes - done : largestPiece;
        DosRegisters r = programRegisters();
        r.bx = static_cast<std::uint32_t>(handle);
        if (!callDosWithData(static_cast<std::uint16_t>(function << 8), piece, static_cast<const char*>(buffer) + done,
                             r)) {
            // Bytes moved by earlier pieces still count in the result.
            break;
        }
        const std::uint32_t moved = r.ax & 0xFFFF;
        done += moved;
        if (moved < piece) {
            break;
        }
    }
    return done;
}

int seek(int handle, std::uint8_t origin, std::int32_t offset) {
    DosRegisters r = programRegisters();
    // The signed distance is split over CX:DX: -2 becomes FFFFh and FFFEh.
    const auto distance = static_cast<std::uint32_t>(offset);
    r.ax = 0x4200u | origin;
    r.bx = static_cast<std::uint32_t>(handle);
    r.cx = distance >> 16;
    r.dx = distance & 0xFFFF;
    return callService(dosService, r);
}

}  // namespace

int dosOpenForReading(const char* path) { return openWithMode(path, 0); }

int dosCreate(const char* path) {
    DosRegisters r = programRegisters();
    // Function 3Ch empties a file that already exists.
    return callDosWithData(0x3C00, 0, path, r) ? static_cast<int>(r.ax & 0xFFFF) : noHandle;
}

int dosOpenForAppending(const char* path) {
    const int handle = openWithMode(path, 1);
    if (handle == noHandle) {
        return dosCreate(path);
    }
    // Origin 2 is the end of the file; a newly created file needs no seek.
    if (!seek(handle, 2, 0)) {
        // Closes the handle here because the caller receives only noHandle.
        dosClose(handle);
        return noHandle;
    }
    return handle;
}

std::uint32_t dosRead(int handle, void* buffer, std::uint32_t bytes) { return transfer(0x3F, handle, buffer, bytes); }

std::uint32_t dosWrite(int handle, const void* buffer, std::uint32_t bytes) {
    return transfer(0x40, handle, buffer, bytes);
}

// Origin 1 counts from the current position, so a negative offset moves back.
int dosSeekCurrent(int handle, std::int32_t offset) { return seek(handle, 1, offset); }

int dosClose(int handle) {
    DosRegisters r = programRegisters();
    r.ax = 0x3E00;
    r.bx = static_cast<std::uint32_t>(handle);
    return callService(dosService, r);
}
