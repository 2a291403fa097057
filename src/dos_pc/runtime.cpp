// The part of the C and C++ runtime that the viewer's objects call, for the
// DOS build, which links no C library. Block moves use 32-bit string
// instructions so that they reach past 64 KiB.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/pc_services.h"

extern "C" {

// Whole double words first, then the bytes left over.
void* memcpy(void* destination, const void* source, std::size_t count) {
    void* d = destination;
    std::size_t dwords = count / 4;
    std::size_t bytes = count % 4;
    asm volatile("addr32 rep movsl\n\tmov %3, %%ecx\n\taddr32 rep movsb"
                 : "+D"(d), "+S"(source), "+c"(dwords)
                 : "r"(bytes)
                 : "memory");
    return destination;
}

// An overlapping move to a higher address goes backwards: the bytes left over
// at the end first, then whole double words down to the start.
void* memmove(void* destination, const void* source, std::size_t count) {
    if (destination <= source || static_cast<const char*>(source) + count <= destination) {
        return memcpy(destination, source, count);
    }
    void* lastTo = static_cast<char*>(destination) + count - 1;
    const void* lastFrom = static_cast<const char*>(source) + count - 1;
    std::size_t bytes = count % 4;
    std::size_t dwords = count / 4;
    asm volatile(
        "std\n\taddr32 rep movsb\n\tsub $3, %%edi\n\tsub $3, %%esi\n\t"
        "mov %3, %%ecx\n\taddr32 rep movsl\n\tcld"
        : "+D"(lastTo), "+S"(lastFrom), "+c"(bytes)
        : "r"(dwords)
        : "memory");
    return destination;
}

void* memset(void* destination, int value, std::size_t count) {
    void* d = destination;
    std::uint32_t pattern = static_cast<std::uint32_t>(static_cast<unsigned char>(value)) * 0x01010101U;
    std::size_t dwords = count / 4;
    std::size_t bytes = count % 4;
    asm volatile("addr32 rep stosl\n\tmov %3, %%ecx\n\taddr32 rep stosb"
                 : "+D"(d), "+c"(dwords)
                 : "a"(pattern), "r"(bytes)
                 : "memory");
    return destination;
}

std::size_t strlen(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

int strcmp(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

}  // extern "C"

namespace {

// Output into a bounded buffer that counts what would have been written.
struct FormatOutput {
    char* buffer;
    std::size_t capacity;
    std::size_t length;

    void put(char c) {
        if (length + 1 < capacity) {
            buffer[length] = c;
        }
        ++length;
    }
};

void putUnsigned(FormatOutput& out, std::uint32_t value, unsigned base) {
    char digits[12];
    int count = 0;
    do {
        const auto digit = static_cast<unsigned>(value % base);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0);
    while (count > 0) {
        out.put(digits[--count]);
    }
}

}  // namespace

// The conversions the viewer's messages use: %d %i %u %x %c %s %%, with the
// l and z size prefixes (long and size_t are 32 bits here, as int is).
extern "C" int vsnprintf(char* buffer, std::size_t capacity, const char* format, std::va_list arguments) {
    FormatOutput out{buffer, capacity, 0};
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        ++f;
        while (*f == 'l' || *f == 'z') {
            ++f;
        }
        switch (*f) {
            case 'd':
            case 'i': {
                const std::int32_t value = va_arg(arguments, std::int32_t);
                if (value < 0) {
                    out.put('-');
                }
                putUnsigned(out, value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value),
                            10);
                break;
            }
            case 'u':
                putUnsigned(out, va_arg(arguments, std::uint32_t), 10);
                break;
            case 'x':
                putUnsigned(out, va_arg(arguments, std::uint32_t), 16);
                break;
            case 'c':
                out.put(static_cast<char>(va_arg(arguments, int)));
                break;
            case 's':
                for (const char* s = va_arg(arguments, const char*); *s != '\0'; ++s) {
                    out.put(*s);
                }
                break;
            case '\0':
                --f;
                break;
            default:
                out.put(*f);
                break;
        }
    }
    if (capacity > 0) {
        buffer[out.length < capacity ? out.length : capacity - 1] = '\0';
    }
    return static_cast<int>(out.length);
}

namespace {

// Dynamic storage is only the odd text longer than a short string holds, so a
// fixed arena serves it; it starts afresh whenever every block has gone, and
// it takes nothing from the DOS memory that the buffers are counted against.
alignas(8) unsigned char arena[4096];
std::size_t arenaUsed;
std::size_t blocksLive;

[[noreturn]] void outOfRuntimeMemory() {
    pcWriteDiagnostic("mosaic: out of memory for text");
    pcExit(-1);
}

}  // namespace

void* operator new(std::size_t bytes) {
    const std::size_t rounded = (bytes + 7) & ~static_cast<std::size_t>(7);
    if (rounded < bytes || rounded > sizeof arena - arenaUsed) {
        outOfRuntimeMemory();
    }
    void* block = arena + arenaUsed;
    arenaUsed += rounded;
    ++blocksLive;
    return block;
}

void operator delete(void* block) noexcept {
    if (block != nullptr && --blocksLive == 0) {
        arenaUsed = 0;
    }
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

// libstdc++ calls these when it cannot go on; a freestanding build defines them.
// NOLINTNEXTLINE(cert-dcl58-cpp)
namespace std {
void __throw_bad_alloc() { outOfRuntimeMemory(); }
void __throw_length_error(const char*) { outOfRuntimeMemory(); }
}  // namespace std
