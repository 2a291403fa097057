// Sequences of service calls, two bytes a call (which call, and its
// argument), on a machine with a small drive: files used after they were
// closed, searches abandoned and continued in three transfer areas, blocks
// released twice, keys, video modes, the DAC and the mouse.
#include <array>
#include <cstring>
#include <vector>

#include "emulated_pc/machine.h"
#include "fuzz_support.h"
#include "platform/pc_services.h"

namespace {

// The first two are spellings of one file, the second in lower case and through "..". Others name
// a missing file, or files that exist only once a call has created them.
constexpr std::array<const char*, 6> paths = {
    "C:\\\\DATA1\\T1.DMP", "DATA1\\..\\DATA1\\T1.dmp", "C:\\NONE", "OUT.BIN", "..\\..\\OUT.BIN", "DATA1\\OUT.BIN"};
constexpr std::array<const char*, 5> patterns = {"C:\\\\*", "C:\\\\DATA1\\*.*", "DATA1\\T?.DMP", "*.BIN",
                                                 "C:\\\\DATA1\\..\\..\\*.*"};

}  // namespace

// Plays the input as a sequence of calls on one machine. Files, blocks, search areas and the
// buffer live across the whole sequence, so a call can pick up what an earlier one left, stale
// handles included. An odd last byte is ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto drive = fuzzing::scratchDirectory() / "services";
    // The drive is made once in the process and shared by the inputs that follow.
    static const bool made = [&] {
        std::filesystem::create_directories(drive / "DATA1");
        fuzzing::writeFile(drive / "DATA1" / "T1.DMP", fuzzing::tileFile(4, 4, false, 7));
        return true;
    }();
    (void)made;
    pc::MachineConfig config = fuzzing::inProcessMachine(drive);
    // Little enough to run out: four blocks of the largest size below need 262,140 bytes.
    config.memoryBytes = 200000;
    fuzzing::configureInProcess(config);
    std::vector<PcFile*> files;  // every file ever opened, closed ones too
    std::vector<void*> blocks;   // every block ever allocated, released ones too
    std::array<PcFindData, 3> areas{};
    std::array<std::uint8_t, 4096> buffer{};
    try {
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            const std::uint8_t argument = data[i + 1];
            // Until a file has been opened this is null, and the file calls are made with null.
            PcFile* file = files.empty() ? nullptr : files[argument % files.size()];
            switch (data[i] % 16) {
                case 0:
                    // The top bit chooses writing, the remainder the path: 0x83 is 131, and 131 %
                    // 6 = 5 opens DATA1\OUT.BIN for writing.
                    if (PcFile* opened = pcFileOpen(paths[argument % paths.size()], argument & 0x80 ? "wb" : "rb")) {
                        files.push_back(opened);
                    }
                    break;
                case 1:
                    // At most 3 * 255 = 765 bytes, well within the buffer.
                    pcFileRead(buffer.data(), 1 + argument % 3, argument, file);
                    break;
                case 2:
                    pcFileWrite(buffer.data(), 1, argument, file);
                    break;
                case 3:
                    pcFileSeekCurrent(file, static_cast<std::int8_t>(argument));
                    break;
                case 4:
                    pcFileClose(file);
                    break;
                case 5:
                    pcFindFirst(patterns[argument % patterns.size()], argument & 0x30, &areas[argument % 3]);
                    break;
                case 6:
                    // The area may hold a finished search, or still be all zero because none was
                    // begun in it.
                    pcFindNext(&areas[argument % 3]);
                    break;
                case 7:
                    // The factor 257 spreads the argument over the full 16 bits: 0 asks for 0
                    // bytes, 255 for 65,535.
                    if (void* block = pcAllocate(static_cast<std::uint16_t>(argument * 257))) blocks.push_back(block);
                    break;
                case 8:
                    if (!blocks.empty()) pcRelease(blocks[argument % blocks.size()]);
                    break;
                case 9:
                    if (pcKeyWaiting()) pcReadKey();
                    break;
                case 10:
                    pcVideoSetMode(argument & 1 ? 0x13 : 0x03);
                    break;
                case 11:
                    // The block runs from the chosen entry to the last, so first and count add up
                    // to 256 and at most 768 bytes are read.
                    pcDacWriteBlock(argument, static_cast<std::uint16_t>(256 - argument), buffer.data());
                    break;
                case 12:
                    pcScreenMemory()[argument * 251] = argument;
                    break;
                case 13: {
                    std::uint16_t horizontal = 0, vertical = 0, buttons = 0;
                    if (argument & 1) pcMouseReset();
                    pcMouseReadState(&horizontal, &vertical, &buttons);
                    // From 219 on the product passes 16 bits and wraps: 219 * 300 = 65,700 becomes
                    // 164.
                    pcMouseSetPosition(static_cast<std::uint16_t>(argument * 300), argument);
                    break;
                }
                case 14: {
                    char text[100];
                    pcGetCurrentDirectory(text, argument % 100);
                    break;
                }
                default:
                    pcReadTicks();
                    break;
            }
        }
    } catch (const fuzzing::ProgramEnded&) {
    }
    // Reached after a full sequence and after a program end alike, and before the files written
    // are removed.
    pc::finishMachine();
    std::error_code error;
    for (const char* name : {"OUT.BIN", "DATA1/OUT.BIN"}) std::filesystem::remove(drive / name, error);
    return 0;
}
