// Two store objects on one database, as two servers: decisions raced from
// threads have exactly one winner each round.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "store_backend.h"

namespace {

using namespace serve;
using store_testing::Backend;
using store_testing::PlanRecorder;

class ConcurrentStoreTest : public store_testing::StoreTest {};

// Every call is given this same time, so no lease runs out during the test however slowly the
// threads run.
constexpr UtcMilliseconds now = 1'800'000'000'000;
constexpr int rounds = 200;

// Runs first and second at the same moment on two threads.
template <typename First, typename Second>
void race(First first, Second second) {
    // Each thread counts the latch down and waits for the other, so neither call starts before
    // both threads are running.
    std::latch ready(2);
    std::thread other([&] {
        ready.arrive_and_wait();
        second();
    });
    ready.arrive_and_wait();
    first();
    // The join must come before the return: the other thread uses ready and the caller's variables
    // by reference, and the caller reads the results right afterwards.
    other.join();
}

TEST_P(ConcurrentStoreTest, TwoServersRacingForALeaseAndAResultIdHaveOneWinner) {
    std::unique_ptr<ResultStore> servers[2] = {openStore(), openStore()};
    PlanRecorder plans;
    for (int round = 0; round < rounds; ++round) {
        std::string participant = "R" + std::to_string(round);
        servers[round % 2]->participantFor(participant, {}, false, now);
        ClaimOutcome claims[2];
        race([&] { claims[0] = servers[0]->claimSession(participant, participant + "a", now, 30, false); },
             [&] { claims[1] = servers[1]->claimSession(participant, participant + "b", now, 30, false); });
        ASSERT_EQ((claims[0] == ClaimOutcome::granted) + (claims[1] == ClaimOutcome::granted), 1) << round;
        int winner = claims[0] == ClaimOutcome::granted ? 0 : 1;
        ASSERT_EQ(claims[1 - winner], ClaimOutcome::heldElsewhere) << round;

        std::string token = participant + (winner == 0 ? "a" : "b");
        ASSERT_TRUE(servers[winner]->beginParticipant(token, plans.maker(), 0, now)) << round;
        StartedAttempt attempt = servers[winner]->startAttempt(token, 2, 1, now).value();
        // The page's retry of one result reaching both servers: the same body
        // on even rounds, a different one (a faulty client) on odd rounds.
        ResultRow bodies[2];
        for (int server = 0; server < 2; ++server) {
            ResultRow& row = bodies[server];
            row.resultId = "result " + participant;
            row.attemptId = attempt.attemptId;
            row.trial = 2;
            row.position = 1;
            row.attempt = attempt.attempt;
            row.complete = true;
            row.body = round % 2 == 0 ? "{}" : "{\"from\":" + std::to_string(server) + "}";
            row.bodySha256 = "hash of " + row.body;
            row.receivedAt = now;
        }
        StoreOutcome outcomes[2];
        race([&] { outcomes[0] = servers[0]->storeResult(token, bodies[0]).outcome; },
             [&] { outcomes[1] = servers[1]->storeResult(token, bodies[1]).outcome; });
        ASSERT_EQ((outcomes[0] == StoreOutcome::created) + (outcomes[1] == StoreOutcome::created), 1) << round;
        int stored = outcomes[0] == StoreOutcome::created ? 0 : 1;
        EXPECT_EQ(outcomes[1 - stored], round % 2 == 0 ? StoreOutcome::repeated : StoreOutcome::conflict) << round;
    }
    std::map<std::string, std::string> bodies;
    servers[0]->exportRows(
        {nullptr, [&](const StoredResult& result) { bodies[result.resultId] = result.body; }, nullptr});
    EXPECT_EQ(bodies.size(), static_cast<std::size_t>(rounds));
    EXPECT_EQ(servers[1]->progress(now).participantsCompleted, 0);
}

TEST_P(ConcurrentStoreTest, TwoServersCreatingParticipantsAtOnceNumberThemWithoutGapsOrTwins) {
    std::unique_ptr<ResultStore> servers[2] = {openStore(), openStore()};
    std::set<std::int64_t> arrivals;
    for (int round = 0; round < rounds / 2; ++round) {
        // The same participant from two tabs reaching two servers, then two
        // different participants.
        Participant same[2];
        race(
            [&] {
                same[0] =
                    servers[0]->participantFor("same" + std::to_string(round), {}, false, now).participant.value();
            },
            [&] {
                same[1] =
                    servers[1]->participantFor("SAME" + std::to_string(round), {}, false, now).participant.value();
            });
        EXPECT_EQ(same[0].visitNumber, same[1].visitNumber) << round;
        EXPECT_EQ(same[0].id, same[1].id) << round;
        arrivals.insert(same[0].visitNumber);
        Participant different[2];
        race([&] { different[0] = servers[0]->participantFor(std::nullopt, {}, false, now).participant.value(); },
             [&] { different[1] = servers[1]->participantFor(std::nullopt, {}, false, now).participant.value(); });
        EXPECT_NE(different[0].id, different[1].id) << round;
        arrivals.insert(different[0].visitNumber);
        arrivals.insert(different[1].visitNumber);
    }
    ASSERT_EQ(arrivals.size(), static_cast<std::size_t>(rounds / 2 * 3));
    EXPECT_EQ(*arrivals.begin(), 1);
    EXPECT_EQ(*arrivals.rbegin(), rounds / 2 * 3);
}

// Two participants beginning at once on two servers: each draw sees the
// other's, so that no two present share an arrival.
TEST_P(ConcurrentStoreTest, TwoServersDrawingArrivalsAtOnceGiveEachItsOwn) {
    std::unique_ptr<ResultStore> servers[2] = {openStore(), openStore()};
    PlanRecorder plans[2];
    std::set<int> arrivals;
    for (int round = 0; round < rounds / 4; ++round) {
        std::optional<Participant> begun[2];
        for (int server = 0; server < 2; ++server) {
            const std::string id = "D" + std::to_string(round) + "-" + std::to_string(server);
            servers[server]->participantFor(id, {}, false, now);
            ASSERT_EQ(servers[server]->claimSession(id, id, now, 30, false), ClaimOutcome::granted);
        }
        const auto begin = [&](int server) {
            const std::string id = "D" + std::to_string(round) + "-" + std::to_string(server);
            begun[server] = servers[server]->beginParticipant(id, plans[server].maker(), 0, now);
        };
        race([&] { begin(0); }, [&] { begin(1); });
        ASSERT_TRUE(begun[0] && begun[1]) << round;
        arrivals.insert(begun[0]->arrival->number);
        arrivals.insert(begun[1]->arrival->number);
    }
    ASSERT_EQ(arrivals.size(), static_cast<std::size_t>(rounds / 2));
    EXPECT_EQ(*arrivals.rbegin(), rounds / 2 - 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConcurrentStoreTest, testing::Values(Backend::sqlite, Backend::postgresql),
                         store_testing::backendName);

}  // namespace
