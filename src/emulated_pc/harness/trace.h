// The trace of the program's calls to the PC.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pc {

// The MOSAIC_TRACE file: one line "TICK EVENT" per platform call. Calls that
// a program makes in tight loops share one line while they repeat with the
// same tick and result: "57 clock read x1000 -> 57".
class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Throws std::runtime_error when the file cannot be created.
    void open(const std::string& path);
    bool enabled() const { return out_ != nullptr; }
    void event(std::int64_t tick, std::string_view text);
    // result empty: a call without one.
    void repeatedCall(std::int64_t tick, std::string_view call, std::string_view result);
    // False when a line of the trace could not be written.
    bool close();

private:
    void writeRepeats();

    std::FILE* out_ = nullptr;
    std::int64_t repeatTick_ = 0;
    std::string repeatCall_;
    std::string repeatResult_;
    std::uint64_t repeatCount_ = 0;
};

// Event text pieces.
std::string hexDigits(std::uint32_t value, int digits);
// Text as a quoted C string, control bytes escaped, for console output.
std::string quotedText(std::string_view text);

}  // namespace pc
