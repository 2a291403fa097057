// /admin: the sign-in with the token printed at the first start, the
// progress page, the results as a zip, and a new token.
#include <gtest/gtest.h>
#include <zip.h>

#include <set>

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
    for (const char* name :
         {"trials.csv", "unfinished_attempts.csv", "P01/", "P01/order.json", "P01/R0000001.TRJ", "P01/R0000001.json",
          "P01/R0000001.png", "P01/R0000002.TRJ", "P01/R0000002.json", "P01/R0000002.png"}) {
        EXPECT_TRUE(entries.contains(name)) << name;
    }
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
        EXPECT_TRUE(entries.contains(name)) << name;
    }
    for (const char* name : {"CON/", "nul.txt/", "Com1/"}) EXPECT_FALSE(entries.contains(name)) << name;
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
