// Requests an attacker sends to the HTTP layer itself, straight to
// mosaic-serve and through Caddy in front of it: framing a proxy and the
// server could read two ways, byte ranges that would multiply a file, and
// connections that are slow or idle on purpose. None may reach the server
// as a request of its own, make an answer longer than its file, or keep a
// participant waiting.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

#include "serve/store/result_store.h"
#include "serve_harness.h"

namespace serve_test {
namespace {

// A request that opens a session for participant SMUGGLEDnn, hidden in an
// attack: if it runs, the participant is in the store.
std::string smuggledRequest(int number) {
    const std::string body = "{\"participant\": \"SMUGGLED" + std::to_string(10 + number) + "\"}\n";
    return "POST /api/session HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string filled(std::string text, int number = 0) {
    const std::string smuggled = smuggledRequest(number);
    const auto put = [&text](const std::string& mark, const std::string& value) {
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    };
    put("{N}", std::to_string(smuggled.size()));
    put("{S}", smuggled);
    put("{LONG}", std::string(20 * 1024, 'a'));
    return text;
}

struct Attack {
    const char* name;
    const char* bytes;  // {S}: the hidden request, {N}: its length, {LONG}: 20 KiB of letters
    int status;         // the server's own answer, straight
};

const Attack framingAttacks[] = {
    {"TwoContentLengths",
     "POST /api/session HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: {N}\r\n\r\n{}{S}", 400},
    {"LengthWithLetters", "POST /api/session HTTP/1.1\r\nHost: x\r\nContent-Length: 2abc\r\n\r\n{}{S}", 400},
    {"LengthWithPlus", "POST /api/session HTTP/1.1\r\nHost: x\r\nContent-Length: +2\r\n\r\n{}{S}", 400},
    {"LengthList", "POST /api/session HTTP/1.1\r\nHost: x\r\nContent-Length: 2, 2\r\n\r\n{}{S}", 400},
    {"ChunkedWithLength",
     "POST /api/session HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n{S}",
     400},
    {"ChunkSizeWith0x",
     "POST /api/session HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0x2\r\n{}\r\n0\r\n\r\n{S}", 400},
    {"ChunkWithoutItsCrlf",
     "POST /api/session HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}XX0\r\n\r\n{S}", 400},
    {"CodingOtherThanChunked",
     "POST /api/session HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n{S}", 400},
    {"NoHost", "POST /api/session HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}{S}", 400},
    {"TwoHosts", "POST /api/session HTTP/1.1\r\nHost: x\r\nHost: y\r\nContent-Length: 2\r\n\r\n{}{S}", 400},
    {"LongTargetWithBody", "POST /{LONG} HTTP/1.1\r\nHost: x\r\nContent-Length: {N}\r\n\r\n{S}", 431},
    {"LongHeaderWithBody", "POST /api/session HTTP/1.1\r\nHost: x\r\nX-Fill: {LONG}\r\nContent-Length: {N}\r\n\r\n{S}",
     431},
    {"UnknownMethodWithBody", "BREW /api/session HTTP/1.1\r\nHost: x\r\nContent-Length: {N}\r\n\r\n{S}", 404},
    {"UnknownVersionWithBody", "POST /api/session HTTP/3.1\r\nHost: x\r\nContent-Length: {N}\r\n\r\n{S}", 400},
    {"HttpTwoWithBody", "POST /api/session HTTP/2.0\r\nHost: x\r\nContent-Length: {N}\r\n\r\n{S}", 400},
    {"GetWithBody", "GET /api/status HTTP/1.1\r\nHost: x\r\nContent-Length: {N}\r\n\r\n{S}", 413},
    {"BodyOverTheRoutesLimit", "POST /api/heartbeat HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n{S}", 413},
    {"ErrorAnswerThenPipelined", "POST /api/heartbeat HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}{S}", 401},
};

int statusLines(const std::string& answer) {
    int count = 0;
    for (std::size_t at = 0; (at = answer.find("HTTP/1.1 ", at)) != std::string::npos; at += 9) ++count;
    return count;
}

std::int64_t participantsStarted(const OnlineStudy& study) {
    return serve::openResultStore(study.databaseUrl())->progress(0).participantsStarted;
}

TEST(TransportAttacks, FramingInDoubtIsAnsweredOnceAndClosed) {
    OnlineStudy study;
    const RunningServer server(study);
    for (const Attack& attack : framingAttacks) {
        SCOPED_TRACE(attack.name);
        const std::string answer = server.raw(filled(attack.bytes));
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(attack.status))) << answer.substr(0, 200);
        EXPECT_EQ(statusLines(answer), 1) << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    }
    EXPECT_EQ(participantsStarted(study), 0);
}

