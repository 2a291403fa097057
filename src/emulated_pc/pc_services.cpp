// The PC services of the viewer, on the emulated machine. Every call leaves
// one line in the trace; the machine does the work.
#include "platform/pc_services.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "emulated_pc/machine.h"

using pc::hexDigits;
using pc::machine;
using pc::quotedText;

namespace {

std::string number(long long value) { return std::to_string(value); }

// The trace's name of a file argument, read only from an open file's entry.
std::string handleOf(const PcFile* given, const PcFile* open) {
    // The given pointer is only compared with null, never followed, so one that matches no open
    // file can still be named in the trace.
    if (open != nullptr) return number(open->handle);
    return given == nullptr ? "none" : "invalid";
}

void fillFindData(const pc::FoundEntry& entry, std::uint32_t searchHandle, PcFindData* found) {
    found->attribute = entry.attribute;
    // The whole field is cleared and at most its size less one is copied, so the name ends in a
    // null byte and nothing of a longer earlier name stays behind it.
    std::memset(found->name, 0, sizeof found->name);
    std::memcpy(found->name, entry.name.data(), std::min(entry.name.size(), sizeof found->name - 1));
    found->searchHandle = searchHandle;
}

std::string foundText(const std::optional<pc::FoundEntry>& entry) {
    return entry ? entry->name + " " + hexDigits(entry->attribute, 2) : "none";
}

// "file read 5 1x10 -> 10": handle, item size and count asked, items moved.
void traceTransfer(const char* event, const PcFile* given, const PcFile* open, std::size_t itemSize,
                   std::size_t itemCount, std::size_t items) {
    auto& m = machine();
    if (m.tracing()) {
        // The handle is appended directly to event, so callers pass the event name with a trailing
        // space.
        m.trace(event + handleOf(given, open) + " " + number(static_cast<long long>(itemSize)) + "x" +
                number(static_cast<long long>(itemCount)) + " -> " + number(static_cast<long long>(items)));
    }
}

}  // namespace

PcFile* pcFileOpen(const char* path, const char* mode) {
    auto& m = machine();
    const std::string_view pathText = path == nullptr ? "" : path;
    const std::string_view modeText = mode == nullptr ? "" : mode;
    // A null path or mode fails here without reaching the file table; the trace then shows it as
    // empty text.
    PcFile* file = path == nullptr || mode == nullptr ? nullptr : m.files().openFile(pathText, modeText);
    if (m.tracing()) {
        m.trace("file open \"" + std::string(pathText) + "\" " + std::string(modeText) +
                (file ? " -> ok" : " -> fail"));
    }
    return file;
}

std::size_t pcFileRead(void* buffer, std::size_t itemSize, std::size_t itemCount, PcFile* file) {
    PcFile* open = machine().files().openedFile(file);
    // Only whole items count: asking for one item of 8 bytes with 5 left in the file returns 0. A
    // file that is not open also gives 0, and the buffer is then left untouched.
    const std::size_t items = open == nullptr ? 0 : std::fread(buffer, itemSize, itemCount, open->stream);
    traceTransfer("file read ", file, open, itemSize, itemCount, items);
    return items;
}

std::size_t pcFileWrite(const void* buffer, std::size_t itemSize, std::size_t itemCount, PcFile* file) {
    auto& m = machine();
    PcFile* open = m.files().openedFile(file);
    const std::size_t items =
        open == nullptr ? 0 : m.files().writeFile(*open, buffer, itemSize, itemCount, m.currentTick());
    traceTransfer("file write ", file, open, itemSize, itemCount, items);
    return items;
}

int pcFileSeekCurrent(PcFile* file, long offset) {
    auto& m = machine();
    PcFile* open = m.files().openedFile(file);
    // The result is fseek's own, 0 on success; a file that is not open gives -1, so callers can
    // test for nonzero in both cases.
    const int result = open == nullptr ? -1 : std::fseek(open->stream, offset, SEEK_CUR);
    if (m.tracing()) m.trace("file seek " + handleOf(file, open) + " " + number(offset) + " -> " + number(result));
    return result;
}

