// The served files in the coding each request's Accept-Encoding takes best:
// brotli or gzip when it saves, the file as it is otherwise, each with its
// own tag, ranges of what is sent, and Vary on every answer of a file that
// has a compressed copy.
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "serve_harness.h"

namespace serve_test {
namespace {

std::string gunzipped(const std::string& bytes) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out(1 << 22, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

std::string unbrotlied(const std::string& bytes) {
    std::string out(1 << 22, '\0');
    std::size_t size = out.size();
    EXPECT_EQ(BrotliDecoderDecompress(bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())),
              BROTLI_DECODER_RESULT_SUCCESS);
    out.resize(size);
    return out;
}

// An answer as it came on the wire, which the harness's client would
// decode itself: the status, the headers by lower-case name, the body.
struct WireAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? "" : found->second;
    }
};

WireAnswer fetch(const RunningServer& server, const std::string& path,
                 const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) request.append(name).append(": ").append(value).append("\r\n");
    const std::string raw = server.raw(request.append("\r\n"));
    WireAnswer answer;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos || raw.size() < 12) return answer;
    answer.status = std::stoi(raw.substr(9, 3));
    std::size_t at = raw.find("\r\n") + 2;
    while (at < headEnd) {
        const std::size_t end = raw.find("\r\n", at);
        const std::string line = raw.substr(at, end - at);
        std::string name = line.substr(0, line.find(':'));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        answer.headers[name] = line.substr(line.find(':') + 2);
        at = end + 2;
    }
    answer.body = raw.substr(headEnd + 4);
    return answer;
}

std::string decoded(const WireAnswer& answer) {
    const std::string coding = answer.header("content-encoding");
    if (coding == "gzip") return gunzipped(answer.body);
    if (coding == "br") return unbrotlied(answer.body);
    return answer.body;
}

std::string tagOf(const std::string& bytes) { return "\"" + sha256Hex(Bytes(bytes.begin(), bytes.end())) + "\""; }

// A study whose web build has a script that compresses well, as a page's do.
const std::string& compressibleScript() {
    static const std::string script = [] {
        std::string text;
        for (int line = 0; line < 2000; ++line)
            text += "export const value" + std::to_string(line) + " = " + std::to_string(line * 7) + ";\n";
        return text;
    }();
    return script;
}

struct CompressibleStudy : OnlineStudy {
    CompressibleStudy() { folder.writeFile("web/values.js", compressibleScript()); }
};

struct CodingCase {
    const char* acceptEncoding;
    const char* coding;  // empty: the file as it is
};

TEST(CompressedFiles, EachRequestGetsTheCodingItTakesBest) {
    const std::vector<CodingCase> cases = {
        {"", ""},
        {"gzip", "gzip"},
        {"br", "br"},
        {"gzip, deflate, br, zstd", "br"},
        {"BR;Q=1", "br"},
        {"br;q=0.5, gzip", "gzip"},
        {"gzip;q=0.8, br;q=0.9", "br"},
        {"*", "br"},
        {"*;q=0.5, br;q=0", "gzip"},
        {"gzip;q=0, br;q=0", ""},
        {"identity", ""},
        {"gzip;q=0.5, identity", ""},
        {"deflate, zstd", ""},
        {"br;q=2, gzip;q=x", ""},
    };
    const CompressibleStudy study;
    const std::string& page = compressibleScript();
    const RunningServer server(study);
    const std::string identityTag = fetch(server, "/values.js", {}).header("etag");
    for (const CodingCase& item : cases) {
        SCOPED_TRACE(std::string("Accept-Encoding: ") + item.acceptEncoding);
        const WireAnswer answer = fetch(server, "/values.js", {{"Accept-Encoding", item.acceptEncoding}});
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("content-encoding"), item.coding);
        EXPECT_EQ(answer.header("vary"), "Accept-Encoding");
        EXPECT_TRUE(decoded(answer) == page) << "the script decoded";
        EXPECT_EQ(answer.header("etag"), tagOf(answer.body));
        EXPECT_EQ(answer.header("x-decoded-content-length"),
                  std::string(item.coding).empty() ? "" : std::to_string(page.size()));
        EXPECT_EQ(fetch(server, "/values.js",
                        {{"Accept-Encoding", item.acceptEncoding}, {"If-None-Match", answer.header("etag")}})
                      .status,
                  304);
        if (!std::string(item.coding).empty()) {
            EXPECT_LT(answer.body.size(), page.size());
            EXPECT_NE(answer.header("etag"), identityTag);
            EXPECT_EQ(
                fetch(server, "/values.js", {{"Accept-Encoding", item.acceptEncoding}, {"If-None-Match", identityTag}})
                    .status,
                200)
                << "the tag of the file as it is does not stand for its compressed copy";
        }
    }
}

// A range is of the bytes sent: of the compressed copy when one is sent.
TEST(CompressedFiles, RangesAreOfWhatIsSent) {
    const CompressibleStudy study;
    const RunningServer server(study);
    for (const char* coding : {"br", "gzip", "identity"}) {
        SCOPED_TRACE(coding);
        const WireAnswer whole = fetch(server, "/values.js", {{"Accept-Encoding", coding}});
        const std::size_t size = whole.body.size();
        const WireAnswer part = fetch(server, "/values.js", {{"Accept-Encoding", coding}, {"Range", "bytes=10-19"}});
        ASSERT_EQ(part.status, 206);
        EXPECT_TRUE(part.body == whole.body.substr(10, 10));
        EXPECT_EQ(part.header("content-range"), "bytes 10-19/" + std::to_string(size));
        EXPECT_EQ(part.header("content-encoding"), whole.header("content-encoding"));
        const WireAnswer past = fetch(server, "/values.js",
                                      {{"Accept-Encoding", coding}, {"Range", "bytes=" + std::to_string(size) + "-"}});
        EXPECT_EQ(past.status, 416);
        EXPECT_EQ(past.header("content-range"), "bytes */" + std::to_string(size));
    }
}

// A file that compression would not make smaller is kept once, sent as it
// is, and its answers do not vary.
TEST(CompressedFiles, AFileThatDoesNotShrinkIsSentAsItIs) {
    OnlineStudy study;
    const RunningServer server(study);
    const WireAnswer answer = fetch(server, "/mosaic.wasm", {{"Accept-Encoding", "gzip, br"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("content-encoding"), "");
    EXPECT_EQ(answer.header("vary"), "");
    EXPECT_TRUE(answer.body == study.folder.readFile("web/mosaic.wasm"));
}

}  // namespace
}  // namespace serve_test
