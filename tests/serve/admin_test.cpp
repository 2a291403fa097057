// /admin: the sign-in with the token printed at the first start, the
// progress page, the results as a zip, and a new token.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "serve_harness.h"

namespace serve_test {
namespace {

std::string signIn(const RunningServer& server, const std::string& token, int expected) {
    const Answer answer = server.post("/admin/login", "token=" + token, {}, "application/x-www-form-urlencoded");
    EXPECT_EQ(answer.status, expected) << answer.body;
    const std::string cookie = answer.header("Set-Cookie");
    if (expected != 303) {
        EXPECT_TRUE(cookie.empty());
        return "";
    }
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    return cookie.substr(0, cookie.find(';'));
}

std::set<std::string> zipEntries(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    std::set<std::string> names;
    if (!archive) {
        zip_source_free(source);
        return names;
    }
    for (zip_int64_t k = 0; k < zip_get_num_entries(archive, 0); ++k) names.insert(zip_get_name(archive, k, 0));
    zip_close(archive);
    return names;
}

// Every file of the zip by its name, with its bytes; empty when the zip
// cannot be read whole.
std::map<std::string, std::string> zipFiles(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    std::map<std::string, std::string> files;
    if (!archive) {
        zip_source_free(source);
        return files;
    }
    for (zip_int64_t k = 0; k < zip_get_num_entries(archive, 0); ++k) {
        zip_stat_t stat;
        zip_stat_index(archive, k, 0, &stat);
        if (std::string(stat.name).ends_with("/")) continue;
        std::string content(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, k, 0);
        const bool read = file && zip_fread(file, content.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
        if (file) zip_fclose(file);
        if (!read) return {};
        files[stat.name] = content;
    }
    zip_close(archive);
    return files;
}

// The files of a folder tree by their path inside it.
std::map<std::string, std::string> treeFiles(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const Bytes bytes = testing_support::readBytes(entry.path());
        files[std::filesystem::relative(entry.path(), root).generic_string()] = std::string(bytes.begin(), bytes.end());
    }
    return files;
}

TEST(Admin, SignsInWithTheTokenAndShowsTheProgress) {
    OnlineStudy study("<b>&study.toml");
    const RunningServer server(study);
    ASSERT_EQ(server.adminToken().size(), 64u);
    const Answer form = server.get("/admin");
    EXPECT_EQ(form.status, 200);
    EXPECT_NE(form.body.find("action=\"/admin/login\""), std::string::npos);
    EXPECT_EQ(form.body.find("participants started"), std::string::npos);
    signIn(server, std::string(64, '0'), 403);
    signIn(server, "", 403);
    const std::string cookie = signIn(server, server.adminToken(), 303);

    const Session session = openSession(server, "P01");
    const Attempt attempt = startAttempt(server, session, 1);
    ASSERT_EQ(postResult(server, session, resultBody(session, attempt, trajectory(3))).status, 201);
    const Answer progress = server.get("/admin", {{"Cookie", cookie}});
    EXPECT_EQ(progress.status, 200);
    EXPECT_NE(progress.body.find("<th scope=\"row\">participants started</th><td>1</td>"), std::string::npos)
        << progress.body;
    EXPECT_NE(progress.body.find("&lt;b&gt;&amp;study.toml"), std::string::npos);
    EXPECT_EQ(progress.body.find("<b>&"), std::string::npos);
    EXPECT_EQ(progress.body.find("<script"), std::string::npos);
    EXPECT_EQ(server.get("/admin", {{"Cookie", "mosaic_admin=" + std::string(64, 'f')}}).body.find("participants"),
              std::string::npos);
}

TEST(Admin, TheZipHoldsTheResultsTree) {
    OnlineStudy study;
    const RunningServer server(study);
    const Session session = openSession(server, "P01");
    for (int position = 1; position <= 2; ++position) {
        const Attempt attempt = startAttempt(server, session, position);
        ASSERT_EQ(postResult(server, session, resultBody(session, attempt, trajectory(4))).status, 201);
    }
    EXPECT_EQ(server.get("/admin/export.zip").status, 403);
    const std::string cookie = signIn(server, server.adminToken(), 303);
    const Answer zip = server.get("/admin/export.zip", {{"Cookie", cookie}});
    ASSERT_EQ(zip.status, 200);
    EXPECT_EQ(zip.header("Content-Type"), "application/zip");
    const std::set<std::string> entries = zipEntries(zip.body);
    // Everything under one top folder, so that it unpacks into a folder of its own.
    EXPECT_TRUE(entries.contains("results/"));
    for (const std::string& entry : entries) EXPECT_TRUE(entry.starts_with("results/")) << entry;
    for (const char* name :
         {"trials.csv", "unfinished_attempts.csv", "P01/", "P01/order.json", "P01/participant.json", "P01/R0000001.TRJ",
          "P01/R0000001.json", "P01/R0000001.png", "P01/R0000002.TRJ", "P01/R0000002.json", "P01/R0000002.png"}) {
        EXPECT_TRUE(entries.contains(std::string("results/") + name)) << name;
    }
}

// The zip is made while it is sent: file for file what the export command
// writes, and nothing left under TMPDIR once it is out.
TEST(Admin, TheZipHoldsWhatTheExportCommandWrites) {
    OnlineStudy study;
    const TempDir scratch;
    const RunningServer server(study, {}, {{"TMPDIR", scratch.path().string()}});
    for (const char* id : {"P01", "P02"}) {
        const Session session = openSession(server, id);
        for (int position = 1; position <= 2; ++position) {
            const Attempt attempt = startAttempt(server, session, position);
            ASSERT_EQ(postResult(server, session, resultBody(session, attempt, trajectory(3000 * position))).status,
                      201);
        }
    }
    const std::string cookie = signIn(server, server.adminToken(), 303);
    const Answer zip = server.get("/admin/export.zip", {{"Cookie", cookie}});
    ASSERT_EQ(zip.status, 200);
    EXPECT_EQ(zip.header("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    ASSERT_EQ(runServe(study.folder.path(), {"export", "--database", study.databaseUrl(), "out"}).exitCode, 0);
    std::map<std::string, std::string> written;
    for (auto& [name, bytes] : treeFiles(study.folder / "out")) written["results/" + name] = std::move(bytes);
    std::map<std::string, std::string> zipped = zipFiles(zip.body);
    ASSERT_EQ(zipped.size(), written.size());
    // The table's state names the file's own time of writing.
    written.erase("results/.trials.csv.state");
    zipped.erase("results/.trials.csv.state");
    EXPECT_EQ(zipped, written);
}

TEST(Admin, AnExportThatCannotStartIsRefusedBeforeAnyByte) {
    OnlineStudy study;
    const RunningServer server(study, {}, {{"TMPDIR", (study.folder / "no-such-folder").string()}});
    const std::string cookie = signIn(server, server.adminToken(), 303);
    const Answer zip = server.get("/admin/export.zip", {{"Cookie", cookie}});
    EXPECT_EQ(zip.status, 500);
    EXPECT_EQ(server.get("/admin", {{"Cookie", cookie}}).status, 200);
}

// An admin who stops reading ends the export: its scratch folder goes, and
// the server goes on.
TEST(Admin, AnExportTheClientLeavesIsCutOffAndCleanedUp) {
    OnlineStudy study;
    const TempDir scratch;
    const RunningServer server(study, {}, {{"TMPDIR", scratch.path().string()}});
    const Session session = openSession(server, "P01");
    for (int position = 1; position <= 2; ++position) {
        const Attempt attempt = startAttempt(server, session, position);
        ASSERT_EQ(postResult(server, session, resultBody(session, attempt, trajectory(200'000))).status, 201);
    }
    const std::string cookie = signIn(server, server.adminToken(), 303);
    const int small = 4096;
    const int client = connectFrom(server.port(), "127.0.0.1");
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string request = "GET /admin/export.zip HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n";
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    char head[512];
    const ssize_t got = ::recv(client, head, sizeof head, 0);
    ASSERT_GT(got, 0);
    EXPECT_TRUE(std::string(head, static_cast<std::size_t>(got)).starts_with("HTTP/1.1 200"));
    EXPECT_FALSE(std::filesystem::is_empty(scratch.path()));
    ::close(client);
    for (int k = 0; k < 300 && !std::filesystem::is_empty(scratch.path()); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    EXPECT_EQ(server.get("/admin", {{"Cookie", cookie}}).status, 200);
}

TEST(Admin, ANewTokenReplacesTheOld) {
    OnlineStudy study;
    const RunningServer server(study);
    const testing_support::RunResult made =
        runServe(study.folder.path(), {"admin-token", "--database", study.databaseUrl()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string token = made.out.substr(made.out.rfind(' ') + 1, 64);
    EXPECT_NE(token, server.adminToken());
    signIn(server, server.adminToken(), 403);
    signIn(server, token, 303);
}

TEST(Admin, ANewTokenEndsTheSignInsOfTheOld) {
    OnlineStudy study;
    const RunningServer server(study);
    const std::string cookie = signIn(server, server.adminToken(), 303);
    ASSERT_EQ(server.get("/admin/export.zip", {{"Cookie", cookie}}).status, 200);
    ASSERT_EQ(runServe(study.folder.path(), {"admin-token", "--database", study.databaseUrl()}).exitCode, 0);
    EXPECT_EQ(server.get("/admin/export.zip", {{"Cookie", cookie}}).status, 403);
    EXPECT_EQ(server.get("/admin", {{"Cookie", cookie}}).body.find("participants"), std::string::npos);
}

TEST(Admin, SigningOutEndsTheSignIn) {
    OnlineStudy study;
    const RunningServer server(study);
    const std::string cookie = signIn(server, server.adminToken(), 303);
    const std::string other = signIn(server, server.adminToken(), 303);
    EXPECT_NE(server.get("/admin", {{"Cookie", cookie}}).body.find("action=\"/admin/logout\""), std::string::npos);
    const Answer out = server.post("/admin/logout", "", {{"Cookie", cookie}}, "application/x-www-form-urlencoded");
    EXPECT_EQ(out.status, 303);
    EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(server.get("/admin/export.zip", {{"Cookie", cookie}}).status, 403);
    EXPECT_EQ(server.get("/admin/export.zip", {{"Cookie", other}}).status, 200);
}

TEST(Admin, TheZipsFoldersUnpackOnWindows) {
    OnlineStudy study;
    const RunningServer server(study);
    for (const char* id : {"CON", "nul.txt", "Com1", "P01"}) {
        const Session session = openSession(server, id);
        const Attempt attempt = startAttempt(server, session, 1);
        ASSERT_EQ(postResult(server, session, resultBody(session, attempt, trajectory(2))).status, 201);
    }
    const std::string cookie = signIn(server, server.adminToken(), 303);
    const std::set<std::string> entries = zipEntries(server.get("/admin/export.zip", {{"Cookie", cookie}}).body);
    for (const char* name : {"CON~/", "nul.txt~/", "Com1~/", "P01/", "CON~/R0000001.TRJ"}) {
        EXPECT_TRUE(entries.contains(std::string("results/") + name)) << name;
    }
    for (const char* name : {"CON/", "nul.txt/", "Com1/"}) {
        EXPECT_FALSE(entries.contains(std::string("results/") + name)) << name;
    }
}

TEST(Admin, TheTokenIsPrintedOnlyAtTheFirstStart) {
    OnlineStudy study;
    std::string token;
    {
        const RunningServer first(study);
        token = first.adminToken();
    }
    EXPECT_EQ(token.size(), 64u);
    const RunningServer again(study);
    EXPECT_TRUE(again.adminToken().empty());
    // Only its salted hash is kept.
    for (const auto& entry : std::filesystem::directory_iterator(study.folder.path())) {
        if (entry.path().filename().string().starts_with("study.results.sqlite")) {
            EXPECT_EQ(study.folder.readFile(entry.path().filename().string()).find(token), std::string::npos);
        }
    }
    signIn(again, token, 303);
}

}  // namespace
}  // namespace serve_test
