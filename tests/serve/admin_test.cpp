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

// Posts the token as form data and checks the status. Only a 303 may bring a cookie; with another
// expected status the result is an empty string, so a caller that needs the cookie has to expect
// 303.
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
    // Keeps the name=value pair and drops the attributes, since a Cookie header sends back the
    // pair alone: "a=b; HttpOnly" becomes "a=b".
    return cookie.substr(0, cookie.find(';'));
}

// Reads the archive straight from memory. The 0 passed to zip_source_buffer_create leaves the
// buffer with the caller, so bytes must stay alive until zip_close. An archive that does not open
// gives an empty set, and the caller's lookups then fail.
std::set<std::string> zipEntries(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    std::set<std::string> names;
    if (!archive) {
        // libzip takes over the source only when the open succeeds; after a failure it still has
        // to be freed here.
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

// The overview's figures by name.
std::map<std::string, json> figuresOf(const Answer& overview) {
    std::map<std::string, json> figures;
    const json parsed = overview.parsed();
    for (const json& figure : parsed.at("figures")) {
        figures[figure.at("name").get<std::string>()] = figure.at("value");
    }
    return figures;
}

// A sign-in as the admin's page holds it: the cookie and the action token
// the overview gives the signed-in page.
struct AdminPage {
    std::string cookie;
    std::string actionToken;
    httplib::Headers reading() const { return {{"Cookie", cookie}}; }
    httplib::Headers acting() const { return {{"Cookie", cookie}, {"X-Mosaic-Action-Token", actionToken}}; }
};

AdminPage openAdminPage(const RunningServer& server) {
    AdminPage page{signIn(server, server.adminToken(), 303), ""};
    const Answer overview = server.get("/admin/api/overview", page.reading());
    EXPECT_EQ(overview.status, 200) << overview.body;
    page.actionToken = overview.parsed().at("action_token");
    return page;
}

TEST(Admin, SignsInWithTheTokenAndShowsTheProgress) {
    OnlineStudy study("<b>&study.toml");
    const RunningServer server(study);
    ASSERT_EQ(server.adminToken().size(), 64u);
    const Answer form = server.get("/admin");
    EXPECT_EQ(form.status, 200);
    EXPECT_NE(form.body.find("action=\"/admin/login\""), std::string::npos);
    EXPECT_EQ(server.get("/admin/api/overview").status, 403);
    signIn(server, std::string(64, '0'), 403);
    signIn(server, "", 403);
    const std::string cookie = signIn(server, server.adminToken(), 303);
    EXPECT_NE(server.get("/admin", {{"Cookie", cookie}}).body.find("src=\"/admin/admin.js\""), std::string::npos);

    const Session session = openSession(server, "P01");
    const Attempt attempt = startAttempt(server, session, 1);
    ASSERT_EQ(postResult(server, session, resultBody(session, attempt, trajectory(3))).status, 201);
    const Answer overview = server.get("/admin/api/overview", {{"Cookie", cookie}});
    ASSERT_EQ(overview.status, 200);
    EXPECT_EQ(overview.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(figuresOf(overview).at("participants"), 1);
    // A name from outside is a JSON string, which the page sets as text.
    EXPECT_EQ(overview.parsed().at("study"), "<b>&study.toml");
    EXPECT_EQ(server.get("/admin/api/overview", {{"Cookie", "mosaic_admin=" + std::string(64, 'f')}}).status, 403);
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
    // The command runs as a second process on the same database while the server keeps running.
    // The sign-ins below therefore also show that the server takes up the change without a
    // restart.
    const testing_support::RunResult made =
        runServe(study.folder.path(), {"admin-token", "--database", study.databaseUrl()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The token is the 64 characters after the last space, which leaves out the line end behind
    // it.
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
    EXPECT_EQ(server.get("/admin/api/overview", {{"Cookie", cookie}}).status, 403);
    EXPECT_NE(server.get("/admin", {{"Cookie", cookie}}).body.find("action=\"/admin/login\""), std::string::npos);
}

TEST(Admin, SigningOutEndsTheSignIn) {
    OnlineStudy study;
    const RunningServer server(study);
    const AdminPage page = openAdminPage(server);
    const std::string other = signIn(server, server.adminToken(), 303);
    const Answer out = server.post("/admin/logout", "", page.acting(), "application/json");
    EXPECT_EQ(out.status, 303);
    EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(server.get("/admin/export.zip", page.reading()).status, 403);
    EXPECT_EQ(server.get("/admin/export.zip", {{"Cookie", other}}).status, 200);
}

// Each action is a POST from the signed-in page: with its action token, and
// from this server's origin where the browser says where it comes from.
TEST(Admin, AnActionNeedsTheSignInsTokenAndThisServersOrigin) {
    OnlineStudy study;
    const RunningServer server(study);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    struct Case {
        const char* name;
        bool cookie;
        std::string token;  // "good" for the page's own
        std::string origin;
        std::string fetchSite;
        int status;
    };
    const std::vector<Case> cases{
        {"no sign-in", false, "good", "", "", 403},
        {"no action token", true, "", "", "", 403},
        {"another sign-in's token", true, "other", "", "", 403},
        {"another site", true, "good", "http://elsewhere.test", "", 403},
        {"another site that names no origin", true, "good", "", "cross-site", 403},
        {"the origin null", true, "good", "null", "", 403},
        {"another port of this host", true, "good", "http://127.0.0.1:1", "", 403},
        {"this server's page", true, "good", "http://" + host, "same-origin", 303},
        {"a client that names no origin", true, "good", "", "", 303},
    };
    const AdminPage other = openAdminPage(server);
    for (const Case& given : cases) {
        const AdminPage page = openAdminPage(server);
        httplib::Headers headers;
        if (given.cookie) headers.emplace("Cookie", page.cookie);
        if (given.token == "good") headers.emplace("X-Mosaic-Action-Token", page.actionToken);
        if (given.token == "other") headers.emplace("X-Mosaic-Action-Token", other.actionToken);
        if (!given.origin.empty()) headers.emplace("Origin", given.origin);
        if (!given.fetchSite.empty()) headers.emplace("Sec-Fetch-Site", given.fetchSite);
        EXPECT_EQ(server.post("/admin/logout", "{}", headers).status, given.status) << given.name;
        EXPECT_EQ(server.get("/admin/api/overview", page.reading()).status, given.status == 303 ? 403 : 200)
            << given.name;
    }
}

// A sign-in posted from another site is refused (it would sign the admin's
// browser in under the other site's choosing), and every refusal is in the
// server's log with its time and address, never with what was sent.
TEST(Admin, RefusedSignInsAreLoggedWithoutTheToken) {
    OnlineStudy study;
    const RunningServer server(study);
    const std::string wrong = "wrong-token-" + std::string(52, 'a');
    signIn(server, wrong, 403);
    const Answer foreign = server.post("/admin/login", "token=" + server.adminToken(),
                                       {{"Origin", "http://elsewhere.test"}}, "application/x-www-form-urlencoded");
    EXPECT_EQ(foreign.status, 403);
    EXPECT_TRUE(foreign.header("Set-Cookie").empty());
    const std::string log = study.folder.readFile("server-errors.txt");
    EXPECT_NE(log.find("from 127.0.0.1 was refused: not the admin token"), std::string::npos) << log;
    EXPECT_NE(log.find("from 127.0.0.1 was refused: it came from another site"), std::string::npos) << log;
    EXPECT_EQ(log.find(wrong), std::string::npos);
    EXPECT_EQ(log.find(server.adminToken()), std::string::npos);
    const AdminPage page = openAdminPage(server);
    const json kept = server.get("/admin/api/log", page.reading()).parsed().at("log");
    ASSERT_EQ(kept.size(), 2u);
    for (const json& entry : kept) {
        EXPECT_EQ(entry.at("action"), "failed-sign-in");
        EXPECT_EQ(entry.at("reason"), "127.0.0.1");
    }
}

// The first trial cut off (sent as interrupted), then done with the recording.
std::pair<Attempt, Attempt> cutOffThenDone(const RunningServer& server, const Session& session,
                                           const Bytes& recording) {
    const Attempt cut = startAttempt(server, session, 1);
    EXPECT_EQ(postResult(server, session, resultBody(session, cut, trajectory(2), false)).status, 201);
    const Attempt done = startAttempt(server, session, 1);
    EXPECT_EQ(postResult(server, session, resultBody(session, done, recording)).status, 201);
    return {cut, done};
}

// One address may try 30 sign-ins, then one every 20 s: beyond that it is
// refused unheard, even with the token, and nothing more is logged.
TEST(Admin, SignInsFromOneAddressAreHeldToAPace) {
    OnlineStudy study;
    const RunningServer server(study, study.clockOptions());
    for (int attempt = 0; attempt < 30; ++attempt) signIn(server, "guess" + std::to_string(attempt), 403);
    EXPECT_EQ(
        server.post("/admin/login", "token=" + server.adminToken(), {}, "application/x-www-form-urlencoded").status,
        429);
    study.advanceClock(20'000);
    const AdminPage page = openAdminPage(server);
    EXPECT_EQ(server.get("/admin/api/log", page.reading()).parsed().at("log").size(), 30u);
}

// An attempt cut off is kept as an incomplete result; the complete one that
// follows it is counted apart, so that the results match the trials done.
TEST(Admin, CountsKeepCompleteAndIncompleteResultsApart) {
    OnlineStudy study;
    const RunningServer server(study);
    const Session session = openSession(server, "P01");
    cutOffThenDone(server, session, trajectory(3));
    startAttempt(server, session, 2);
    const AdminPage page = openAdminPage(server);
    const Answer overview = server.get("/admin/api/overview", page.reading());
    ASSERT_EQ(overview.status, 200) << overview.body;
    const std::map<std::string, json> figures = figuresOf(overview);
    EXPECT_EQ(figures.at("complete results"), 1);
    EXPECT_EQ(figures.at("incomplete results (cut off or failed, tried again)"), 1);
    EXPECT_EQ(figures.at("attempts without a result"), 1);
    const json trials = overview.parsed().at("trials");
    ASSERT_EQ(trials.size(), 2u);
    EXPECT_EQ(trials[0],
              json({{"trial", 1}, {"data_set", "EARTH"}, {"complete_results", 1}, {"incomplete_results", 1}}));
    EXPECT_EQ(trials[1].at("complete_results"), 0);
}

// A participant's attempts in order, each with how it ended, and its
// recording and sidecar as the export has them.
TEST(Admin, AParticipantsAttemptsAndTheirFilesAreGiven) {
    OnlineStudy study;
    const RunningServer server(study);
    const Session session = openSession(server, "P01");
    const Bytes recording = trajectory(40);
    const auto [cut, done] = cutOffThenDone(server, session, recording);
    const Attempt open = startAttempt(server, session, 2);
    const AdminPage page = openAdminPage(server);
    EXPECT_EQ(server.get("/admin/api/participant?id=P01").status, 403);
    EXPECT_EQ(server.get("/admin/api/participant?id=P02", page.reading()).status, 404);

    const Answer shown = server.get("/admin/api/participant?id=p01", page.reading());
    ASSERT_EQ(shown.status, 200) << shown.body;
    const json record = shown.parsed();
    EXPECT_EQ(record.at("participant").at("id"), "P01");
    EXPECT_EQ(record.at("trial_count"), 2);
    const json& attempts = record.at("attempts");
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_EQ(attempts[0].at("attempt_id"), cut.attemptId);
    EXPECT_EQ(attempts[0].at("result").at("complete"), false);
    EXPECT_EQ(attempts[0].at("result").at("end_reason"), "interrupted");
    EXPECT_EQ(attempts[1].at("result").at("end_reason"), "participant");
    EXPECT_EQ(attempts[1].at("result").at("records"), 40);
    EXPECT_EQ(attempts[2].at("attempt_id"), open.attemptId);
    EXPECT_TRUE(attempts[2].at("result").is_null());

    const std::string query = "?participant=P01&attempt=" + done.attemptId;
    EXPECT_EQ(server.get("/admin/api/recording" + query).status, 403);
    const Answer bytes = server.get("/admin/api/recording" + query, page.reading());
    ASSERT_EQ(bytes.status, 200);
    EXPECT_EQ(bytes.body, std::string(recording.begin(), recording.end()));
    EXPECT_EQ(bytes.header("Content-Disposition"), "attachment; filename=\"" + done.recordingName + "\"");
    const std::map<std::string, std::string> zipped = zipFiles(server.get("/admin/export.zip", page.reading()).body);
    const std::string stem = done.recordingName.substr(0, done.recordingName.find('.'));
    EXPECT_EQ(server.get("/admin/api/sidecar" + query, page.reading()).body,
              zipped.at("results/P01/" + stem + ".json"));
    EXPECT_EQ(server.get("/admin/api/recording?participant=P01&attempt=" + open.attemptId, page.reading()).status, 404);
    EXPECT_EQ(server.get("/admin/api/recording?participant=P02&attempt=" + done.attemptId, page.reading()).status, 404);
}

// The participants as the table shows them, by id.
std::map<std::string, json> listedParticipants(const RunningServer& server, const AdminPage& page) {
    const Answer listing = server.get("/admin/api/participants", page.reading());
    EXPECT_EQ(listing.status, 200) << listing.body;
    std::map<std::string, json> byId;
    const json parsed = listing.parsed();
    for (const json& row : parsed.at("participants")) byId[row.at("id").get<std::string>()] = row;
    return byId;
}

// Both trials of the study done, each with a recording of the records.
void completeBothTrials(const RunningServer& server, const Session& session, int records) {
    for (int position = 1; position <= 2; ++position) {
        const Attempt attempt = startAttempt(server, session, position);
        EXPECT_EQ(postResult(server, session, resultBody(session, attempt, trajectory(records))).status, 201);
    }
}

Answer act(const RunningServer& server, const AdminPage& page, const std::string& action, const json& body) {
    return server.post("/admin/api/" + action, body.dump(), page.acting());
}

TEST(Admin, ParticipantsAreListedWithTheirStatus) {
    OnlineStudy study;
    const RunningServer server(study);
    completeBothTrials(server, openSession(server, "P01"), 5);
    const Session going = openSession(server, "P02");
    const Attempt cut = startAttempt(server, going, 1);
    ASSERT_EQ(postResult(server, going, resultBody(going, cut, trajectory(2), false)).status, 201);
    startAttempt(server, going, 1);
    // A visit that never begins: no trial, no row of the design.
    ASSERT_EQ(server.post("/api/session", R"({"participant": "P03", "parameters": {}})").status, 200);
    const AdminPage page = openAdminPage(server);
    EXPECT_EQ(server.get("/admin/api/participants").status, 403);
    const std::map<std::string, json> listed = listedParticipants(server, page);
    ASSERT_EQ(listed.size(), 3u);
    struct Expected {
        const char* id;
        const char* status;
        int trialsComplete;
        int attempts;
        bool code;
    };
    for (const Expected& expected :
         {Expected{"P01", "complete", 2, 2, true}, Expected{"P02", "in progress", 0, 2, false},
          Expected{"P03", "started", 0, 0, false}}) {
        const json& row = listed.at(expected.id);
        EXPECT_EQ(row.at("status").get<std::string>(), expected.status) << expected.id;
        EXPECT_EQ(row.at("trials_complete"), expected.trialsComplete) << expected.id;
        EXPECT_EQ(row.at("attempts"), expected.attempts) << expected.id;
        EXPECT_EQ(row.at("completion_code").is_string(), expected.code) << expected.id;
    }
    const std::map<std::string, json> figures = figuresOf(server.get("/admin/api/overview", page.reading()));
    EXPECT_EQ(figures.at("participants"), 3);
    EXPECT_EQ(figures.at("status: complete"), 1);
    EXPECT_EQ(figures.at("status: in progress"), 1);
    EXPECT_EQ(figures.at("status: started"), 1);
}

// Exclude, restore and delete, each with its reason, refused without one or
// when it changes nothing; a deleted participant's results are gone and
// their visit stays; the log keeps each with its reason, in order.
TEST(Admin, ParticipantsAreExcludedRestoredAndDeletedWithTheirReasonsLogged) {
    OnlineStudy study;
    const RunningServer server(study);
    for (const char* id : {"P01", "P02"}) {
        const Session session = openSession(server, id);
        const Attempt attempt = startAttempt(server, session, 1);
        ASSERT_EQ(postResult(server, session, resultBody(session, attempt, trajectory(5))).status, 201);
    }
    const AdminPage page = openAdminPage(server);
    struct Step {
        const char* action;
        json body;
        int status;
        const char* statusAfter;  // of P02; nullptr when not looked at
    };
    const std::vector<Step> steps{
        {"exclude", {{"participant", "P02"}}, 422, "in progress"},
        {"exclude", {{"participant", "P02"}, {"reason", ""}}, 422, "in progress"},
        {"exclude", {{"participant", "P09"}, {"reason", "a bot"}}, 404, nullptr},
        {"exclude", {{"participant", "p02"}, {"reason", "answered <b>at random</b>"}}, 200, "excluded"},
        {"exclude", {{"participant", "P02"}, {"reason", "again"}}, 409, "excluded"},
        {"restore", {{"participant", "P02"}, {"reason", "checked again"}}, 200, "in progress"},
        {"restore", {{"participant", "P02"}, {"reason", "once more"}}, 409, "in progress"},
        {"delete", {{"participant", "P02"}, {"reason", "asked to be forgotten"}}, 200, "deleted"},
        {"delete", {{"participant", "P02"}, {"reason", "again"}}, 409, "deleted"},
    };
    for (const Step& step : steps) {
        const Answer answer = act(server, page, step.action, step.body);
        EXPECT_EQ(answer.status, step.status) << step.action << " " << step.body.dump() << ": " << answer.body;
        if (step.statusAfter) {
            EXPECT_EQ(listedParticipants(server, page).at("P02").at("status"), step.statusAfter) << step.body.dump();
        }
    }
    EXPECT_EQ(server.post("/admin/api/exclude", "not json", page.acting()).status, 400);
    // The deleted participant's visit is still counted, under its status.
    const std::map<std::string, json> figures = figuresOf(server.get("/admin/api/overview", page.reading()));
    EXPECT_EQ(figures.at("participants"), 2);
    EXPECT_EQ(figures.at("status: deleted"), 1);
    EXPECT_EQ(figures.at("complete results"), 1);
    const json deleted = server.get("/admin/api/participant?id=P02", page.reading()).parsed();
    EXPECT_EQ(deleted.at("participant").at("status"), "deleted");
    EXPECT_TRUE(deleted.at("attempts").empty());
    const std::set<std::string> entries = zipEntries(server.get("/admin/export.zip", page.reading()).body);
    EXPECT_TRUE(entries.contains("results/P01/"));
    EXPECT_FALSE(entries.contains("results/P02/"));

    const json log = server.get("/admin/api/log", page.reading()).parsed().at("log");
    std::vector<std::string> logged;
    for (const json& entry : log) {
        logged.push_back(entry.at("action").get<std::string>() + " " + entry.at("participant").get<std::string>() +
                         ": " + entry.at("reason").get<std::string>());
    }
    EXPECT_EQ(logged, (std::vector<std::string>{"exclude P02: answered <b>at random</b>", "restore P02: checked again",
                                                "delete P02: asked to be forgotten"}));
}

// Paused or closed, a newcomer is told the admin's message and someone who
// began goes on; opened again, newcomers begin.
TEST(Admin, TheStudyIsPausedClosedAndOpenedWithAMessageForNewcomers) {
    OnlineStudy study;
    const RunningServer server(study);
    const Session begun = openSession(server, "P01");
    const AdminPage page = openAdminPage(server);
    const auto state = [&] { return server.get("/admin/api/overview", page.reading()).parsed().at("study_state"); };
    const auto newcomer = [&](const char* id) {
        return server.post("/api/session", json{{"participant", id}, {"parameters", json::object()}}.dump());
    };
    EXPECT_EQ(state(), json({{"state", "open"}, {"message", ""}}));
    EXPECT_EQ(act(server, page, "pause", json::object()).status, 422);
    EXPECT_EQ(act(server, page, "pause", {{"message", "Back on Monday."}}).status, 200);
    EXPECT_EQ(state(), json({{"state", "paused"}, {"message", "Back on Monday."}}));
    const Answer paused = newcomer("P02");
    EXPECT_EQ(paused.status, 403);
    EXPECT_EQ(paused.parsed().at("message"), "Back on Monday.");
    const Attempt going = startAttempt(server, begun, 1);
    EXPECT_EQ(postResult(server, begun, resultBody(begun, going, trajectory(3))).status, 201);
    EXPECT_EQ(act(server, page, "close", {{"message", "The study is full."}}).status, 200);
    EXPECT_EQ(state(), json({{"state", "closed"}, {"message", "The study is full."}}));
    EXPECT_EQ(newcomer("P03").parsed().at("message"), "The study is full.");
    EXPECT_EQ(act(server, page, "open", json::object()).status, 200);
    EXPECT_EQ(state(), json({{"state", "open"}, {"message", ""}}));
    EXPECT_EQ(newcomer("P04").status, 200);
    const json log = server.get("/admin/api/log", page.reading()).parsed().at("log");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].at("action"), "pause");
    EXPECT_EQ(log[1].at("action"), "close");
    EXPECT_EQ(log[2].at("action"), "open");
}

// The study report over the results as they are now, from a scratch folder
// that is gone once it is sent; with nothing to analyse it says so.
TEST(Admin, TheStudyReportIsMadeFromTheCurrentResults) {
    OnlineStudy study;
    const TempDir scratch;
    const RunningServer server(study, {}, {{"TMPDIR", scratch.path().string()}});
    const AdminPage page = openAdminPage(server);
    EXPECT_EQ(server.get("/admin/report").status, 403);
    EXPECT_EQ(server.get("/admin/report", page.reading()).status, 409);
    completeBothTrials(server, openSession(server, "P01"), 50);
    const Answer report = server.get("/admin/report", page.reading());
    ASSERT_EQ(report.status, 200) << report.body;
    EXPECT_EQ(report.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(report.header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    EXPECT_NE(report.body.find("<h1>Study report: study.toml</h1>"), std::string::npos);
    EXPECT_NE(report.body.find("1 participants, 2 complete explore trials analysed"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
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
        // The inner block ends the first server before the second one starts on the same database;
        // the token is copied out because it goes with the object.
        const RunningServer first(study);
        token = first.adminToken();
    }
    EXPECT_EQ(token.size(), 64u);
    const RunningServer again(study);
    EXPECT_TRUE(again.adminToken().empty());
    // Only its salted hash is kept.
    for (const auto& entry : std::filesystem::directory_iterator(study.folder.path())) {
        // The prefix also matches files that SQLite keeps beside the database under a longer name,
        // such as one ending in -wal.
        if (entry.path().filename().string().starts_with("study.results.sqlite")) {
            EXPECT_EQ(study.folder.readFile(entry.path().filename().string()).find(token), std::string::npos);
        }
    }
    signIn(again, token, 303);
}

}  // namespace
}  // namespace serve_test
