// The worst request of each kind, several at once, against a server whose
// address space is held to what it had at start and a stated margin: each
// is answered (or refused) and the server lives on, so that none of them
// makes memory grow with the request. The peak resident size after each
// kind is printed for the record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "serve_harness.h"

namespace serve_test {
namespace {

constexpr std::size_t bigFileBytes = 64 * 1024 * 1024;
constexpr rlim_t margin = 192 * 1024 * 1024;  // over the address space at start

// A field of /proc/PID/status in bytes.
std::size_t statusBytes(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// count copies of the exchange at once; the statuses in order.
std::vector<int> atOnce(int count, const std::function<int()>& exchange) {
    std::vector<std::future<int>> running;
    running.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) running.push_back(std::async(std::launch::async, exchange));
    std::vector<int> statuses;
    statuses.reserve(running.size());
    for (auto& one : running) statuses.push_back(one.get());
    return statuses;
}

class MemoryBound : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
        study_.folder.writeFile("web/big.wasm", std::string(bigFileBytes, 'w'));
        server_ = std::make_unique<RunningServer>(study_);
        // Requests at once first, so that the threads' malloc arenas are
        // made before the size is taken.
        atOnce(16, [&] { return server_->post("/api/session", R"({"parameters": {}})").status; });
        const rlimit limit{statusBytes(server_->pid(), "VmSize") + margin,
                           statusBytes(server_->pid(), "VmSize") + margin};
        ASSERT_EQ(::prlimit(server_->pid(), RLIMIT_AS, &limit, nullptr), 0);
    }

    void TearDown() override {
        if (!server_) return;
        std::cout << "peak resident " << statusBytes(server_->pid(), "VmHWM") / (1024 * 1024) << " MiB after "
                  << ::testing::UnitTest::GetInstance()->current_test_info()->name() << '\n';
        EXPECT_EQ(study_.folder.readFile("server-errors.txt"), "");
        EXPECT_EQ(server_->get("/study.js").status, 200) << "the server ended";
    }

    OnlineStudy study_;
    std::unique_ptr<RunningServer> server_;
};

TEST_F(MemoryBound, EightDownloadsOfABigFileShareItsOneCopy) {
    for (const int status : atOnce(8, [&] {
             const Answer answer = server_->get("/big.wasm");
             return answer.body.size() == bigFileBytes ? answer.status : -1;
         })) {
        EXPECT_EQ(status, 200);
    }
}

TEST_F(MemoryBound, ManyRangesOfABigFileGetItOnce) {
    std::string many = "bytes=0-";
    for (int k = 0; k < 2700; ++k) many += ",0-";
    for (const int status : atOnce(4, [&] {
             const Answer answer = server_->get("/big.wasm", {{"Range", many}});
             return answer.body.size() == bigFileBytes ? answer.status : -1;
         })) {
        EXPECT_EQ(status, 200);
    }
}

TEST_F(MemoryBound, BracketsToTheSessionRouteAreRefusedUnread) {
    const std::string brackets(4'260'000, '[');
    for (const int status : atOnce(8, [&] { return server_->post("/api/session", brackets).status; })) {
        EXPECT_TRUE(status == 413 || status == 0) << status;  // 0: closed while the body was still sent
    }
}

TEST_F(MemoryBound, DeepResultsAreRefusedAtTheDepthLimit) {
    const Session session = openSession(*server_, "P01");
    httplib::Headers headers = session.bearer();
    headers.emplace("Idempotency-Key", newResultId());
    const std::string deep = std::string(2'000'000, '[') + std::string(2'000'000, ']');
    for (const int status : atOnce(8, [&] { return server_->post("/api/results", deep, headers).status; })) {
        EXPECT_EQ(status, 422);
    }
}

TEST_F(MemoryBound, TheExportOfLargeResultsIsSentFromDisk) {
    const Session session = openSession(*server_, "P01");
    for (int position = 1; position <= 2; ++position) {
        const Attempt attempt = startAttempt(*server_, session, position);
        ASSERT_EQ(postResult(*server_, session, resultBody(session, attempt, trajectory(200'000))).status, 201);
    }
    const Answer signedIn =
        server_->post("/admin/login", "token=" + server_->adminToken(), {}, "application/x-www-form-urlencoded");
    const std::string cookie = signedIn.header("Set-Cookie").substr(0, signedIn.header("Set-Cookie").find(';'));
    for (const int status : atOnce(4, [&] { return server_->get("/admin/export.zip", {{"Cookie", cookie}}).status; })) {
        EXPECT_EQ(status, 200);
    }
}

}  // namespace
}  // namespace serve_test
