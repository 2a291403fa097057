// Scripted input: mouse, buttons, keys and screenshots at given ticks.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

struct ScriptEvent {
    enum class Kind { mouse, buttons, key, shot };

    std::int64_t tick = 0;
    Kind kind = Kind::key;
    int column = 0;           // mouse: pixel column 0..319
    int row = 0;              // mouse: pixel row 0..199
    std::uint16_t value = 0;  // buttons: the button word; key: the byte
    std::string file;         // shot
    int line = 0;
};

class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& message);
    int line() const { return line_; }

private:
    int line_;
};

// Parses the whole scripted-input text; throws ScriptError at the first line
// it cannot read, a shot file that could not be written among them.
std::vector<ScriptEvent> parseScript(std::string_view text);
// Throws std::runtime_error when the file cannot be read, ScriptError as above.
std::vector<ScriptEvent> loadScript(const std::string& path);

// The events still to come, handed out as the tick count reaches them.
class ScriptPlayer {
public:
    ScriptPlayer() = default;
    explicit ScriptPlayer(std::vector<ScriptEvent> events) : events_(std::move(events)) {}

    // The next event due at this tick count, in file order.
    const ScriptEvent* takeDue(std::int64_t tick);
    std::optional<std::int64_t> nextTick() const;

private:
    std::vector<ScriptEvent> events_;
    std::size_t next_ = 0;
};

}  // namespace pc
