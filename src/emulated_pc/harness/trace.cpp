// Writing the trace of the program's calls.
#include "emulated_pc/harness/trace.h"

#include <stdexcept>

namespace pc {

void Trace::open(const std::string& path) {
    // Ends an earlier trace first, with its pending repeats; otherwise its file would stay open
    // and those repeats would land in the new one.
    close();
    out_ = std::fopen(path.c_str(), "w");
    if (out_ == nullptr) throw std::runtime_error("cannot create \"" + path + "\"");
}

Trace::~Trace() { close(); }

// Holds a call back instead of writing it, and counts equal ones until a different call, an event
// or close writes the line.
void Trace::repeatedCall(std::int64_t tick, std::string_view call, std::string_view result) {
    if (out_ == nullptr) return;
    // The count must be tested as well: writeRepeats leaves the old texts in place, and a call
    // already written has to start a new line.
    if (repeatCount_ > 0 && tick == repeatTick_ && call == repeatCall_ && result == repeatResult_) {
        ++repeatCount_;
        return;
    }
    writeRepeats();
    repeatTick_ = tick;
    repeatCall_ = call;
    repeatResult_ = result;
    repeatCount_ = 1;
}

void Trace::event(std::int64_t tick, std::string_view text) {
    if (out_ == nullptr) return;
    // The held-back calls came earlier, so they go out first to keep the file in order.
    writeRepeats();
    // A string_view need not end in a zero byte, so its length is passed as the precision.
    std::fprintf(out_, "%lld %.*s\n", static_cast<long long>(tick), static_cast<int>(text.size()), text.data());
}

void Trace::writeRepeats() {
    if (repeatCount_ == 0) return;
    std::fprintf(out_, "%lld %s x%llu%s%s\n", static_cast<long long>(repeatTick_), repeatCall_.c_str(),
                 static_cast<unsigned long long>(repeatCount_), repeatResult_.empty() ? "" : " -> ",
                 repeatResult_.c_str());
    repeatCount_ = 0;
}

bool Trace::close() {
    if (out_ == nullptr) return true;
    writeRepeats();
    // Read before fclose, after which the stream is gone. fclose can still fail while flushing, so
    // both results count.
    const bool written = std::ferror(out_) == 0;
    const bool closed = std::fclose(out_) == 0;
    out_ = nullptr;
    return written && closed;
}

// digits is a minimum width: 10 with 2 digits gives "0A", but 0x1234 with 2 still gives "1234".
std::string hexDigits(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string quotedText(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        // Unsigned, so that bytes from 0x80 up do not pass for control bytes; they are copied
        // unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            quoted += "\\x" + hexDigits(byte, 2);
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace pc
