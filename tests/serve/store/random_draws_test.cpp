#include "serve/store/random_draws.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

// Each draw in its form, and a hundred of each all different: a draw that
// repeated or lost its randomness would show here.
TEST(RandomDraws, HaveTheirFormAndNeverRepeat) {
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::regex base32("[A-Z2-7]{10}");
    const std::regex hex("[0-9a-f]{64}");
    std::set<std::string> uuids, codes, tokens;
    for (int k = 0; k < 100; ++k) {
        const std::string drawnUuid = serve::randomUuid();
        const std::string drawnCode = serve::randomBase32(10);
        const std::string drawnToken = serve::randomHex(32);
        EXPECT_TRUE(std::regex_match(drawnUuid, uuid)) << drawnUuid;
        EXPECT_TRUE(std::regex_match(drawnCode, base32)) << drawnCode;
        EXPECT_TRUE(std::regex_match(drawnToken, hex)) << drawnToken;
        uuids.insert(drawnUuid);
        codes.insert(drawnCode);
        tokens.insert(drawnToken);
    }
    EXPECT_EQ(uuids.size(), 100U);
    EXPECT_EQ(codes.size(), 100U);
    EXPECT_EQ(tokens.size(), 100U);
    EXPECT_EQ(serve::randomBytes(16).size(), 16U);
}

}  // namespace
