/*
 * Writes trace lines to a file and folds runs of equal clock readings into one line. clockRead
 * only counts a reading; the pending run is written when a different value arrives, before an
 * event, or at close, so the lines keep the order of the calls. While no file is open, out_ is
 * null and both recording calls return at once. The free functions turn numbers and text into
 * pieces of event text.
 */
#include "emulated_pc/machine/trace.h"

#include <stdexcept>

namespace pc {

void Trace::open(const std::string& path) {
    close();
    out_ = std::fopen(path.c_str(), "w");
    if (out_ == nullptr) throw std::runtime_error("cannot create \"" + path + "\"");
}

Trace::~Trace() { close(); }

void Trace::clockRead(std::int64_t value) {
    if (out_ == nullptr) return;
    if (readCount_ > 0 && value != readValue_) writeClockReads();
    readValue_ = value;
    ++readCount_;
}

void Trace::event(std::int64_t tick, std::string_view text) {
    if (out_ == nullptr) return;
    writeClockReads();
    std::fprintf(out_, "%lld %.*s\n", static_cast<long long>(tick), static_cast<int>(text.size()), text.data());
}

void Trace::writeClockReads() {
    if (readCount_ == 0) return;
    std::fprintf(out_, "%lld clock read x%llu -> %lld\n", static_cast<long long>(readValue_),
                 static_cast<unsigned long long>(readCount_), static_cast<long long>(readValue_));
    readCount_ = 0;
}

void Trace::close() {
    if (out_ == nullptr) return;
    writeClockReads();
    std::fclose(out_);
    out_ = nullptr;
}

std::string hexDigits(std::uint32_t value, int digits) {
    char text[16];
    // digits is a minimum width: 10 with two digits gives "0A", while a larger value keeps its
    // further digits.
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string quotedText(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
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
