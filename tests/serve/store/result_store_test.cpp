// The store's operations, each case on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <regex>

#include "serve/store/sql_result_store.h"
#include "store_backend.h"

namespace {

using namespace serve;
using store_testing::Backend;
using store_testing::PlanRecorder;
using store_testing::StoreTest;

constexpr UtcMilliseconds startTime = 1'800'000'000'000;
constexpr int leaseSeconds = 30;

ResultRow resultOf(const StartedAttempt& started, int trial, int position, const std::string& body,
                   bool complete = true) {
    ResultRow row;
    row.resultId = "result-" + started.attemptId;
    row.attemptId = started.attemptId;
    row.trial = trial;
    row.position = position;
    row.attempt = started.attempt;
    row.complete = complete;
    row.body = body;
    row.bodySha256 = "hash of " + body;
    row.recording = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8};
    row.receivedAt = startTime + 5000;
    return row;
}

// A participant with the order {2, 1, 3} whose session "token" holds it.
struct Seated {
    std::unique_ptr<ResultStore> store;
    PlanRecorder plans;
    std::string participant = "P01";
    std::string token = "token";

    explicit Seated(std::unique_ptr<ResultStore> opened) : store(std::move(opened)) {
        store->participantFor(participant, {}, plans.maker(), startTime);
        EXPECT_EQ(store->claimSession(participant, token, startTime, leaseSeconds, false), ClaimOutcome::granted);
    }
    StartedAttempt start(int trial, int position) const {
        auto started = store->startAttempt(token, trial, position, startTime + 1000);
        EXPECT_TRUE(started.has_value());
        return started.value_or(StartedAttempt{});
    }
};

