// Text for HTML pages: markup characters escaped, bytes as base64 (the
// RFC 4648 test vectors).
#include "common/html_text.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlText, EscapesEveryCharacterThatCouldEndTextOrAnAttribute) {
    EXPECT_EQ(tool::htmlEscaped("<script>a & 'b' \"c\"</script>"),
              "&lt;script&gt;a &amp; &#39;b&#39; &quot;c&quot;&lt;/script&gt;");
    EXPECT_EQ(tool::htmlEscaped("plain — ünïcode"), "plain — ünïcode");
    EXPECT_EQ(tool::htmlEscaped(""), "");
}

TEST(HtmlText, EncodesBase64AsRfc4648Does) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        const std::string bytes = c.bytes;
        EXPECT_EQ(tool::base64Encoded({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}), c.text)
            << c.bytes;
    }
    const std::uint8_t high[] = {0xff, 0xfe, 0xfd};
    EXPECT_EQ(tool::base64Encoded(high), "//79");
}

}  // namespace
