// The services of the PC that the viewer runs on: DOS files, directories and
// console, the BIOS timer tick, the VGA BIOS and screen memory, and the int 33h
// mouse driver. The viewer reaches the machine only through these plain
// functions; a build for another machine supplies their implementation and
// leaves the viewer's own code untouched.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- DOS buffered files -------------------------------------------------
// Paths are DOS paths ("C:\\DATA1\\T1.dmp"); modes are "rb" and "wb".

struct PcFile;

PcFile* pcFileOpen(const char* path, const char* mode);
std::size_t pcFileRead(void* buffer, std::size_t itemSize, std::size_t itemCount, PcFile* file);
std::size_t pcFileWrite(const void* buffer, std::size_t itemSize, std::size_t itemCount, PcFile* file);
// Moves the file position by offset bytes from the current position; 0 on success.
int pcFileSeekCurrent(PcFile* file, long offset);
// 0 on success, as the C library's fclose.
int pcFileClose(PcFile* file);

// ---- DOS directory search -----------------------------------------------

constexpr std::uint8_t pcAttrReadOnly = 0x01;
constexpr std::uint8_t pcAttrHidden = 0x02;
constexpr std::uint8_t pcAttrSystem = 0x04;
constexpr std::uint8_t pcAttrDirectory = 0x10;
constexpr std::uint8_t pcAttrArchive = 0x20;

// The disk transfer area of one search: the entry found last, and the handle by
// which the platform continues the search.
struct PcFindData {
    std::uint8_t attribute;
    char name[13];
    std::uint32_t searchHandle;
};

// Returns 1 and fills found when an entry matches the wildcard pattern under
// the attribute mask, else 0.
int pcFindFirst(const char* pattern, std::uint8_t attributeMask, PcFindData* found);
// Returns 1 and fills found with the next matching entry, else 0.
int pcFindNext(PcFindData* found);

// The current drive and directory ("C:\\" or "C:\\EXP\\DAY1"), terminator
// included in size; 1 on success, 0 when the text does not fit.
int pcGetCurrentDirectory(char* buffer, int size);

// ---- DOS memory ---------------------------------------------------------
// A block of the program's heap; nullptr when conventional memory is used up.

void* pcAllocate(std::uint16_t bytes);
void pcRelease(void* block);

// ---- Console --------------------------------------------------------------

// 1 when a key byte is waiting in the keyboard buffer.
int pcKeyWaiting();
// One byte of console input, without echo; waits for a key when none is waiting.
std::uint8_t pcReadKey();
// Text to standard output, as the program formatted it.
void pcWriteOutput(const char* text);
// One line of diagnostics to standard error, without its line end.
void pcWriteDiagnostic(const char* line);

// ---- Process ----------------------------------------------------------------

// Ends the program; the exit code is the low 8 bits of status.
[[noreturn]] void pcExit(std::int16_t status);

// ---- BIOS timer tick ------------------------------------------------------

// Timer ticks (65,536 / 1,193,182 s each) since the program started.
std::int32_t pcReadTicks();

// ---- VGA BIOS and screen memory -------------------------------------------

std::uint8_t pcVideoGetMode();
void pcVideoSetMode(std::uint8_t mode);
// A block of DAC registers, three bytes (red, green, blue; 0..63) each.
void pcDacReadBlock(std::uint8_t firstRegister, std::uint16_t count, std::uint8_t* table);
void pcDacWriteBlock(std::uint8_t firstRegister, std::uint16_t count, const std::uint8_t* table);
// The 65,536-byte graphics window at segment A000h.
std::uint8_t* pcScreenMemory();

// ---- Interrupt table and mouse driver -------------------------------------

// The vector of an interrupt as segment * 65536 + offset; 0 when empty.
std::uint32_t pcInterruptVector(std::uint8_t interruptNumber);
// Function 0: reset; returns the status word, FFFFh when a driver answered.
std::uint16_t pcMouseReset();
// Function 1: show the pointer.
void pcMouseShowPointer();
// Function 3: position in driver units and the button word.
void pcMouseReadState(std::uint16_t* horizontal, std::uint16_t* vertical, std::uint16_t* buttons);
// Function 4: set the position in driver units.
void pcMouseSetPosition(std::uint16_t horizontal, std::uint16_t vertical);