// Through the proxy a request the proxy reads as its own may run; one hidden
// in another's body never does, which shows as a participant made whose
// session no answer relayed to the attacker names.
TEST(TransportAttacks, FramingInDoubtSmugglesNothingThroughCaddy) {
    OnlineStudy study;
    const RunningServer server(study, {"--proxy", "127.0.0.1"});
    const CaddyFront caddy(server);
    int relayed = 0;
    for (int number = 0; number < static_cast<int>(std::size(framingAttacks)); ++number) {
        SCOPED_TRACE(framingAttacks[number].name);
        const std::string answer = caddy.raw(filled(framingAttacks[number].bytes, number));
        if (answer.find("\"participant\":\"SMUGGLED" + std::to_string(10 + number)) != std::string::npos) ++relayed;
    }
    const std::string after = caddy.raw("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(after.starts_with("HTTP/1.1 200")) << after.substr(0, 200);
    EXPECT_EQ(participantsStarted(study), relayed);
}

struct RangeCase {
    const char* name;
    std::string range;
    int status;
    std::string body;  // of the 8-byte mosaic.wasm
};

std::vector<RangeCase> rangeCases() {
    const std::string file("\0asm\1\0\0\0", 8);
    std::string many = "bytes=0-";
    for (int k = 0; k < 2700; ++k) many += ",0-";
    return {{"ManyRangesGetTheWholeFile", many, 200, file},
            {"OneRange", "bytes=2-5", 206, file.substr(2, 4)},
            {"LastBytes", "bytes=-3", 206, file.substr(5)},
            {"OpenEnded", "bytes=6-", 206, file.substr(6)},
            {"NoNumbers", "bytes=-", 416, ""},
            {"PastTheEnd", "bytes=9-", 416, ""},
            {"BackwardRange", "bytes=5-2", 416, ""},
            {"OtherUnitIgnored", "items=0-5", 200, file}};
}

using Exchange = std::function<std::string(const std::string&)>;

void expectRanges(const Exchange& exchange) {
    for (const RangeCase& range : rangeCases()) {
        SCOPED_TRACE(range.name);
        const std::string answer =
            exchange("GET /mosaic.wasm HTTP/1.1\r\nHost: x\r\nRange: " + range.range + "\r\nConnection: close\r\n\r\n");
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(range.status))) << answer.substr(0, 200);
        const std::size_t bodyAt = answer.find("\r\n\r\n") + 4;
        if (range.status != 416) {
            EXPECT_EQ(answer.substr(bodyAt), range.body);
        }
    }
}

TEST(TransportAttacks, AnAnswerIsNeverLongerThanItsFile) {
    OnlineStudy study;
    const RunningServer server(study, {"--proxy", "127.0.0.1"});
    expectRanges([&](const std::string& request) { return server.raw(request); });
    const CaddyFront caddy(server);
    expectRanges([&](const std::string& request) { return caddy.raw(request); });
}

TEST(TransportAttacks, TheServersOwnHeadersReachTheBrowserThroughCaddy) {
    OnlineStudy study;
    const RunningServer server(study, {"--proxy", "127.0.0.1"});
    const CaddyFront caddy(server);
    const std::string answer = caddy.raw("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    for (const char* header : {"X-Frame-Options: DENY", "Permissions-Policy: camera=()",
                               "Content-Security-Policy: ", "Strict-Transport-Security: max-age="}) {
        EXPECT_NE(answer.find(header), std::string::npos) << header;
    }
}

enum class Hold { idle, slowHeaders, slowBody };

// Connections held open from 127.0.0.2: each sends the start of a request
// (or nothing) and then waits.
std::vector<int> holdConnections(int port, int count, Hold hold) {
    const std::string start = hold == Hold::slowHeaders ? "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: a"
                              : hold == Hold::slowBody
                                  ? "POST /api/results HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n{\"a"
                                  : "";
    std::vector<int> sockets;
    for (int k = 0; k < count; ++k) {
        const int socket = connectFrom(port, "127.0.0.2");
        if (socket < 0) continue;
        if (!start.empty()) ::send(socket, start.data(), start.size(), MSG_NOSIGNAL);
        sockets.push_back(socket);
    }
    return sockets;
}

