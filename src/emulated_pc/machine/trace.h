#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pc {

// The MOSAIC_TRACE file: one line "TICK EVENT" per platform call. Reads of
// the tick count in a row that return the same value share one line, whose
// tick is that value: "57 clock read x1000 -> 57".
class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Throws std::runtime_error when the file cannot be created.
    void open(const std::string& path);
    bool enabled() const { return out_ != nullptr; }
    void clockRead(std::int64_t value);
    void event(std::int64_t tick, std::string_view text);
    void close();

private:
    void writeClockReads();

    std::FILE* out_ = nullptr;
    std::int64_t readValue_ = 0;
    std::uint64_t readCount_ = 0;
};

// Event text pieces.
std::string hexDigits(std::uint32_t value, int digits);
// Text as a quoted C string, control bytes escaped, for console output.
std::string quotedText(std::string_view text);

}  // namespace pc
