// The viewer's console, process end, timer tick, VGA and mouse services, over
// the BIOS (int 10h, 16h, data area), DOS (int 21h) and the mouse driver (int
// 33h).
#include "dos_pc/dos_calls.h"
#include "dos_pc/dos_handles.h"
#include "dos_pc/screen_dump.h"
#include "platform/pc_services.h"

namespace {

// The interrupt services start from programRegisters(), load a function number and its arguments,
// raise the interrupt and take the answer out of the same registers. The clock works differently:
// pcReadTicks reads the BIOS data area directly and carries its state from call to call in the
// statics below. Both ways out of mode 13h, pcVideoSetMode and pcExit, call writeScreenDump first,
// while the picture and palette are still in place.
constexpr std::uint8_t videoService = 0x10;
constexpr std::uint8_t dosService = 0x21;
constexpr std::uint8_t mouseService = 0x33;
constexpr int standardOutput = 1;

constexpr std::uint16_t biosDataSegment = 0x40;
constexpr std::uint16_t tickCountOffset = 0x6C;
// The BIOS count starts again at midnight, after 1,573,040 ticks.
constexpr std::uint32_t ticksPerDay = 0x1800B0;

// State of pcReadTicks: startCount is the reading that counts as 0, lastCount the previous raw
// reading, and countedDays the midnights noticed so far.
int clockStarted;
std::uint32_t startCount;
std::uint32_t lastCount;
std::uint32_t countedDays;

DosRegisters mouseCall(std::uint16_t function) {
    DosRegisters r = programRegisters();
    r.ax = function;
    dosInterrupt(mouseService, &r);
    return r;
}

}  // namespace

int pcKeyWaiting() {
    DosRegisters r = programRegisters();
    r.ax = 0x0B00;
    callService(dosService, r);
    // Function 0Bh answers in AL alone, 0 when no character waits, so the rest of ax is masked
    // off.
    return (r.ax & 0xFF) != 0 ? 1 : 0;
}

std::uint8_t pcReadKey() {
    DosRegisters r = programRegisters();
    // Function 07h waits for a key without echo; an extended key gives 0 first and its scan code
    // on the next call.
    r.ax = 0x0700;
    callService(dosService, r);
    return static_cast<std::uint8_t>(r.ax & 0xFF);
}

// DOS text ends its lines with carriage return and line feed.
void pcWriteOutput(const char* text) {
    if (text == nullptr) {
        return;
    }
    // run marks the start of the text not yet written: "a\nb" goes out as "a", CR LF, "b".
    const char* run = text;
    for (const char* c = text;; ++c) {
        if (*c == '\n' || *c == '\0') {
            dosWrite(standardOutput, run, static_cast<std::uint32_t>(c - run));
            if (*c == '\0') {
                return;
            }
            dosWrite(standardOutput, "\r\n", 2);
            run = c + 1;
        }
    }
}

void pcExit(std::int16_t status) {
    // A run that has already left mode 13h got its dump in pcVideoSetMode, so this test also
    // prevents a second one.
    if (pcVideoGetMode() == 0x13) {
        writeScreenDump();
    }
    DosRegisters r = programRegisters();
    // AL takes the low byte of the status, so -1 ends the process with exit code 255.
    r.ax = 0x4C00u | (static_cast<std::uint16_t>(status) & 0xFF);
    for (;;) {
        dosInterrupt(dosService, &r);
    }
}

// Counted from the first reading, so that the first reading is 0.
std::int32_t pcReadTicks() {
    std::uint32_t count;
    // Repeats until two readings in a row agree, so a value caught while the timer interrupt was
    // changing it is not used.
    do {
        count = readFarDword(biosDataSegment, tickCountOffset);
    } while (count != readFarDword(biosDataSegment, tickCountOffset));
    if (!clockStarted) {
        clockStarted = 1;
        startCount = count;
        lastCount = count;
    }
    // A count below the previous one means midnight has passed. One call can notice one midnight,
    // so calls must come less than a day apart.
    if (count < lastCount) {
        ++countedDays;
    }
    lastCount = count;
    // With a start at 1,573,000 and a reading of 10 after midnight, this gives 1,573,040 + 10 -
    // 1,573,000 = 50 ticks.
    return static_cast<std::int32_t>(countedDays * ticksPerDay + count - startCount);
}

std::uint8_t pcVideoGetMode() {
    DosRegisters r = programRegisters();
    r.ax = 0x0F00;
    dosInterrupt(videoService, &r);
    // Bit 7 is the "do not clear memory" flag of a mode set, not part of the mode number, so 93h
    // also reads as 13h.
    return static_cast<std::uint8_t>(r.ax & 0x7F);
}

void pcVideoSetMode(std::uint8_t mode) {
    // The dump has to precede the mode set, which clears the screen memory and reloads the
    // palette.
    if (mode != 0x13 && pcVideoGetMode() == 0x13) {
        writeScreenDump();
    }
    DosRegisters r = programRegisters();
    r.ax = mode;
    dosInterrupt(videoService, &r);
}

namespace {

// Function 10h, read (17h) or write (12h) a block of DAC registers at ES:DX.
void dacBlockCall(std::uint16_t function, std::uint8_t firstRegister, std::uint16_t count, const std::uint8_t* table) {
    DosRegisters r = programRegisters();
    const RealAddress at = realAddressOf(table);
    r.ax = function;
    r.bx = firstRegister;
    r.cx = count;
    r.es = at.segment;
    r.dx = at.offset;
    dosInterrupt(videoService, &r);
}

}  // namespace

void pcDacReadBlock(std::uint8_t firstRegister, std::uint16_t count, std::uint8_t* table) {
    // The BIOS stores three bytes for each register, so table needs 3 * count bytes, 768 for all
    // 256.
    dacBlockCall(0x1017, firstRegister, count, table);
}

void pcDacWriteBlock(std::uint8_t firstRegister, std::uint16_t count, const std::uint8_t* table) {
    dacBlockCall(0x1012, firstRegister, count, table);
}

std::uint8_t* pcScreenMemory() { return static_cast<std::uint8_t*>(pointerToSegment(0xA000)); }

std::uint32_t pcInterruptVector(std::uint8_t interruptNumber) {
    DosRegisters r = programRegisters();
    r.ax = 0x3500u | interruptNumber;
    callService(dosService, r);
    // DOS returns the vector in ES:BX; F000:1234 becomes 0xF0001234, segment in the high word.
    return (static_cast<std::uint32_t>(r.es) << 16) | (r.bx & 0xFFFF);
}

// Function 0 resets the driver and answers 0 in AX when none is installed.
std::uint16_t pcMouseReset() { return static_cast<std::uint16_t>(mouseCall(0).ax); }

void pcMouseShowPointer() { mouseCall(1); }

void pcMouseReadState(std::uint16_t* horizontal, std::uint16_t* vertical, std::uint16_t* buttons) {
    const DosRegisters r = mouseCall(3);
    *horizontal = static_cast<std::uint16_t>(r.cx);
    *vertical = static_cast<std::uint16_t>(r.dx);
    *buttons = static_cast<std::uint16_t>(r.bx);
}

void pcMouseSetPosition(std::uint16_t horizontal, std::uint16_t vertical) {
    DosRegisters r = programRegisters();
    r.ax = 4;
    r.cx = horizontal;
    r.dx = vertical;
    dosInterrupt(mouseService, &r);
}
