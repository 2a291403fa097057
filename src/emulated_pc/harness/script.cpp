// Parsing and playing the scripted input.
#include "emulated_pc/harness/script.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "emulated_pc/harness/machine_config.h"
#include "emulated_pc/harness/machine_config_checks.h"

namespace pc {

namespace {

// The carriage return counts as blank because loadScript opens the file in binary mode, so a CRLF
// line still ends in one.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && isBlank(text[position])) ++position;
        const std::size_t start = position;
        while (position < text.size() && !isBlank(text[position])) ++position;
        // Trailing blanks leave position equal to start, and no empty word is added.
        if (position > start) words.emplace_back(text.substr(start, position - start));
    }
    return words;
}

// Takes hexadecimal after 0x or 0X digit by digit, and leaves everything else, a bare "0x"
// included, to parseWholeNumber. "0x1F" goes 1, then 1 * 16 + 15 = 31.
std::optional<std::int64_t> parseNumber(const std::string& text, std::int64_t maximum) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::int64_t value = 0;
        for (char c : text.substr(2)) {
            const auto digit = parseHexByte(std::string(1, c));
            if (!digit) return std::nullopt;
            value = value * 16 + *digit;
            // Checked after each digit, so a long string of digits stops here before value can
            // overflow.
            if (value > maximum) return std::nullopt;
        }
        return value;
    }
    return parseWholeNumber(text, maximum);
}

// Decides how a key argument is read: "5" is the byte 5, not the character 5, which has to be
// written as 53 or 0x35.
bool startsLikeNumber(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

// Turns the words of one line into an event. words must not be empty, since words[0] is read at
// once; parseScript skips blank lines before it calls.
ScriptEvent parseLine(const std::vector<std::string>& words, int line) {
    // Builds the exception without throwing it, so that each throw stands visibly at the place
    // that fails.
    const auto fail = [line](const std::string& message) -> ScriptError { return ScriptError(line, message); };
    ScriptEvent event;
    event.line = line;
    const auto tick = parseWholeNumber(words[0], 0x7fffffff);
    if (!tick) throw fail("\"" + words[0] + "\" is not a tick number");
    event.tick = *tick;
    if (words.size() < 2) throw fail("a command must follow the tick");
    const std::string& command = words[1];
    const std::size_t arguments = words.size() - 2;
    // Has to run before a command reads words[2] or words[3], because nothing else guarantees that
    // they exist.
    const auto expect = [&](std::size_t count) {
        if (arguments != count) {
            throw fail(command + " takes " + std::to_string(count) + " argument" + (count == 1 ? "" : "s"));
        }
    };

    if (command == "mouse") {
        expect(2);
        const auto column = parseWholeNumber(words[2], 319);
        const auto row = parseWholeNumber(words[3], 199);
        if (!column || !row) throw fail("mouse needs a column 0..319 and a row 0..199");
        event.kind = ScriptEvent::Kind::mouse;
        event.column = static_cast<int>(*column);
        event.row = static_cast<int>(*row);
    } else if (command == "buttons") {
        expect(1);
        const auto buttons = parseNumber(words[2], 0xFFFF);
        if (!buttons) throw fail("\"" + words[2] + "\" is not a button word");
        event.kind = ScriptEvent::Kind::buttons;
        event.value = static_cast<std::uint16_t>(*buttons);
    } else if (command == "key") {
        expect(1);
        const std::string& key = words[2];
        event.kind = ScriptEvent::Kind::key;
        if (startsLikeNumber(key)) {
            const auto byte = parseNumber(key, 0xFF);
            if (!byte) throw fail("\"" + key + "\" is not a byte");
            event.value = static_cast<std::uint16_t>(*byte);
        } else if (key.size() == 1) {
            // The character's own code is the byte: "r" gives 114. The cast keeps a character
            // above 0x7F from becoming negative.
            event.value = static_cast<unsigned char>(key[0]);
        } else {
            throw fail("\"" + key + "\" is neither a byte nor a single character");
        }
    } else if (command == "shot") {
        expect(1);
        // Tested while parsing, so a bad path stops the script at its line instead of failing when
        // the tick comes. The path is a single word: it can hold neither blanks nor a #.
        if (const auto problem = whyFileCannotBeWritten(words[2])) throw fail("shot: " + *problem);
        event.kind = ScriptEvent::Kind::shot;
        event.file = words[2];
    } else {
        throw fail("unknown command \"" + command + "\"");
    }
    return event;
}

}  // namespace

ScriptError::ScriptError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}

// Cuts the text into lines, drops comments and blank lines, and keeps the events in file order.
// Skipped lines are counted too, so the numbers in errors match the file.
std::vector<ScriptEvent> parseScript(std::string_view text) {
    std::vector<ScriptEvent> events;
    int line = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        ++line;
        // A last line without a newline makes find return npos, which min turns into the end of
        // the text.
        const auto end = std::min(text.find('\n', position), text.size());
        const std::string_view content = text.substr(position, end - position);
        position = end + 1;
        // A # starts a comment wherever it stands, even inside a word, so the key # must be given
        // as 0x23. Without one, find returns npos and substr keeps the whole line.
        const auto words = splitWords(content.substr(0, content.find('#')));
        if (words.empty()) continue;
        ScriptEvent event = parseLine(words, line);
        // takeDue looks only at the next event, so one with an earlier tick would be held up
        // behind a later one. Equal ticks are allowed and play in file order.
        if (!events.empty() && event.tick < events.back().tick) {
            throw ScriptError(
                line, "tick " + std::to_string(event.tick) + " comes after tick " + std::to_string(events.back().tick));
        }
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<ScriptEvent> loadScript(const std::string& path) {
    std::error_code error;
    std::ifstream file(path, std::ios::binary);
    // Opening a directory as a stream can succeed on some hosts, so it is tested separately;
    // passing error keeps that test from throwing its own exception.
    if (!file || std::filesystem::is_directory(path, error)) throw std::runtime_error("cannot read \"" + path + "\"");
    std::ostringstream text;
    text << file.rdbuf();
    return parseScript(text.str());
}

// Hands out one event per call, also one whose tick has already passed, so the caller repeats
// until it gets null. The pointer leads into events_ and holds only while the player keeps that
// vector.
const ScriptEvent* ScriptPlayer::takeDue(std::int64_t tick) {
    if (next_ >= events_.size() || events_[next_].tick > tick) return nullptr;
    return &events_[next_++];
}

// Looks ahead without taking the event; Machine::waitForTime uses it to run virtual time straight
// to the next one.
std::optional<std::int64_t> ScriptPlayer::nextTick() const {
    if (next_ >= events_.size()) return std::nullopt;
    return events_[next_].tick;
}

}  // namespace pc