// How long a participant from 127.0.0.1 waits for a new session.
std::chrono::milliseconds participantWait(const Exchange& exchange) {
    const auto start = std::chrono::steady_clock::now();
    const std::string body = R"({"participant": "P01", "parameters": {}})";
    const std::string answer =
        exchange("POST /api/session HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 200);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// How many of the sockets the far side has closed, or answered, within a moment.
int refusedOf(const std::vector<int>& sockets) {
    int refused = 0;
    for (const int socket : sockets) {
        char byte = 0;
        if (::recv(socket, &byte, 1, MSG_DONTWAIT) >= 0) ++refused;
    }
    return refused;
}

class HeldConnections : public ::testing::TestWithParam<std::tuple<int, Hold, bool>> {};

// The server takes 64 connections in all, so that through Caddy (which
// holds idle and slow-header connections itself but passes slow bodies on,
// each on a connection of its own from the proxy's address) the participant
// is answered only because the attacker behind it is held to 32: with the
// per-address limit above 64 the participant is refused.
TEST_P(HeldConnections, LeaveAParticipantAnsweredWithinASecond) {
    const auto [count, hold, throughCaddy] = GetParam();
    OnlineStudy study;
    const RunningServer server(study, {"--proxy", "127.0.0.1", "--connections", "64"});
    const std::unique_ptr<CaddyFront> caddy = throughCaddy ? std::make_unique<CaddyFront>(server) : nullptr;
    const std::vector<int> sockets = holdConnections(caddy ? caddy->port() : server.port(), count, hold);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Exchange participant = [&](const std::string& request) {
        return caddy ? caddy->raw(request) : server.raw(request);
    };
    EXPECT_LT(participantWait(participant), std::chrono::milliseconds(1000));
    // Straight, one address keeps 32 connections; the others are refused at once.
    if (!caddy) {
        EXPECT_GE(refusedOf(sockets), count - 32);
    }
    for (const int socket : sockets) ::close(socket);
}

std::string heldName(const ::testing::TestParamInfo<std::tuple<int, Hold, bool>>& info) {
    static const char* const holds[] = {"Idle", "SlowHeaders", "SlowBody"};
    return std::to_string(std::get<0>(info.param)) + holds[static_cast<int>(std::get<1>(info.param))] +
           (std::get<2>(info.param) ? "ThroughCaddy" : "Straight");
}

INSTANTIATE_TEST_SUITE_P(TransportAttacks, HeldConnections,
                         ::testing::Combine(::testing::Values(65, 500),
                                            ::testing::Values(Hold::idle, Hold::slowHeaders, Hold::slowBody),
                                            ::testing::Bool()),
                         heldName);

std::string forwardedGet(const std::string& forwardedFor, const std::string& connection = "close") {
    return "GET / HTTP/1.1\r\nHost: x\r\n" +
           (forwardedFor.empty() ? std::string() : "X-Forwarded-For: " + forwardedFor + "\r\n") +
           "Connection: " + connection + "\r\n\r\n";
}

// From the proxy's address, each request holds a slot of the client named
// last in X-Forwarded-For until it is answered; what a client put before
// that entry changes nothing.
TEST(TransportAttacks, RequestsThroughTheProxyCountForTheClientItNames) {
    OnlineStudy study;
    const RunningServer server(study, {"--proxy", "127.0.0.1", "--connections-per-address", "4"});
    std::vector<int> held;
    for (int k = 0; k < 4; ++k) {
        held.push_back(connectFrom(server.port(), "127.0.0.1"));
        const std::string start =
            "POST /api/results HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.9\r\nContent-Length: 1000\r\n\r\n{";
        ::send(held.back(), start.data(), start.size(), MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const struct {
        const char* forwardedFor;
        const char* status;
    } cases[] = {
        {"10.0.0.9", "HTTP/1.1 503"},
        {"1.2.3.4, 10.0.0.9", "HTTP/1.1 503"},
        {" 10.0.0.9 ", "HTTP/1.1 503"},
        {"::ffff:10.0.0.9", "HTTP/1.1 503"},
        {"10.0.0.9, 10.0.0.7", "HTTP/1.1 200"},
        {"10.0.0.7", "HTTP/1.1 200"},
        {"", "HTTP/1.1 200"},
        {"not an address", "HTTP/1.1 200"},
    };
    for (const auto& [forwardedFor, status] : cases) {
        EXPECT_TRUE(server.raw(forwardedGet(forwardedFor)).starts_with(status)) << forwardedFor;
    }
    // A kept-alive connection of the proxy gives the slot back after each answer.
    std::string pipelined;
    for (int k = 0; k < 9; ++k) pipelined += forwardedGet("10.0.0.7", "keep-alive");
    pipelined += forwardedGet("10.0.0.7");
    const std::string answers = server.raw(pipelined);
    std::size_t answered = 0;
    for (std::size_t at = 0; (at = answers.find("HTTP/1.1 200", at)) != std::string::npos; ++at) ++answered;
    EXPECT_EQ(answered, 10U);
    for (const int socket : held) ::close(socket);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(server.raw(forwardedGet("10.0.0.9")).starts_with("HTTP/1.1 200"));
}

TEST(TransportAttacks, ABodyBelowTheMinimumRateIsCutOff) {
    OnlineStudy study;
    const RunningServer server(study, {"--connection-deadlines-ms", "300"});
    const int socket = connectFrom(server.port(), "127.0.0.1");
    const std::string head = "POST /api/session HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
    ::send(socket, head.data(), head.size(), MSG_NOSIGNAL);
    bool cut = false;
    for (int k = 0; k < 40 && !cut; ++k) {
        cut = ::send(socket, "a", 1, MSG_NOSIGNAL) != 1;
        char byte = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const ssize_t got = ::recv(socket, &byte, 1, MSG_DONTWAIT);
        cut = cut || got == 0 || (got < 0 && errno != EAGAIN);
    }
    ::close(socket);
    EXPECT_TRUE(cut);
    EXPECT_EQ(participantsStarted(study), 0);
}

}  // namespace
}  // namespace serve_test
