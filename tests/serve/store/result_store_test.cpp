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
        store_testing::beginParticipant(*store, participant, token, plans, startTime);
    }
    StartedAttempt start(int trial, int position) const {
        auto started = store->startAttempt(token, trial, position, startTime + 1000);
        EXPECT_TRUE(started.has_value());
        return started.value_or(StartedAttempt{});
    }
};

// A newcomer is kept only once answered and while their link is open and
// has room; one already known is found whatever their link says now.
TEST_P(StoreTest, NewcomersComeInByTheirLinkWhileItHasRoom) {
    auto store = openStore();
    const Newcomer panel{.link = "panel", .quota = 2, .info = {{"age", "30"}}};
    Newcomer unanswered = panel;
    unanswered.answered = false;
    Newcomer closed = panel;
    closed.link = "pilot";
    closed.linkOpen = false;
    struct Case {
        std::optional<std::string> id;
        Newcomer newcomer;
        std::optional<ArrivalRefusal> refusal;
    };
    const std::vector<Case> cases = {
        {"P01", unanswered, ArrivalRefusal::answersNeeded},
        {std::nullopt, unanswered, ArrivalRefusal::answersNeeded},
        {"P01", panel, std::nullopt},
        {"p01", unanswered, std::nullopt},
        {std::nullopt, panel, std::nullopt},
        {"P03", panel, ArrivalRefusal::linkFull},
        {"P01", closed, std::nullopt},
        {"P04", closed, ArrivalRefusal::linkClosed},
        {"P04", Newcomer{.link = "lab"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.value_or("drawn") + " by " + c.newcomer.link);
        const Arrival arrival = store->participantFor(c.id, c.newcomer, false, startTime);
        EXPECT_EQ(arrival.participant.has_value(), !c.refusal);
        if (c.refusal) {
            EXPECT_EQ(arrival.refusal, *c.refusal);
        }
    }
    const Participant first = store->participantFor("P01", {}, false, startTime).participant.value();
    EXPECT_EQ(first.link, "panel");
    EXPECT_EQ(first.info, (ParticipantInfo{{"age", "30"}}));
    EXPECT_EQ(first.visitNumber, 1);
    EXPECT_EQ(store->participantFor("P04", {}, false, startTime).participant.value().visitNumber, 3);
    EXPECT_EQ(store->progress(startTime).participantsStarted, 3);
}

TEST_P(StoreTest, DeclinedConsentsAreCounted) {
    auto store = openStore();
    EXPECT_EQ(store->progress(startTime).consentsDeclined, 0);
    for (int k = 0; k < 3; ++k) store->countConsentDeclined();
    EXPECT_EQ(openStore()->progress(startTime).consentsDeclined, 3);
    EXPECT_EQ(store->progress(startTime).participantsStarted, 0);
}

TEST_P(StoreTest, ParticipantsAreFoundWithoutCaseAndKeepTheirFirstPlan) {
    auto store = openStore();
    PlanRecorder plans;
    Participant visitor =
        store
            ->participantFor("Ab-1.x_Z", {.parameters = {{"PROLIFIC_PID", "Ab-1.x_Z"}, {"study", "7"}}}, false,
                             startTime)
            .participant.value();
    EXPECT_EQ(visitor.id, "Ab-1.x_Z");
    EXPECT_EQ(visitor.visitNumber, 1);
    EXPECT_FALSE(visitor.began());
    EXPECT_TRUE(visitor.plan.order.empty());
    EXPECT_EQ(visitor.createdAt, startTime);
    EXPECT_EQ(plans.calls, 0);

    // Only the session that holds the lease begins; the plan is drawn once.
    EXPECT_EQ(store->beginParticipant("no lease", plans.maker(), 0, startTime), std::nullopt);
    ASSERT_EQ(store->claimSession("ab-1.X_z", "tab", startTime, leaseSeconds, false), ClaimOutcome::granted);
    Participant first = store->beginParticipant("tab", plans.maker(), 0, startTime + 7).value();
    EXPECT_EQ(first.arrival->number, 0);
    EXPECT_EQ(first.beganAt, startTime + 7);
    EXPECT_EQ(first.plan.seed, 0xfedcba9876543211ULL);  // beyond a signed 64-bit number
    EXPECT_EQ(first.plan.group, std::nullopt);
    EXPECT_EQ(first.plan.order, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(first.completionCode, "CODE1");
    plans.order = {3, 3};
    EXPECT_EQ(store->beginParticipant("tab", plans.maker(), 0, startTime + 8)->plan.order, first.plan.order);
    EXPECT_EQ(plans.calls, 1);

    Participant again = store->participantFor("aB-1.X_z", {.parameters = {{"other", "link"}}}, false, startTime + 1)
                            .participant.value();
    EXPECT_EQ(again.id, "Ab-1.x_Z");
    EXPECT_EQ(again.visitNumber, 1);
    EXPECT_EQ(again.plan.order, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(again.parameters, (Parameters{{"PROLIFIC_PID", "Ab-1.x_Z"}, {"study", "7"}}));
    EXPECT_EQ(again.createdAt, startTime);

    Participant second = store_testing::beginParticipant(*store, "P02", "second", plans, startTime);
    EXPECT_EQ(second.visitNumber, 2);
    EXPECT_EQ(second.arrival->number, 1);
    EXPECT_EQ(second.plan.group, "B");
    EXPECT_EQ(second.plan.groupArrival, 1);
    EXPECT_EQ(second.plan.order, (std::vector<int>{3, 3}));

    Participant drawn = store->participantFor(std::nullopt, {}, true, startTime).participant.value();
    EXPECT_TRUE(std::regex_match(drawn.id, std::regex("P[A-Z2-7]{10}"))) << drawn.id;
    EXPECT_EQ(drawn.visitNumber, 3);
    EXPECT_TRUE(drawn.scripted);
    Participant drawnAgain = store->participantFor(std::nullopt, {}, false, startTime).participant.value();
    EXPECT_NE(drawnAgain.id, drawn.id);
    EXPECT_EQ(drawnAgain.visitNumber, 4);
}

// Who holds their arrival when the next participant begins: those in
// progress and those complete; a visit that never began, one who stopped
// coming, one excluded and one deleted leave theirs to the next.
TEST_P(StoreTest, ArrivalsAreDrawnAmongThoseCompleteOrInProgress) {
    auto store = openStore();
    PlanRecorder plans;
    plans.order = {1};
    const UtcMilliseconds abandonedBefore = startTime + 60'000;
    const auto begin = [&](const std::string& id, UtcMilliseconds at) {
        store->participantFor(id, {}, false, at);
        EXPECT_EQ(store->claimSession(id, id, at, leaseSeconds, false), ClaimOutcome::granted);
        return store->beginParticipant(id, plans.maker(), at - 60'000, at).value();
    };
    const auto complete = [&](const std::string& id) {
        const StartedAttempt attempt = store->startAttempt(id, 1, 1, startTime + 70'000).value();
        ResultRow row = resultOf(attempt, 1, 1, "{}");
        row.receivedAt = startTime + 70'000;
        EXPECT_TRUE(store->storeResult(id, row).standing.complete);
    };
    // Arrivals 0 to 5, all begun before the abandonment time.
    for (const char* id : {"done", "dropped", "excluded", "deleted", "active", "restored"}) begin(id, startTime);
    store->participantFor("visitor", {}, false, startTime + 65'000);
    complete("done");
    EXPECT_TRUE(store->renewSession("active", startTime + 61'000, leaseSeconds));
    EXPECT_TRUE(store->renewSession("restored", startTime + 61'000, leaseSeconds));
    EXPECT_EQ(store->excludeParticipant("excluded", "did not follow the instructions", startTime + 62'000),
              ActionOutcome::done);
    EXPECT_EQ(store->excludeParticipant("restored", "by mistake", startTime + 62'000), ActionOutcome::done);
    EXPECT_EQ(store->restoreParticipant("restored", "the mistake mended", startTime + 63'000), ActionOutcome::done);
    EXPECT_EQ(store->deleteParticipant("deleted", "withdrew consent", startTime + 64'000), ActionOutcome::done);

    const Participant next = begin("next", startTime + 66'000);
    std::vector<int> present;
    for (const study::Arrival& arrival : plans.present) present.push_back(arrival.number);
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, (std::vector<int>{0, 4, 5}));  // done, active, restored
    EXPECT_EQ(next.arrival->number, 1);               // the one who dropped out left theirs
    EXPECT_EQ(begin("after", startTime + 67'000).arrival->number, 2);

    const std::map<std::string, ParticipantStatus> expected = {
        {"done", ParticipantStatus::complete},     {"dropped", ParticipantStatus::abandoned},
        {"excluded", ParticipantStatus::excluded}, {"deleted", ParticipantStatus::deleted},
        {"active", ParticipantStatus::inProgress}, {"restored", ParticipantStatus::inProgress},
        {"visitor", ParticipantStatus::started},   {"next", ParticipantStatus::inProgress},
        {"after", ParticipantStatus::inProgress},
    };
    std::map<std::string, ParticipantStatus> listed;
    for (const ParticipantSummary& summary : store->participants(abandonedBefore)) {
        listed[summary.participant.id] = summary.status;
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(store->progress(startTime + 70'000, abandonedBefore).participantsByStatus,
              (std::map<ParticipantStatus, std::int64_t>{{ParticipantStatus::started, 1},
                                                         {ParticipantStatus::inProgress, 4},
                                                         {ParticipantStatus::complete, 1},
                                                         {ParticipantStatus::abandoned, 1},
                                                         {ParticipantStatus::excluded, 1},
                                                         {ParticipantStatus::deleted, 1}}));
    const ParticipantSummary done = store->participantSummary("DONE", abandonedBefore).value();
    EXPECT_EQ(done.trialsComplete, 1);
    EXPECT_EQ(done.attempts, 1);
    EXPECT_EQ(done.participant.completionCode, "CODE1");
    EXPECT_EQ(store->participantSummary("excluded", 0)->participant.exclusionReason, "did not follow the instructions");
    EXPECT_EQ(store->participantSummary("nobody", 0), std::nullopt);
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
    store->participantFor("P01", {}, false, startTime);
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
    store_testing::beginParticipant(*seated.store, "P02", "other", seated.plans, startTime);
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
    store_testing::beginParticipant(*seated.store, "P02", "stranger", seated.plans, startTime);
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
    StartedAttempt done = seated.start(2, 1);
    seated.store->storeResult(seated.token, resultOf(done, 2, 1, "{}"));
    StartedAttempt failed = seated.start(1, 2);
    seated.store->storeResult(seated.token, resultOf(failed, 1, 2, "{}", false));
    seated.start(1, 2);
    seated.store->participantFor("P02", {}, false, startTime);
    seated.store->participantFor("P03", {}, false, startTime);

    Progress progress = seated.store->progress(startTime + 10'000);
    EXPECT_EQ(progress.participantsStarted, 3);
    EXPECT_EQ(progress.participantsInProgress, 3);
    EXPECT_EQ(progress.participantsCompleted, 0);
    EXPECT_EQ(progress.activeSessions, 1);
    EXPECT_EQ(progress.incompleteAttempts, 1);
    EXPECT_EQ(progress.completeResultsPerTrial, (std::map<int, std::int64_t>{{2, 1}}));
    EXPECT_EQ(progress.incompleteResultsPerTrial, (std::map<int, std::int64_t>{{1, 1}}));
    EXPECT_EQ(progress.participantsByStatus, (std::map<ParticipantStatus, std::int64_t>{
                                                 {ParticipantStatus::started, 2}, {ParticipantStatus::inProgress, 1}}));
    // An excluded participant's results are no longer counted.
    seated.store->excludeParticipant("P01", "test", startTime + 10'000);
    EXPECT_TRUE(seated.store->progress(startTime + 10'000).completeResultsPerTrial.empty());
    EXPECT_EQ(progress.lastActivity, startTime + 5000);
    EXPECT_EQ(seated.store->progress(startTime + 31'000).activeSessions, 0);
}

TEST_P(StoreTest, ExportGivesParticipantsWithTheirResultsAndOpenAttempts) {
    Seated seated(openStore());
    seated.store->participantFor("P02", {.parameters = {{"PROLIFIC_PID", "P02"}}}, false, startTime);
    ASSERT_EQ(seated.store->claimSession("P02", "second", startTime, leaseSeconds, false), ClaimOutcome::granted);
    seated.store->beginParticipant("second", seated.plans.maker(), 0, startTime);
    seated.store->participantFor("not begun", {}, false, startTime);  // has nothing to export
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
    {
        auto store = openStore();
        store->participantFor("P01", {}, false, startTime);
        EXPECT_EQ(store->adminTokenHash(), std::nullopt);
        EXPECT_TRUE(store->setAdminTokenHashIfNone("salt:first"));
    }
    auto reopened = openStore();
    auto again = openStore();  // a second server on the same database
    EXPECT_EQ(reopened->participantFor("p01", {}, false, startTime).participant.value().visitNumber, 1);
    EXPECT_EQ(reopened->participantFor("P02", {}, false, startTime).participant.value().visitNumber, 2);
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
    {
        auto store = openStore();
        PlanRecorder plans;
        store_testing::beginParticipant(*store, "P01", "first", plans, startTime);
        store_testing::beginParticipant(*store, "P02", "second", plans, startTime + 1);
        store_testing::beginParticipant(*store, "P03", "third", plans, startTime + 2);
    }
    // Back to the first version: without the index the second one adds, nor
    // PostgreSQL's sequence of the third, nor the fourth's column, nor the
    // fifth's and sixth's links, answers and declines, nor the seventh's
    // arrivals, admin log and sign-ins.
    openBareDatabase()->transact(TransactionKind::schema, [this](SqlTransaction& transaction) {
        transaction.script("DROP INDEX participants_by_lease");
        transaction.script("DROP INDEX participants_by_link");
        for (const char* column : {"scripted", "link", "info", "arrival", "group_arrival", "began_at", "design",
                                   "excluded_at", "exclusion_reason", "deleted_at"}) {
            transaction.script(std::string("ALTER TABLE participants DROP COLUMN ") + column);
        }
        transaction.script("DROP TABLE admin_actions; DROP TABLE admin_sign_ins");
        transaction.script("DELETE FROM counters WHERE name IN ('draw', 'consent_declined')");
        if (GetParam() == Backend::postgresql)
            transaction.script("DROP SEQUENCE recording_numbers; DROP TABLE log_flushes");
        transaction.query("UPDATE schema_version SET version = 1", {});
    });
    auto store = openStore();
    // Those of before drew their arrival on their first visit.
    const std::vector<ParticipantSummary> listed = store->participants(0);
    ASSERT_EQ(listed.size(), 3U);
    for (std::size_t index = 0; index < listed.size(); ++index) {
        const Participant& participant = listed[index].participant;
        EXPECT_EQ(participant.visitNumber, static_cast<std::int64_t>(index) + 1);
        EXPECT_EQ(participant.arrival->number, static_cast<int>(index));
        EXPECT_EQ(participant.arrival->groupNumber, index == 2 ? 1 : 0) << participant.id;  // P01 and P03: no group
        EXPECT_EQ(participant.beganAt, participant.createdAt);
        EXPECT_EQ(listed[index].status, ParticipantStatus::inProgress);
        EXPECT_EQ(participant.link, std::nullopt) << "came before links were kept";
        EXPECT_TRUE(participant.info.empty());
    }
    EXPECT_EQ(store->participantFor("p04", {}, false, startTime).participant.value().visitNumber, 4);
    store->countConsentDeclined();
    EXPECT_EQ(store->progress(startTime).consentsDeclined, 1);
    openBareDatabase()->transact(TransactionKind::read, [](SqlTransaction& transaction) {
        EXPECT_EQ(transaction.query("SELECT version FROM schema_version", {}),
                  (std::vector<SqlRow>{{std::int64_t{currentSchemaVersion()}}}));
    });
    openBareDatabase()->transact(TransactionKind::decide, [](SqlTransaction& transaction) {
        EXPECT_NO_THROW(transaction.script("DROP INDEX participants_by_lease"));
    });
}

// Exclusion, restoration and deletion as the admin does them: each logged
// with its reason, none twice, and a deleted participant's results gone
// while the participant stays.
TEST_P(StoreTest, AdminActionsChangeParticipantsAndAreLogged) {
    Seated seated(openStore());
    const StartedAttempt attempt = seated.start(2, 1);
    seated.store->storeResult(seated.token, resultOf(attempt, 2, 1, "{}"));
    ResultStore& store = *seated.store;
    struct Step {
        const char* action;
        const char* participant;
        ActionOutcome expected;
    };
    const std::vector<Step> steps = {
        {"restore", "P01", ActionOutcome::unchanged},
        {"exclude", "p01", ActionOutcome::done},
        {"exclude", "P01", ActionOutcome::unchanged},
        {"restore", "P01", ActionOutcome::done},
        {"delete", "P01", ActionOutcome::done},
        {"delete", "P01", ActionOutcome::unchanged},
        {"restore", "P01", ActionOutcome::unchanged},
        {"exclude", "P01", ActionOutcome::unchanged},
        {"exclude", "nobody", ActionOutcome::noSuchParticipant},
    };
    UtcMilliseconds at = startTime + 10'000;
    for (const Step& step : steps) {
        const std::string reason = std::string(step.action) + " at " + std::to_string(at);
        const std::string action = step.action;
        const ActionOutcome outcome = action == "exclude"   ? store.excludeParticipant(step.participant, reason, at)
                                      : action == "restore" ? store.restoreParticipant(step.participant, reason, at)
                                                            : store.deleteParticipant(step.participant, reason, at);
        EXPECT_EQ(outcome, step.expected) << reason;
        ++at;
    }
    std::vector<std::string> log;
    for (const LoggedAction& logged : store.adminLog()) {
        log.push_back(std::to_string(logged.number) + " " + adminActionName(logged.action) + " " + logged.participant +
                      ": " + logged.reason);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"1 exclude P01: exclude at " + std::to_string(startTime + 10'001),
                                             "2 restore P01: restore at " + std::to_string(startTime + 10'003),
                                             "3 delete P01: delete at " + std::to_string(startTime + 10'004)}));
    // Deleted: no results, no attempts, no export, no more sessions; the visit stays.
    const ParticipantSummary deleted = store.participantSummary("P01", 0).value();
    EXPECT_EQ(deleted.status, ParticipantStatus::deleted);
    EXPECT_EQ(deleted.attempts, 0);
    EXPECT_EQ(deleted.participant.visitNumber, 1);
    bool exported = false;
    store.exportRows({[&](const Participant&) { exported = true; }, nullptr, nullptr}, true);
    EXPECT_FALSE(exported);
    EXPECT_EQ(store.claimSession("P01", "back", at, leaseSeconds, false), ClaimOutcome::notAdmitted);
    EXPECT_FALSE(store.startAttempt(seated.token, 2, 1, at));
    EXPECT_TRUE(store.progress(at).completeResultsPerTrial.empty());
}

// An excluded participant is exported only when asked for, and cannot come back.
TEST_P(StoreTest, ExcludedParticipantsAreLeftOutOfTheExportUnlessAsked) {
    Seated seated(openStore());
    store_testing::beginParticipant(*seated.store, "P02", "second", seated.plans, startTime);
    seated.store->excludeParticipant("P01", "a bot", startTime + 1);
    const auto exported = [&](bool withExcluded) {
        std::vector<std::string> ids;
        seated.store->exportRows(
            {[&](const Participant& participant) { ids.push_back(participant.id); }, nullptr, nullptr}, withExcluded);
        return ids;
    };
    EXPECT_EQ(exported(false), (std::vector<std::string>{"P02"}));
    EXPECT_EQ(exported(true), (std::vector<std::string>{"P01", "P02"}));
    // One participant's rows, whatever their status, for the admin's page of them.
    const StartedAttempt attempt = seated.store->startAttempt("second", 2, 1, startTime + 2).value();
    seated.store->storeResult("second", resultOf(attempt, 2, 1, "{}"));
    seated.store->startAttempt("second", 1, 2, startTime + 3);
    std::vector<std::string> visits;
    EXPECT_TRUE(seated.store->exportParticipant(
        "p02", {[&](const Participant& participant) { visits.push_back("participant " + participant.id); },
                [&](const StoredResult& result) { visits.push_back("result " + result.resultId); },
                [&](const AttemptRow& open) { visits.push_back("open " + std::to_string(open.trial)); }}));
    EXPECT_EQ(visits, (std::vector<std::string>{"participant P02", "result result-" + attempt.attemptId, "open 1"}));
    EXPECT_TRUE(seated.store->exportParticipant("P01", {}));
    EXPECT_FALSE(seated.store->exportParticipant("nobody", {}));
    EXPECT_EQ(seated.store->claimSession("P01", "again", startTime + 99'000, leaseSeconds, false),
              ClaimOutcome::notAdmitted);
    EXPECT_FALSE(seated.store->renewSession(seated.token, startTime + 2, leaseSeconds));
}

TEST_P(StoreTest, PausingAndClosingKeepAMessageAndAreLogged) {
    auto store = openStore();
    EXPECT_EQ(store->availability().state, StudyState::open);
    store->setAvailability({StudyState::paused, "Back on Monday."}, "lab closed", startTime);
    EXPECT_EQ(store->availability().state, StudyState::paused);
    EXPECT_EQ(store->availability().message, "Back on Monday.");
    auto other = openStore();  // another server sees it at once
    other->setAvailability({StudyState::closed, "The study is full."}, "", startTime + 1);
    EXPECT_EQ(store->availability().state, StudyState::closed);
    EXPECT_EQ(store->availability().message, "The study is full.");
    store->setAvailability({StudyState::open, "ignored"}, "reopened", startTime + 2);
    EXPECT_EQ(store->availability().state, StudyState::open);
    EXPECT_EQ(store->availability().message, "");
    std::vector<std::string> actions;
    for (const LoggedAction& logged : store->adminLog()) actions.push_back(adminActionName(logged.action));
    EXPECT_EQ(actions, (std::vector<std::string>{"pause", "close", "open"}));
}

TEST_P(StoreTest, AdminSignInsHoldOnEveryServerUntilSignOutExpiryOrANewToken) {
    auto store = openStore();
    auto other = openStore();
    store->setAdminTokenHash("salt:first");
    store->openAdminSignIn("cookie one", startTime, startTime + 1000);
    store->openAdminSignIn("cookie two", startTime, startTime + 1000);
    EXPECT_TRUE(other->adminSignInHolds("cookie one", startTime + 1000));
    EXPECT_FALSE(other->adminSignInHolds("cookie one", startTime + 1001));  // expired
    EXPECT_FALSE(other->adminSignInHolds("unknown", startTime));
    other->closeAdminSignIn("cookie one");
    EXPECT_FALSE(store->adminSignInHolds("cookie one", startTime));
    EXPECT_TRUE(store->adminSignInHolds("cookie two", startTime));
    other->setAdminTokenHash("salt:second");
    EXPECT_FALSE(store->adminSignInHolds("cookie two", startTime));
    store->logFailedSignIn("203.0.113.9", startTime + 5);
    const std::vector<LoggedAction> log = other->adminLog();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].action, AdminAction::failedSignIn);
    EXPECT_EQ(log[0].reason, "203.0.113.9");
    EXPECT_EQ(log[0].at, startTime + 5);
}

// The designs participants began under, and a change of the study accepted:
// each participant of a changed design logged with the changes, and moved on.
TEST_P(StoreTest, ChangedDesignsAreListedAndAcceptedPerParticipant) {
    auto store = openStore();
    PlanRecorder plans;
    plans.design = R"([{"data set":"EARTH"}])";
    store_testing::beginParticipant(*store, "P01", "first", plans, startTime);
    store_testing::beginParticipant(*store, "P02", "second", plans, startTime);
    plans.design = R"([{"data set":"NIGHT"}])";
    store_testing::beginParticipant(*store, "P03", "third", plans, startTime);
    store->participantFor("visitor", {}, false, startTime);
    EXPECT_EQ(store->designsInUse(),
              (std::vector<std::string>{R"([{"data set":"EARTH"}])", R"([{"data set":"NIGHT"}])"}));
    store->acceptChangedStudy({{R"([{"data set":"EARTH"}])", "trial 1: data set EARTH is now NIGHT"}},
                              R"([{"data set":"NIGHT"}])", startTime + 9);
    EXPECT_EQ(store->designsInUse(), (std::vector<std::string>{R"([{"data set":"NIGHT"}])"}));
    std::vector<std::string> log;
    for (const LoggedAction& logged : store->adminLog()) {
        log.push_back(std::string(adminActionName(logged.action)) + " " + logged.participant + ": " + logged.reason);
    }
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"accept-changed-study P01: trial 1: data set EARTH is now NIGHT",
                                             "accept-changed-study P02: trial 1: data set EARTH is now NIGHT"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, testing::Values(Backend::sqlite, Backend::postgresql),
                         store_testing::backendName);

}  // namespace
