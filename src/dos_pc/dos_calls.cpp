// Register blocks and real-mode addresses for the DOS build.
#include "dos_pc/dos_calls.h"

namespace {
constexpr std::uint8_t dosService = 0x21;
}  // namespace

std::uint16_t programSegment() {
    std::uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

DosRegisters programRegisters() {
    DosRegisters registers{};
    registers.ds = programSegment();
    registers.es = registers.ds;
    return registers;
}

int callService(std::uint8_t number, DosRegisters& registers) {
    dosInterrupt(number, &registers);
    return (registers.flags & carryFlag) == 0 ? 1 : 0;
}

int callDosWithData(std::uint16_t ax, std::uint32_t cx, const void* data, DosRegisters& registers) {
    const RealAddress at = realAddressOf(data);
    registers.ax = ax;
    registers.cx = cx;
    registers.ds = at.segment;
    registers.dx = at.offset;
    return callService(dosService, registers);
}

RealAddress realAddressOf(const void* pointer) {
    const std::uint32_t linear =
        (static_cast<std::uint32_t>(programSegment()) << 4) + reinterpret_cast<std::uintptr_t>(pointer);
    return {static_cast<std::uint16_t>(linear >> 4), static_cast<std::uint16_t>(linear & 0x0F)};
}

void* pointerToSegment(std::uint16_t segment) {
    const std::uint32_t offset = (static_cast<std::uint32_t>(segment) - programSegment()) << 4;
    // In big real mode a pointer is the offset from the program's segment.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(offset));  // NOLINT(performance-no-int-to-ptr)
}

// FS is free: the compiled code never uses it, and big real mode leaves it a
// 4 GiB limit whatever segment is loaded.
std::uint8_t readFarByte(std::uint16_t segment, std::uint16_t offset) {
    std::uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<std::uint32_t>(offset))
                 : "memory");
    return value;
}

std::uint32_t readFarDword(std::uint16_t segment, std::uint16_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | readFarByte(segment, static_cast<std::uint16_t>(offset + i));
    }
    return value;
}
