// mosaic-serve's SQLite file: a file deleted or replaced while the server
// runs stops every answer that would store (503, with a line saying why),
// and what the server had acknowledged is kept in a copy; a missing or
// damaged file is refused at start, and a new one is made only when asked.
#include <gtest/gtest.h>

#include <fstream>

#include "serve/store/result_store.h"
#include "serve_harness.h"

namespace serve_test {
namespace {

std::filesystem::path databaseFile(const OnlineStudy& study) {
    return study.databaseUrl().substr(std::string("sqlite:").size());
}

// Posts a whole result of a new participant; its status.
int postOneResult(const RunningServer& server, const std::string& participant) {
    const Session session = openSession(server, participant);
    const Attempt attempt = startAttempt(server, session, 1);
    return postResult(server, session, resultBody(session, attempt, trajectory(50))).status;
}

struct LostFile {
    const char* name;
    void (*lose)(const std::filesystem::path& file);
};

const LostFile lostFiles[] = {
    {"Deleted",
     [](const std::filesystem::path& file) {
         for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
     }},
    {"Replaced",
     [](const std::filesystem::path& file) {
         const std::filesystem::path other = file.string() + ".other";
         serve::openResultStore("sqlite:" + other.string(), serve::DatabaseCreation::createIfMissing);
         std::filesystem::rename(other, file);
     }},
};

void PrintTo(const LostFile& lost, std::ostream* out) { *out << lost.name; }

class LostDatabase : public ::testing::TestWithParam<LostFile> {};

TEST_P(LostDatabase, AnswersUnavailableKeepsWhatItAcknowledgedAndIsNotMadeAgain) {
    OnlineStudy study;
    RunningServer server(study);
    constexpr int acknowledged = 5;
    for (int participant = 0; participant < acknowledged; ++participant) {
        ASSERT_EQ(postOneResult(server, "A" + std::to_string(participant)), 201);
    }
    GetParam().lose(databaseFile(study));

    const Answer session = server.post("/api/session", R"({"participant": "after", "parameters": {}})");
    EXPECT_EQ(session.status, 503) << session.body;
    const std::string log = study.folder.readFile("server-errors.txt");
    EXPECT_NE(log.find("was deleted or replaced while the server ran"), std::string::npos) << log;

    // The copy holds every result the server acknowledged.
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(study.folder.path())) {
        if (entry.path().filename().string().starts_with("study.results.sqlite.rescued-")) copies.push_back(entry);
    }
    ASSERT_EQ(copies.size(), 1u) << log;
    EXPECT_NE(log.find(copies.front().string()), std::string::npos) << log;
    EXPECT_EQ(storedResults("sqlite:" + copies.front().string()), acknowledged);

    server.kill();
    if (std::string(GetParam().name) == "Deleted") {
        EXPECT_THROW(server.start(), std::runtime_error);
        EXPECT_FALSE(std::filesystem::exists(databaseFile(study)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LostDatabase, ::testing::ValuesIn(lostFiles),
                         [](const ::testing::TestParamInfo<LostFile>& lost) { return std::string(lost.param.name); });

std::vector<std::string> runArguments(const OnlineStudy& study) {
    return {"run", study.study().string(), "--web", study.web().string(), "--listen", "127.0.0.1:0"};
}

TEST(DatabaseAtStart, AMissingFileIsRefusedUnlessItIsTheStudysFirstStart) {
    OnlineStudy study;
    const testing_support::RunResult refused = runServe(study.folder.path(), runArguments(study));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("there is no database " + databaseFile(study).string()), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--create-database"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(databaseFile(study)));
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"export", "--database", study.databaseUrl(), study.folder.at("out")},
          std::vector<std::string>{"admin-token", "--database", study.databaseUrl()}}) {
        EXPECT_EQ(runServe(study.folder.path(), command).exitCode, 1) << command.front();
        EXPECT_FALSE(std::filesystem::exists(databaseFile(study))) << command.front();
    }
}

// A page in the middle of the file overwritten, as a failing disk or a stray
// write leaves it: the file still opens, and only a check of it finds that.
TEST(DatabaseAtStart, ADamagedFileIsRefusedWithALineThatSaysSo) {
    OnlineStudy study;
    {
        const RunningServer server(study);
        for (int participant = 0; participant < 20; ++participant) {
            ASSERT_EQ(postOneResult(server, "D" + std::to_string(participant)), 201);
        }
    }
    serve::openResultStore(study.databaseUrl());  // takes the log into the file
    const std::filesystem::path file = databaseFile(study);
    const auto size = std::filesystem::file_size(file);
    ASSERT_GT(size, 8 * 4096u);
    {
        std::fstream damaged(file, std::ios::in | std::ios::out | std::ios::binary);
        damaged.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
        const std::string garbage(4096, '\x5a');
        damaged.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const testing_support::RunResult refused = runServe(study.folder.path(), runArguments(study));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("the database " + file.string() + " cannot be used"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("restore it from a copy"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out.find("listening"), std::string::npos) << refused.out;
}

}  // namespace
}  // namespace serve_test