int pcFileClose(PcFile* file) {
    auto& m = machine();
    // The handle text is made before closeFile, so the trace line does not depend on the file's
    // entry outliving the close.
    const std::string handle = handleOf(file, m.files().openedFile(file));
    const int result = m.files().closeFile(file);
    if (m.tracing()) m.trace("file close " + handle + " -> " + number(result));
    return result;
}

int pcFindFirst(const char* pattern, std::uint8_t attributeMask, PcFindData* found) {
    auto& m = machine();
    const std::string_view patternText = pattern == nullptr ? "" : pattern;
    std::uint32_t searchHandle = 0;
    const auto entry = m.files().findFirst(patternText, attributeMask, found, searchHandle);
    // The caller's structure is filled only on a match. After a failed search this function has
    // stored neither a name nor a search handle in it, so it must not be read as a result.
    if (entry) fillFindData(*entry, searchHandle, found);
    if (m.tracing()) {
        m.trace("find-first \"" + std::string(patternText) + "\" " + hexDigits(attributeMask, 2) + " -> " +
                foundText(entry));
    }
    return entry ? 1 : 0;
}

int pcFindNext(PcFindData* found) {
    auto& m = machine();
    // found must be the structure that a successful pcFindFirst filled, because the search is
    // continued from the handle stored in it. It is read without a null check.
    const auto entry = m.files().findNext(found, found->searchHandle);
    // The same handle is stored again with the new name, so the structure can go straight into the
    // next call.
    if (entry) fillFindData(*entry, found->searchHandle, found);
    if (m.tracing()) m.trace("find-next " + number(found->searchHandle) + " -> " + foundText(entry));
    return entry ? 1 : 0;
}

int pcGetCurrentDirectory(char* buffer, int size) {
    auto& m = machine();
    const std::string& text = m.drive().currentDirectoryText();
    // The comparison is strict to leave room for the null byte: a text of 10 characters needs a
    // size of 11. The test for a positive size comes first because a negative one would turn into
    // a huge unsigned number. When the text does not fit, the buffer stays unwritten.
    const bool fits = size > 0 && text.size() < static_cast<std::size_t>(size);
    if (fits) std::memcpy(buffer, text.c_str(), text.size() + 1);
    if (m.tracing()) m.trace("current-directory -> " + (fits ? text : std::string("too long")));
    return fits ? 1 : 0;
}

void* pcAllocate(std::uint16_t bytes) {
    auto& m = machine();
    void* block = m.memory().allocate(bytes);
    if (m.tracing()) m.trace("memory allocate " + number(bytes) + (block ? " -> ok" : " -> fail"));
    return block;
}

void pcRelease(void* block) {
    auto& m = machine();
    // Null counts as released without asking the pool, as with free. A pointer that the pool
    // refuses changes only the trace line; the caller is not told.
    const bool released = block == nullptr || m.memory().release(block);
    if (m.tracing()) m.trace(released ? "memory release" : "memory release -> not a block");
}

int pcKeyWaiting() {
    auto& m = machine();
    const bool waiting = m.keyWaiting();
    if (m.tracing()) m.trace(waiting ? "key test -> 1" : "key test -> 0");
    return waiting ? 1 : 0;
}

std::uint8_t pcReadKey() {
    auto& m = machine();
    // Time passes while readKey waits, so the tick is taken first and the line carries the moment
    // of the call: a call at tick 100 answered at tick 140 is traced at 100.
    const std::int64_t calledAt = m.currentTick();
    const std::uint8_t byte = m.readKey();
    if (m.tracing()) m.trace(calledAt, "key read -> " + number(byte));
    return byte;
}

void pcWriteOutput(const char* text) {
    auto& m = machine();
    const std::string_view output = text == nullptr ? "" : text;
    m.writeOutput(output);
    // Quoting escapes line breaks, so output of several lines still takes one line in the trace.
    if (m.tracing()) m.trace("output " + quotedText(output));
}

