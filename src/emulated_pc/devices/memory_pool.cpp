// Conventional memory as DOS hands it out.
#include "emulated_pc/devices/memory_pool.h"

#include <cstdlib>

namespace pc {

namespace {

// Hands out host memory while charging each block against a fixed total, with a map from block to
// cost that release and releaseAll use to undo the charge.
constexpr std::size_t paragraph = 16;

}  // namespace

MemoryPool::~MemoryPool() { releaseAll(); }

std::size_t MemoryPool::costOf(std::uint16_t bytes) {
    // Rounds up to whole paragraphs and adds one: 17 bytes cost 32 + 16 = 48.
    return (std::size_t{bytes} + paragraph - 1) / paragraph * paragraph + paragraph;
}

void* MemoryPool::allocate(std::uint16_t bytes) {
    if (bytes == 0) return nullptr;
    const std::size_t cost = costOf(bytes);
    if (cost > bytesFree()) return nullptr;
    void* block = std::malloc(bytes);
    if (block == nullptr) return nullptr;
    blocks_.emplace(block, cost);
    usedBytes_ += cost;
    return block;
}

bool MemoryPool::release(void* block) {
    // Looked up by address, so a second release of the same block returns false.
    const auto found = blocks_.find(block);
    if (found == blocks_.end()) return false;
    usedBytes_ -= found->second;
    blocks_.erase(found);
    std::free(block);
    return true;
}

void MemoryPool::releaseAll() {
    for (const auto& [block, cost] : blocks_) std::free(block);
    blocks_.clear();
    usedBytes_ = 0;
}

}  // namespace pc
