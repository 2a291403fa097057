// Conventional memory: each block costs whole paragraphs plus its control block.
#include "emulated_pc/devices/memory_pool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MemoryPool, BlocksCostParagraphsPlusTheControlBlock) {
    // The size rounds up to a multiple of 16 and 16 more are added: 17 becomes 32 + 16 = 48. The
    // largest 16-bit size costs 65552, so a cost needs a wider type than a size.
    const std::pair<std::uint16_t, std::size_t> cases[] = {{1, 32}, {16, 32}, {17, 48}, {64000, 64016}, {65535, 65552}};
    for (const auto& [bytes, cost] : cases) EXPECT_EQ(pc::MemoryPool::costOf(bytes), cost) << bytes;
}

TEST(MemoryPool, AllocationsFailOnceTheLimitIsReached) {
    // Two blocks of 64016 leave 31 bytes, one short of the least possible cost.
    pc::MemoryPool pool(64016 * 2 + 31);
    void* first = pool.allocate(64000);
    void* second = pool.allocate(64000);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::memset(first, 1, 64000);
    EXPECT_EQ(pool.bytesFree(), 31u);
    EXPECT_EQ(pool.allocate(1), nullptr) << "one byte costs 32";
    EXPECT_TRUE(pool.release(first));
    EXPECT_NE(pool.allocate(64000), nullptr);
    EXPECT_EQ(pool.allocate(0), nullptr);
}

TEST(MemoryPool, ReleaseGivesTheBlockBackOnlyOnce) {
    pc::MemoryPool pool(1000);
    void* block = pool.allocate(100);
    ASSERT_NE(block, nullptr);
    // 100 rounds up to 112, plus 16 makes 128.
    EXPECT_EQ(pool.bytesFree(), 1000u - 128u);
    EXPECT_TRUE(pool.release(block));
    // An address the pool never handed out is refused and leaves the count alone.
    int local = 0;
    EXPECT_FALSE(pool.release(&local));
    EXPECT_EQ(pool.bytesFree(), 1000u);
}

}  // namespace
