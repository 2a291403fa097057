// Before the first trial a newcomer agrees to the study's consent text and
// answers its participant fields; the server holds the answers to the rules
// mosaic-study keeps them by, keeps nothing of one who declines but their
// number, and exports the answers as mosaic-study does.
#include <gtest/gtest.h>

#include <fstream>

#include "csv_rows.h"
#include "serve/store/result_store.h"
#include "serve_harness.h"

namespace serve_test {
namespace {

constexpr const char* fieldsTables = R"(
[[participant.field]]
name = "age"
type = "integer"
min = 18
max = 99

[[participant.field]]
name = "hand"
type = "choice"
choices = ["left", "right"]

[[participant.field]]
name = "note"

[online]
consent = "consent.md"
)";

const json goodAnswers = {{"age", "+030"}, {"hand", "left"}, {"note", "glasses"}};

class Entry : public ::testing::Test {
protected:
    void SetUp() override {
        study_.folder.writeFile("consent.md", "# Taking part\n\nYou agree to <b>this</b>.\n");
        study_.writeStudy("", fieldsTables);
        server_ = std::make_unique<RunningServer>(study_);
    }

    Answer arrive(const std::string& participant, const std::optional<json>& entry) const {
        json body = {{"participant", participant}, {"parameters", json::object()}};
        if (entry) body["entry"] = *entry;
        return server_->post("/api/session", body.dump());
    }

    std::filesystem::path exported() const {
        std::filesystem::path out = study_.folder / "out";
        std::filesystem::remove_all(out);
        EXPECT_EQ(runServe(study_.folder.path(), {"export", "--database", study_.databaseUrl(), out.string()}).exitCode,
                  0);
        return out;
    }

    OnlineStudy study_;
    std::unique_ptr<RunningServer> server_;
};

TEST_F(Entry, ThePageIsToldWhatToAsk) {
    const Answer answer = server_->get("/api/entry");
    ASSERT_EQ(answer.status, 200);
    const json entry = answer.parsed();
    EXPECT_EQ(entry.at("consent"),
              (json{{"markdown", true}, {"text", "# Taking part\n\nYou agree to <b>this</b>.\n"}}));
    ASSERT_EQ(entry.at("fields").size(), 3u);
    EXPECT_EQ(entry.at("fields")[0], (json{{"name", "age"},
                                           {"type", "integer"},
                                           {"choices", json::array()},
                                           {"min", 18},
                                           {"max", 99},
                                           {"hint", "a whole number from 18 to 99"}}));
    EXPECT_EQ(entry.at("fields")[1].at("hint"), "one of left, right");
}

TEST_F(Entry, ANewcomerIsKeptOnlyWithAnEntryThatHolds) {
    const Answer needed = arrive("P01", std::nullopt);
    EXPECT_EQ(needed.status, 428);
    EXPECT_EQ(needed.parsed().at("error"), "entry_needed");
    const auto with = [](json answers, const json& consent = json(true)) {
        json entry = {{"answers", std::move(answers)}};
        if (!consent.is_null()) entry["consent"] = consent;
        return entry;
    };
    json young = goodAnswers;
    young["age"] = "17";
    json both = goodAnswers;
    both["hand"] = "both";
    json silent = goodAnswers;
    silent.erase("note");
    json more = goodAnswers;
    more["shoe"] = "42";
    json counted = goodAnswers;
    counted["age"] = 30;
    const std::vector<std::pair<json, std::string>> refusals = {
        {with(goodAnswers, nullptr), "the consent was not given"},
        {with(goodAnswers, false), "the consent was not given"},
        {with(young), "\"age\" is a whole number from 18 to 99, not \"17\""},
        {with(both), "\"hand\" is one of left, right, not \"both\""},
        {with(silent), "\"note\" has no answer"},
        {with(more), "the study asks no \"shoe\""},
        {with(counted), "\"age\" takes its answer as a text"},
        {with(json::array()), "the answers must be an object of texts"},
        {json("yes"), "\"entry\" must be an object"},
        {{{"consent", true}, {"answers", goodAnswers}, {"extra", 1}}, "\"entry\" has an unknown key \"extra\""},
    };
    for (const auto& [entry, problem] : refusals) {
        SCOPED_TRACE(entry.dump());
        const Answer refused = arrive("P01", entry);
        ASSERT_EQ(refused.status, 422) << refused.body;
        EXPECT_EQ(refused.parsed().at("error"), "bad_entry");
        const json problems = refused.parsed().at("problems");
        EXPECT_NE(std::find(problems.begin(), problems.end(), problem), problems.end()) << problems.dump();
    }
    EXPECT_FALSE(std::filesystem::exists(exported() / "P01")) << "nothing kept of a newcomer refused";
    EXPECT_TRUE(serve::openResultStore(study_.databaseUrl())->participants(0).empty())
        << "nothing kept of a newcomer refused";

    const Answer taken = arrive("P01", with(goodAnswers));
    ASSERT_EQ(taken.status, 200) << taken.body;
    const Session session = begunSession(*server_, taken);
    const Attempt attempt = startAttempt(*server_, session, 1);
    ASSERT_EQ(postResult(*server_, session, resultBody(session, attempt, trajectory(3))).status, 201);
    // Known now: their next visit is asked nothing.
    EXPECT_EQ(arrive("p01", std::nullopt).status, 409);

    const std::filesystem::path out = exported();
    std::ifstream kept(out / "P01/participant.json");
    EXPECT_EQ(json::parse(kept).at("info"), (json{{"age", 30}, {"hand", "left"}, {"note", "glasses"}}));
    std::ifstream sidecar(out / "P01" / (std::filesystem::path(attempt.recordingName).stem().string() + ".json"));
    EXPECT_EQ(json::parse(sidecar).at("participant_info").at("age"), 30) << "a whole number, as natively";
    const auto rows = testing_support::readCsv(study_.folder.readFile("out/trials.csv"));
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& [column, value] :
         std::vector<std::pair<std::string, std::string>>{{"participant_age", "30"}, {"participant_hand", "left"}}) {
        const auto found = std::find(rows[0].begin(), rows[0].end(), column);
        ASSERT_NE(found, rows[0].end()) << column;
        EXPECT_EQ(rows[1][static_cast<std::size_t>(found - rows[0].begin())], value);
    }
}

TEST_F(Entry, DeclinedConsentsAreCountedAndNothingElseKept) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(server_->post("/api/consent/declined", "").status, 204);
    EXPECT_EQ(server_->post("/api/consent/declined", "I decline").status, 413);
    const Answer signedIn =
        server_->post("/admin/login", "token=" + server_->adminToken(), {}, "application/x-www-form-urlencoded");
    const std::string cookie = signedIn.header("Set-Cookie").substr(0, signedIn.header("Set-Cookie").find(';'));
    const Answer overview = server_->get("/admin/api/overview", {{"Cookie", cookie}});
    std::map<std::string, json> figures;
    const json parsed = json::parse(overview.body);
    for (const json& figure : parsed.at("figures")) {
        figures[figure.at("name").get<std::string>()] = figure.at("value");
    }
    EXPECT_EQ(figures["consents declined"], 3) << overview.body;
    EXPECT_EQ(figures["participants"], 0) << overview.body;
}

}  // namespace
}  // namespace serve_test
