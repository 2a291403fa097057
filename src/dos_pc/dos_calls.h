// The gate to BIOS and DOS services for the DOS build: registers in, one
// software interrupt, registers out, and the translation between the
// program's 32-bit offsets and real-mode segment:offset addresses.
#pragma once

#include <cstdint>

struct DosRegisters {
    std::uint32_t ax;
    std::uint32_t bx;
    std::uint32_t cx;
    std::uint32_t dx;
    std::uint32_t si;
    std::uint32_t di;
    std::uint16_t ds;
    std::uint16_t es;
    std::uint16_t flags;
};

constexpr std::uint16_t carryFlag = 0x0001;
constexpr std::uint16_t zeroFlag = 0x0040;

extern "C" void dosInterrupt(std::uint32_t number, DosRegisters* registers);

// A register block with DS and ES at the program's segment.
DosRegisters programRegisters();
// Raises the interrupt; 1 when it returned with carry clear.
int callService(std::uint8_t number, DosRegisters& registers);

// Raises the DOS interrupt (21h) with AX, CX and DS:DX pointing at data;
// the other registers as given; 1 when it returned with carry clear.
int callDosWithData(std::uint16_t ax, std::uint32_t cx, const void* data, DosRegisters& registers);

// The program's segment: the base of every pointer the program holds.
std::uint16_t programSegment();

struct RealAddress {
    std::uint16_t segment;
    std::uint16_t offset;
};

// The normalised real-mode address of a pointer (offset 0..15).
RealAddress realAddressOf(const void* pointer);
// The pointer at which the program sees a real-mode segment.
void* pointerToSegment(std::uint16_t segment);

// Memory below the program's segment, which no pointer reaches.
std::uint8_t readFarByte(std::uint16_t segment, std::uint16_t offset);
// Byte by byte: a value that may change meanwhile must be read until two
// readings agree.
std::uint32_t readFarDword(std::uint16_t segment, std::uint16_t offset);
