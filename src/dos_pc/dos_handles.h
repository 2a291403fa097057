// DOS file handles (int 21h), shared by the viewer's file services, the
// diagnostics file and the screen dump.
#pragma once

#include <cstdint>

constexpr int noHandle = -1;

// A handle, or noHandle.
int dosOpenForReading(const char* path);
int dosCreate(const char* path);
// Opens an existing file for writing at its end, or creates it.
int dosOpenForAppending(const char* path);
// Bytes moved; the transfer goes in pieces below 64 KiB, so any buffer works.
std::uint32_t dosRead(int handle, void* buffer, std::uint32_t bytes);
std::uint32_t dosWrite(int handle, const void* buffer, std::uint32_t bytes);
// 1 on success.
int dosSeekCurrent(int handle, std::int32_t offset);
int dosClose(int handle);