TEST_P(StoreTest, ParticipantsAreFoundWithoutCaseAndKeepTheirFirstPlan) {
    auto store = openStore();
    PlanRecorder plans;
    Participant first =
        store->participantFor("Ab-1.x_Z", {{"PROLIFIC_PID", "Ab-1.x_Z"}, {"study", "7"}}, plans.maker(), startTime);
    EXPECT_EQ(first.id, "Ab-1.x_Z");
    EXPECT_EQ(first.arrivalNumber, 1);
    EXPECT_EQ(first.plan.seed, 0xfedcba9876543211ULL);  // beyond a signed 64-bit number
    EXPECT_EQ(first.plan.group, std::nullopt);
    EXPECT_EQ(first.plan.order, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(first.completionCode, "CODE1");
    EXPECT_EQ(first.createdAt, startTime);

    plans.order = {3, 3};
    Participant again = store->participantFor("aB-1.X_z", {{"other", "link"}}, plans.maker(), startTime + 1);
    EXPECT_EQ(plans.calls, 1);
    EXPECT_EQ(again.id, "Ab-1.x_Z");
    EXPECT_EQ(again.arrivalNumber, 1);
    EXPECT_EQ(again.plan.order, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(again.parameters, (Parameters{{"PROLIFIC_PID", "Ab-1.x_Z"}, {"study", "7"}}));
    EXPECT_EQ(again.createdAt, startTime);

    Participant second = store->participantFor("P02", {}, plans.maker(), startTime);
    EXPECT_EQ(second.arrivalNumber, 2);
    EXPECT_EQ(second.plan.group, "B");
    EXPECT_EQ(second.plan.order, (std::vector<int>{3, 3}));

    Participant drawn = store->participantFor(std::nullopt, {}, plans.maker(), startTime);
    EXPECT_TRUE(std::regex_match(drawn.id, std::regex("P[A-Z2-7]{10}"))) << drawn.id;
    EXPECT_EQ(drawn.arrivalNumber, 3);
    Participant drawnAgain = store->participantFor(std::nullopt, {}, plans.maker(), startTime);
    EXPECT_NE(drawnAgain.id, drawn.id);
    EXPECT_EQ(drawnAgain.arrivalNumber, 4);
}

// One participant's lease through a sequence of claims and renewals.
struct LeaseStep {
    enum Kind { claim, renew } kind;
    std::string token;
    int second;    // after the start
    bool outcome;  // granted or renewed
    bool heldElsewhere = false;
};

TEST_P(StoreTest, LeaseGoesToOneSessionUntilItExpires) {
    const std::vector<LeaseStep> steps = {
        {LeaseStep::claim, "first", 0, true},          {LeaseStep::claim, "first", 1, true},  // the same tab asks again
        {LeaseStep::claim, "second", 2, false, true},  {LeaseStep::renew, "first", 20, true},
        {LeaseStep::claim, "second", 49, false, true},  // 29 s after the renewal
        {LeaseStep::renew, "second", 49, false},        // never held it
        {LeaseStep::claim, "second", 51, true},         // 31 s after: expired
        {LeaseStep::renew, "first", 52, false},         // lost it
        {LeaseStep::claim, "first", 53, false, true},  {LeaseStep::renew, "unknown", 53, false},
        {LeaseStep::renew, "second", 60, true},
    };
    auto store = openStore();
    PlanRecorder plans;
    store->participantFor("P01", {}, plans.maker(), startTime);
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const LeaseStep& step = steps[index];
        UtcMilliseconds now = startTime + step.second * 1000;
        if (step.kind == LeaseStep::claim) {
            ClaimOutcome expected = step.outcome ? ClaimOutcome::granted : ClaimOutcome::heldElsewhere;
            EXPECT_EQ(store->claimSession("p01", step.token, now, leaseSeconds, false), expected) << "step " << index;
        } else {
            EXPECT_EQ(store->renewSession(step.token, now, leaseSeconds), step.outcome) << "step " << index;
        }
    }
    EXPECT_EQ(store->sessionParticipant("first").value().id, "P01");  // lost the lease, still the participant's
    EXPECT_FALSE(store->sessionParticipant("unknown").has_value());
}

TEST_P(StoreTest, AttemptsCountPerTrialAndInterruptEarlierOnesWithoutResult) {
    Seated seated(openStore());
    StartedAttempt first = seated.start(2, 1);
    EXPECT_EQ(first.attempt, 1);
    EXPECT_EQ(first.recordingNumber, 1);
    StartedAttempt reload = seated.start(2, 1);
    EXPECT_EQ(reload.attempt, 2);
    EXPECT_EQ(reload.recordingNumber, 2);
    EXPECT_NE(reload.attemptId, first.attemptId);
    EXPECT_EQ(seated.store->storeResult(seated.token, resultOf(reload, 2, 1, "{}")).outcome, StoreOutcome::created);
    StartedAttempt next = seated.start(1, 2);
    EXPECT_EQ(next.attempt, 1);

    // Another participant draws from the same recording counter.
    seated.store->participantFor("P02", {}, seated.plans.maker(), startTime);
    ASSERT_EQ(seated.store->claimSession("P02", "other", startTime, leaseSeconds, false), ClaimOutcome::granted);
    EXPECT_EQ(seated.store->startAttempt("other", 3, 1, startTime)->recordingNumber, 4);
    // Only the session that holds the lease starts attempts.
    EXPECT_FALSE(seated.store->startAttempt("nobody's", 2, 1, startTime));
    ASSERT_EQ(seated.store->claimSession("P01", "new tab", startTime + 31'000, leaseSeconds, false),
              ClaimOutcome::granted);
    EXPECT_FALSE(seated.store->startAttempt(seated.token, 2, 1, startTime + 31'000));

    Standing standing = seated.store->standing("p01");
    EXPECT_EQ(standing.attempts, (std::map<int, int>{{2, 2}, {1, 1}}));
    std::vector<AttemptRow> open;
    seated.store->exportRows({nullptr, nullptr, [&](const AttemptRow& row) { open.push_back(row); }});
    ASSERT_EQ(open.size(), 3U);
    EXPECT_EQ(open[0].attemptId, first.attemptId);
    EXPECT_TRUE(open[0].interrupted);  // the reload started another
    EXPECT_EQ(open[1].attemptId, next.attemptId);
    EXPECT_FALSE(open[1].interrupted);  // still running
    EXPECT_EQ(open[2].participant, "P02");
}

TEST_P(StoreTest, ResultIdKeepsItsFirstBody) {
    Seated seated(openStore());
    StartedAttempt attempt = seated.start(2, 1);
    StartedAttempt other = seated.start(1, 2);
    seated.store->participantFor("P02", {}, seated.plans.maker(), startTime);
    ASSERT_EQ(seated.store->claimSession("P02", "stranger", startTime, leaseSeconds, false), ClaimOutcome::granted);
    StartedAttempt strangers = seated.store->startAttempt("stranger", 2, 1, startTime).value();

    ResultRow first = resultOf(attempt, 2, 1, R"({"a":1})");
    struct Case {
        std::string name;
        std::string token;
        ResultRow row;
        StoreOutcome expected;
    };
    ResultRow otherBody = first;
    otherBody.body = R"({"a":2})";
    otherBody.bodySha256 = "hash of " + otherBody.body;
    ResultRow secondIdSameAttempt = first;
    secondIdSameAttempt.resultId = "another id";
    ResultRow wrongTrial = resultOf(other, 3, 2, "{}");
    ResultRow wrongPosition = resultOf(other, 1, 3, "{}");
    ResultRow wrongNumber = resultOf(other, 1, 2, "{}");
    wrongNumber.attempt = 2;
    ResultRow unknownAttempt = resultOf(other, 1, 2, "{}");
    unknownAttempt.attemptId = "no such attempt";
    const std::vector<Case> cases = {
        {"new", seated.token, first, StoreOutcome::created},
        {"same body again", seated.token, first, StoreOutcome::repeated},
        {"same id, other body", seated.token, otherBody, StoreOutcome::conflict},
        {"other id, same attempt", seated.token, secondIdSameAttempt, StoreOutcome::conflict},
        {"wrong trial", seated.token, wrongTrial, StoreOutcome::unknownAttempt},
        {"wrong position", seated.token, wrongPosition, StoreOutcome::unknownAttempt},
        {"wrong attempt number", seated.token, wrongNumber, StoreOutcome::unknownAttempt},
        {"unknown attempt", seated.token, unknownAttempt, StoreOutcome::unknownAttempt},
        {"another participant's attempt", seated.token, resultOf(strangers, 2, 1, "{}"), StoreOutcome::unknownAttempt},
        {"unknown session", "forged", resultOf(other, 1, 2, "{}"), StoreOutcome::unknownAttempt},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(seated.store->storeResult(item.token, item.row).outcome, item.expected) << item.name;
    }

    std::vector<StoredResult> stored;
    seated.store->exportRows({nullptr, [&](const StoredResult& result) { stored.push_back(result); }, nullptr});
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].resultId, first.resultId);
    EXPECT_EQ(stored[0].body, first.body);
}

TEST_P(StoreTest, ParticipantCompletesWithACompleteResultAtEveryPosition) {
    Seated seated(openStore());
    struct Step {
        int trial;
        int position;
        bool complete;
        int nextPosition;
        bool participantComplete;
    };
    const std::vector<Step> steps = {
        {2, 1, false, 1, false},  // the viewer failed: position 1 again
        {2, 1, true, 2, false},  {1, 2, true, 3, false}, {3, 3, false, 3, false}, {3, 3, true, 4, true},
    };
    for (const Step& step : steps) {
        StartedAttempt attempt = seated.start(step.trial, step.position);
        StoreAnswer answer =
            seated.store->storeResult(seated.token, resultOf(attempt, step.trial, step.position, "{}", step.complete));
        EXPECT_EQ(answer.outcome, StoreOutcome::created);
        EXPECT_EQ(answer.standing.position, step.nextPosition);
        EXPECT_EQ(answer.standing.complete, step.participantComplete);
        EXPECT_EQ(answer.completionCode, "CODE1");
    }
    EXPECT_EQ(seated.store->standing("P01").position, 4);
    EXPECT_EQ(seated.store->sessionParticipant(seated.token)->completedAt, startTime + 5000);
    EXPECT_EQ(seated.store->claimSession("P01", "later", startTime + 99'000, leaseSeconds, false),
              ClaimOutcome::completed);
    EXPECT_EQ(seated.store->claimSession("P01", "later", startTime + 99'000, leaseSeconds, true),
              ClaimOutcome::granted);
}

TEST_P(StoreTest, ProgressCountsParticipantsAttemptsAndResults) {
    Seated seated(openStore());
    EXPECT_EQ(seated.store->progress(startTime).lastActivity, startTime);
    // An attempt cut off and sent as such, then the one that ends the trial:
    // one complete result and one incomplete, never two results.
    StartedAttempt cut = seated.start(2, 1);
    seated.store->storeResult(seated.token, resultOf(cut, 2, 1, "{}", false));
    StartedAttempt done = seated.start(2, 1);
    seated.store->storeResult(seated.token, resultOf(done, 2, 1, "{}"));
    seated.start(1, 2);
    seated.store->participantFor("P02", {}, seated.plans.maker(), startTime);
    seated.store->participantFor("P03", {}, seated.plans.maker(), startTime);

    Progress progress = seated.store->progress(startTime + 10'000);
    EXPECT_EQ(progress.participantsStarted, 3);
    EXPECT_EQ(progress.participantsInProgress, 3);
    EXPECT_EQ(progress.participantsCompleted, 0);
    EXPECT_EQ(progress.activeSessions, 1);
    EXPECT_EQ(progress.incompleteAttempts, 1);
    EXPECT_EQ(progress.resultsPerTrial, (std::map<int, ResultCounts>{{2, {1, 1}}}));
    EXPECT_EQ(progress.lastActivity, startTime + 5000);
    EXPECT_EQ(seated.store->progress(startTime + 31'000).activeSessions, 0);
}

TEST_P(StoreTest, ExportGivesParticipantsWithTheirResultsAndOpenAttempts) {
    Seated seated(openStore());
    seated.store->participantFor("P02", {{"PROLIFIC_PID", "P02"}}, seated.plans.maker(), startTime);
    StartedAttempt failed = seated.start(2, 1);
    ResultRow withoutRecording = resultOf(failed, 2, 1, R"({"n":"é"})", false);
    withoutRecording.recording.reset();
    seated.store->storeResult(seated.token, withoutRecording);
    StartedAttempt retried = seated.start(2, 1);
    ResultRow large = resultOf(retried, 2, 1, "{}");
    large.recording = std::vector<std::uint8_t>(100'000);
    for (std::size_t index = 0; index < large.recording->size(); ++index) {
        (*large.recording)[index] = static_cast<std::uint8_t>(index * 7);
    }
    seated.store->storeResult(seated.token, large);
    StartedAttempt open = seated.start(1, 2);

    std::vector<std::string> visits;
    std::vector<StoredResult> results;
    seated.store->exportRows({
        [&](const Participant& participant) {
            visits.push_back("participant " + participant.id + " " +
                             (participant.parameters.empty() ? "" : participant.parameters.at("PROLIFIC_PID")));
        },
        [&](const StoredResult& result) {
            visits.push_back("result " + result.participant + " " + std::to_string(result.attempt.attempt));
            results.push_back(result);
        },
        [&](const AttemptRow& attempt) { visits.push_back("open " + attempt.participant + " " + attempt.attemptId); },
    });
    EXPECT_EQ(visits, (std::vector<std::string>{"participant P01 ", "result P01 1", "result P01 2",
                                                "open P01 " + open.attemptId, "participant P02 P02"}));
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0].body, withoutRecording.body);
    EXPECT_FALSE(results[0].complete);
    EXPECT_FALSE(results[0].recording.has_value());
    EXPECT_EQ(results[0].attempt.recordingNumber, failed.recordingNumber);
    EXPECT_EQ(results[0].attempt.trial, 2);
    EXPECT_EQ(results[0].attempt.position, 1);
    EXPECT_EQ(results[0].attempt.startedAt, startTime + 1000);
    EXPECT_EQ(results[1].recording, large.recording);
    EXPECT_TRUE(results[1].complete);
    EXPECT_EQ(results[1].receivedAt, startTime + 5000);
}

// A replay ended before its first record keeps a recording of no bytes,
// which the export writes as an empty file its sidecar names.
TEST_P(StoreTest, AnEmptyRecordingComesBackAsNoBytesRatherThanNone) {
    Seated seated(openStore());
    const StartedAttempt attempt = seated.start(2, 1);
    ResultRow empty = resultOf(attempt, 2, 1, "{}");
    empty.recording = std::vector<std::uint8_t>{};
    seated.store->storeResult(seated.token, empty);
    std::vector<StoredResult> results;
    seated.store->exportRows({
        [](const Participant&) {},
        [&](const StoredResult& result) { results.push_back(result); },
        [](const AttemptRow&) {},
    });
    ASSERT_EQ(results.size(), 1U);
    ASSERT_TRUE(results[0].recording.has_value());
    EXPECT_TRUE(results[0].recording->empty());
}

TEST_P(StoreTest, SchemaIsMadeOnceAndKeptOnReopen) {
    PlanRecorder plans;
    {
        auto store = openStore();
        store->participantFor("P01", {}, plans.maker(), startTime);
        EXPECT_EQ(store->adminTokenHash(), std::nullopt);
        EXPECT_TRUE(store->setAdminTokenHashIfNone("salt:first"));
    }
    auto reopened = openStore();
    auto again = openStore();  // a second server on the same database
    EXPECT_EQ(reopened->participantFor("p01", {}, plans.maker(), startTime).arrivalNumber, 1);
    EXPECT_EQ(reopened->participantFor("P02", {}, plans.maker(), startTime).arrivalNumber, 2);
    EXPECT_EQ(plans.calls, 2);
    EXPECT_FALSE(again->setAdminTokenHashIfNone("salt:second"));
    EXPECT_EQ(again->adminTokenHash(), "salt:first");
    reopened->setAdminTokenHash("salt:replaced");
    EXPECT_EQ(again->adminTokenHash(), "salt:replaced");
}

TEST_P(StoreTest, DatabaseOfANewerSchemaIsRefused) {
    openStore();
    openBareDatabase()->transact(TransactionKind::decide, [](SqlTransaction& transaction) {
        transaction.query("UPDATE schema_version SET version = version + 1", {});
    });
    try {
        openStore();
        FAIL() << "a database of a newer schema was opened";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("newer"), std::string::npos) << error.what();
    }
}

TEST_P(StoreTest, OlderSchemaIsBroughtUpToDateKeepingItsData) {
    PlanRecorder plans;
    openStore()->participantFor("P01", {}, plans.maker(), startTime);
    // Back to the first version: without the index the second one adds, nor
    // PostgreSQL's sequence of the third, nor the fourth's column.
    openBareDatabase()->transact(TransactionKind::schema, [this](SqlTransaction& transaction) {
        transaction.script("DROP INDEX participants_by_lease");
        transaction.script("ALTER TABLE participants DROP COLUMN scripted");
        if (GetParam() == Backend::postgresql)
            transaction.script("DROP SEQUENCE recording_numbers; DROP TABLE log_flushes");
        transaction.query("UPDATE schema_version SET version = 1", {});
    });
    auto store = openStore();
    EXPECT_EQ(store->participantFor("p01", {}, plans.maker(), startTime).arrivalNumber, 1);
    openBareDatabase()->transact(TransactionKind::read, [](SqlTransaction& transaction) {
        EXPECT_EQ(transaction.query("SELECT version FROM schema_version", {}),
                  (std::vector<SqlRow>{{std::int64_t{currentSchemaVersion()}}}));
    });
    openBareDatabase()->transact(TransactionKind::decide, [](SqlTransaction& transaction) {
        EXPECT_NO_THROW(transaction.script("DROP INDEX participants_by_lease"));
    });
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, testing::Values(Backend::sqlite, Backend::postgresql),
                         store_testing::backendName);

}  // namespace