void pcWriteDiagnostic(const char* line) {
    auto& m = machine();
    const std::string_view diagnostic = line == nullptr ? "" : line;
    m.writeDiagnostic(diagnostic);
    if (m.tracing()) m.trace("diagnostic " + quotedText(diagnostic));
}

void pcExit(std::int16_t status) {
    auto& m = machine();
    // The line must come first, since exitProgram completes the trace and does not return. The
    // cast to 16 bits keeps a negative status at four digits: -1 is traced as FFFF, where sign
    // extension to 32 bits would give FFFFFFFF.
    if (m.tracing()) m.trace("exit " + hexDigits(static_cast<std::uint16_t>(status), 4));
    m.exitProgram(status);
}

std::int32_t pcReadTicks() {
    auto& m = machine();
    const std::int32_t tick = m.readTicks();
    // The tick just read also stamps the line, so stamp and result agree. In a polling loop
    // consecutive equal reads share one line.
    if (m.tracing()) m.traceRepeated(tick, "clock read", number(tick));
    return tick;
}

std::uint8_t pcVideoGetMode() {
    auto& m = machine();
    const std::uint8_t mode = m.vga().mode();
    if (m.tracing()) m.trace("video get-mode -> " + hexDigits(mode, 2));
    return mode;
}

void pcVideoSetMode(std::uint8_t mode) {
    auto& m = machine();
    // Traced before the change, so this line precedes any that setVideoMode may leave itself.
    if (m.tracing()) m.trace("video set-mode " + hexDigits(mode, 2));
    m.setVideoMode(mode);
}

void pcDacReadBlock(std::uint8_t firstRegister, std::uint16_t count, std::uint8_t* table) {
    auto& m = machine();
    m.vga().dac().read(firstRegister, count, table);
    if (m.tracing()) m.trace("dac read");
}

void pcDacWriteBlock(std::uint8_t firstRegister, std::uint16_t count, const std::uint8_t* table) {
    auto& m = machine();
    m.writeDac(firstRegister, count, table);
    if (m.tracing()) m.trace("dac load");
}

std::uint8_t* pcScreenMemory() {
    auto& m = machine();
    // Only the request for the pointer is traced. Bytes that the caller then stores through it
    // pass no service and leave no line.
    if (m.tracing()) m.traceRepeated(m.currentTick(), "screen memory", "");
    return m.vga().memory();
}

std::uint32_t pcInterruptVector(std::uint8_t interruptNumber) {
    auto& m = machine();
    const std::uint32_t vector = m.interruptVector(interruptNumber);
    if (m.tracing()) m.trace("interrupt-vector " + hexDigits(interruptNumber, 2) + " -> " + hexDigits(vector, 8));
    return vector;
}

std::uint16_t pcMouseReset() {
    auto& m = machine();
    // The reset is given the mode in force at this moment, so a program that changes the mode
    // should do so before resetting the mouse.
    const std::uint16_t status = m.mouse().reset(m.vga().mode());
    if (m.tracing()) m.trace("mouse reset -> " + hexDigits(status, 4));
    return status;
}

void pcMouseShowPointer() {
    auto& m = machine();
    m.mouse().showPointer();
    if (m.tracing()) m.trace("mouse show");
}

void pcMouseReadState(std::uint16_t* horizontal, std::uint16_t* vertical, std::uint16_t* buttons) {
    auto& m = machine();
    // All three values come from one reading, so they belong to the same moment. The three
    // pointers must be valid, as each is written unconditionally.
    const pc::MouseState state = m.readMouse();
    *horizontal = state.horizontal;
    *vertical = state.vertical;
    *buttons = state.buttons;
    if (m.tracing()) {
        m.trace("mouse read -> " + number(state.horizontal) + " " + number(state.vertical) + " " +
                number(state.buttons));
    }
}

void pcMouseSetPosition(std::uint16_t horizontal, std::uint16_t vertical) {
    auto& m = machine();
    m.mouse().setPosition(horizontal, vertical);
    // The line shows the position asked for, not one read back from the driver.
    if (m.tracing()) m.trace("mouse set-pos " + number(horizontal) + " " + number(vertical));
}
