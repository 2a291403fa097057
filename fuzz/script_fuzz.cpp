// The scripted-input parser: any text is read or refused with a line number,
// and what is read keeps the ranges and the order that the player relies on.
#include "emulated_pc/harness/script.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<pc::ScriptEvent> events;
    try {
        events = pc::parseScript(fuzzing::asText(data, size));
    } catch (const pc::ScriptError& error) {
        fuzzing::require(error.line() >= 1, "a refused line has a number");
        return 0;
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        const pc::ScriptEvent& event = events[i];
        fuzzing::require(event.tick >= 0 && (i == 0 || event.tick >= events[i - 1].tick), "ticks never decrease");
        fuzzing::require(event.column >= 0 && event.column <= 319 && event.row >= 0 && event.row <= 199,
                         "the pointer stays on the screen");
        fuzzing::require(event.kind != pc::ScriptEvent::Kind::key || event.value <= 0xFF, "a key is one byte");
    }
    pc::ScriptPlayer player(events);
    std::size_t played = 0;
    while (player.takeDue(0x7fffffff) != nullptr) ++played;
    fuzzing::require(played == events.size(), "every event is played");
    return 0;
}
