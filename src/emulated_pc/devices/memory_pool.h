// Conventional memory as DOS hands it out to the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace pc {

// The program's share of conventional memory. Each block costs its size in
// 16-byte paragraphs plus the paragraph of its DOS memory control block;
// fragmentation is not modelled, only the total.
class MemoryPool {
public:
    explicit MemoryPool(std::size_t freeBytes) : freeBytes_(freeBytes) {}
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    static std::size_t costOf(std::uint16_t bytes);
    // nullptr for 0 bytes or when the block does not fit any more.
    void* allocate(std::uint16_t bytes);
    // false for a pointer this pool did not hand out.
    bool release(void* block);
    void releaseAll();
    std::size_t bytesFree() const { return freeBytes_ - usedBytes_; }

private:
    std::size_t freeBytes_;
    std::size_t usedBytes_ = 0;
    std::unordered_map<void*, std::size_t> blocks_;
};

}  // namespace pc
