// mosaic-serve run: what it refuses to start on, and the files it serves.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "serve_harness.h"

namespace serve_test {
namespace {

// One reason not to start. arrange spoils a valid study or its arguments and is null for the case
// of the port in use; message is a part of the expected error output. The name also becomes part
// of the test's name.
struct Refusal {
    const char* name;
    void (*arrange)(OnlineStudy& study, std::vector<std::string>& arguments);
    const char* message;
};

// A socket of the test's own that holds a port of 127.0.0.1.
class HeldPort {
public:
    // The address is zeroed, so its port is 0 and the system picks a free one. Listening on it
    // makes the server's own attempt to listen there fail.
    HeldPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket_, 1) != 0) {
            throw std::runtime_error("no port to hold");
        }
        // Only the system knows which port it picked. getsockname writes it into address in
        // network byte order, hence ntohs.
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closing gives the port back, so the object has to outlive the server run that should find
    // the port taken.
    ~HeldPort() { ::close(socket_); }
    int port() const { return port_; }

private:
    int socket_;
    int port_ = 0;
};

// Messages are given only as far as they are the same on each run; the web folder's path and the
// held port vary. MOON is reported as trial 3 because writeStudy() puts two trials before the
// tables it is given. The lambdas capture nothing, which lets them convert to the plain function
// pointer in Refusal.
const Refusal refusals[] = {
    {"StudyCheckRefuses",
     [](OnlineStudy& study, std::vector<std::string>&) { study.writeStudy("", "\n[[trial]]\ndata_set = \"MOON\"\n"); },
     "trial 3: data set \"MOON\": there is no data set of that name"},
    {"StudyFileMistake", [](OnlineStudy& study, std::vector<std::string>&) { study.writeStudy("colour = \"red\"\n"); },
     "study.toml:3:1: unknown key \"colour\""},
    {"MissingWebBuild",
     [](OnlineStudy& study, std::vector<std::string>&) { std::filesystem::remove(study.web() / "index.html"); },
     "no web build in"},
    {"PortInUse", nullptr, "cannot listen on 127.0.0.1:"},
    {"BadListenAddress", [](OnlineStudy&, std::vector<std::string>& arguments) { arguments.back() = "localhost"; },
     "--listen localhost: give HOST:PORT"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Without it, a failure would print the struct's raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class StartRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(StartRefusal, EndsWithOneLineAndServesNothing) {
    OnlineStudy study;
    HeldPort held;
    std::vector<std::string> arguments{"run",
                                       study.study().string(),
                                       "--create-database",
                                       "--web",
                                       study.web().string(),
                                       "--listen",
                                       "127.0.0.1:" + std::to_string(held.port())};
    if (GetParam().arrange) {
        arguments.back() = "127.0.0.1:0";
        GetParam().arrange(study, arguments);
    }
    const testing_support::RunResult run = runServe(study.folder.path(), arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("listening"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, StartRefusal, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal>& refusal) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique within the suite.
                             return std::string(refusal.param.name);
                         });

// Fetches one file of each kind, web build and data alike, and checks that the same headers come
// with all of them.
TEST(StaticFiles, EachWithItsTypeTagAndTheSecurityHeaders) {
    OnlineStudy study;
    const RunningServer server(study);
    const struct {
        const char* path;
        const char* type;
    } files[] = {
        {"/", "text/html; charset=utf-8"},
        {"/index.html", "text/html; charset=utf-8"},
        {"/study.js", "text/javascript; charset=utf-8"},
        {"/mosaic.wasm", "application/wasm"},
        {"/data/manifest.json", "application/json; charset=utf-8"},
        {"/data/EARTH/T1.dmp", "application/octet-stream"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        const Answer answer = server.get(file.path);
        // ASSERT ends the whole test at the first file not served, as its headers would mean
        // nothing.
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("Content-Type"), file.type);
        EXPECT_EQ(answer.header("Cache-Control"), "no-cache");
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(answer.header("Referrer-Policy"), "no-referrer");
        EXPECT_NE(answer.header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
        // The ETag is the SHA-256 of the body in double quotes, so it changes exactly when the
        // content does. Sent back in If-None-Match, it yields 304.
        const Bytes bytes(answer.body.begin(), answer.body.end());
        EXPECT_EQ(answer.header("ETag"), "\"" + sha256Hex(bytes) + "\"");
        EXPECT_EQ(server.get(file.path, {{"If-None-Match", answer.header("ETag")}}).status, 304);
    }
    EXPECT_EQ(server.get("/data/EARTH/T1.dmp").body, study.folder.readFile("sets/EARTH/T1.dmp"));
}

// The links are made before the server starts, so they are there when it looks through its
// folders. Both have names that would suit a web or data file, yet lead outside.
TEST(StaticFiles, NothingButTheListedFiles) {
    OnlineStudy study;
    study.folder.writeFile("secret.txt", "not for participants\n");
    std::filesystem::create_symlink(study.folder / "secret.txt", study.web() / "leak.js");
    std::filesystem::create_symlink(study.folder / "secret.txt", study.folder / "sets" / "EARTH" / "LEAK.DMP");
    const RunningServer server(study);
    for (const char* path :
         {"/data/", "/data", "/data/EARTH", "/data/EARTH/", "/web/", "/notes.txt", "/study.toml", "/secret.txt",
          "/data/%2e%2e/study.toml", "/%2e%2e/secret.txt", "/data/EARTH/%2e%2e/%2e%2e/secret.txt", "/leak.js",
          "/data/EARTH/LEAK.DMP", "//etc/passwd", "/etc/passwd", "/data//etc/passwd"}) {
        EXPECT_EQ(server.get(path).status, 404) << path;
    }
    // raw() sends the target exactly as written, so no client code can tidy the ../ away first.
    // Either 400 or 404 will do, but the file's text must not appear in any part of the answer.
    for (const char* target : {"/../secret.txt", "/data/../study.toml", "/data/EARTH/../../secret.txt"}) {
        const std::string answer = server.raw(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 404") || answer.starts_with("HTTP/1.1 400")) << target << answer;
        EXPECT_EQ(answer.find("not for participants"), std::string::npos) << target;
    }
}

// Takes the first entry of that name in any directory. When there is none it returns an empty
// string, which equals no hash, so the caller's comparison fails.
std::string manifestHashOf(const json& manifest, const std::string& file) {
    for (const json& directory : manifest.at("directories")) {
        for (const json& entry : directory.at("files")) {
            if (entry.at("name") == file) return entry.at("sha256");
        }
    }
    return "";
}

TEST(Manifest, HashesFollowTheDataFilesFromOneStartToTheNext) {
    OnlineStudy study;
    std::string before;
    {
        const RunningServer server(study);
        before = manifestHashOf(server.get("/data/manifest.json").parsed(), "T1.dmp");
    }
    const Bytes original = testing_support::readBytes(study.folder / "sets/EARTH/T1.dmp");
    EXPECT_EQ(before, sha256Hex(original));
    Bytes changed = original;
    // Flips every bit of the last byte, for example 0x00 to 0xFF. The content is sure to differ
    // while the size stays the same, so a check by size alone would miss it.
    changed.back() ^= 0xFF;
    testing_support::writeBytes(study.folder / "sets/EARTH/T1.dmp", changed);
    const RunningServer server(study);
    const json manifest = server.get("/data/manifest.json").parsed();
    // The manifest's hash and the file's ETag must both follow the change, or a page comparing
    // them would see a mismatch.
    EXPECT_EQ(manifestHashOf(manifest, "T1.dmp"), sha256Hex(changed));
    EXPECT_EQ(server.get("/data/EARTH/T1.dmp").header("ETag"), "\"" + sha256Hex(changed) + "\"");
}

}  // namespace
}  // namespace serve_test
