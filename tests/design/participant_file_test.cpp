// participant.json: answers checked against their fields, the trials'
// fingerprint and its changes in words, and the file read back as written.
#include "study_model/participant_file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "design_fixture.h"

using namespace design_test;

namespace {

// Runs answers through infoProblem, which returns an empty string for a good answer and otherwise
// a sentence naming the field.
TEST(ParticipantInfo, AnswersAreCheckedAgainstTheirField) {
    // The last two values are the bounds, and both are allowed answers: 18 and 99 pass, while 17
    // and 100 do not.
    study::ParticipantField age{"age", study::ParticipantField::Type::integer, {}, 18, 99};
    study::ParticipantField hand{"hand", study::ParticipantField::Type::choice, {"left", "right"}, {}, {}};
    study::ParticipantField note{"note", study::ParticipantField::Type::text, {}, {}, {}};
    struct Case {
        // A reference, so the three fields above must outlive the table of cases.
        const study::ParticipantField& field;
        std::string answer;
        std::string problem;
    };
    // The twenty-digit answer is larger than a 64-bit integer can hold and must still get the
    // ordinary range message instead of wrapping into the range. The choices are matched with
    // their case, so "Left" is not "left". A text of 201 bytes is one over the limit.
    const Case cases[] = {
        {age, "18", ""},
        {age, "+99", ""},
        {age, "17", "\"age\" is a whole number from 18 to 99, not \"17\""},
        {age, "100", "\"age\" is a whole number from 18 to 99, not \"100\""},
        {age, "3x", "\"age\" is a whole number from 18 to 99, not \"3x\""},
        {age, "99999999999999999999", "\"age\" is a whole number from 18 to 99"},
        {age, "", "\"age\" has no answer"},
        {hand, "left", ""},
        {hand, "Left", "\"hand\" is one of left, right, not \"Left\""},
        {note, "anything at all", ""},
        {note, "two\nlines", "\"note\" takes up to 200 bytes of text on one line"},
        {note, std::string(201, 'x'), "\"note\" takes up to 200 bytes of text on one line"},
    };
    for (const Case& c : cases) {
        const std::string problem = study::infoProblem(c.field, c.answer);
        // An empty expectation needs its own exact comparison: cut to length 0, a problem of
        // whatever wording would equal it and the check would always pass.
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "") << c.answer;
        } else {
            // Compares only as many characters as the case gives, so a case may leave out the end
            // of a message, as the twenty-digit one does.
            EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << c.answer;
        }
    }
}

TEST(Fingerprint, ChangesAreNamedTrialByTrial) {
    StudyText s;
    s.folder.writeFile("path.trj", std::string(8, '\0'));
    const study::Study before = s.read(
        "instructions = \"Look.\"\n" +
        trialsText("EA", {"vars = { speed = 1 }", "mode = \"replay\"\nreplay = \"path.trj\"\nposition = \"last\""}));
    // Taken while path.trj still holds its first content. Moving this below the second writeFile
    // would risk losing the difference the test looks for.
    const study::StudyFingerprint kept = study::fingerprintOf(before);

    // The wording of the instructions and the script are not the trials'.
    const study::Study reworded =
        s.read("instructions = \"Look around.\"\n" +
               trialsText("EA", {"vars = { speed = 1 }\nscript = \"walk.txt\"",
                                 "mode = \"replay\"\nreplay = \"path.trj\"\nposition = \"last\""}));
    // Trial 1 also gained a script here, and neither that nor the new instructions may count as a
    // change to the trials.
    EXPECT_TRUE(study::fingerprintChanges(kept, study::fingerprintOf(reworded)).empty());

    // Same name and same length, other bytes: the change can be noticed only from the content of
    // the file.
    s.folder.writeFile("path.trj", std::string(8, '\1'));
    const study::Study changed =
        s.read("time_limit_seconds = 30\n" +
               trialsText("NA", {"vars = { speed = 2, size = 3 }", "mode = \"replay\"\nreplay = \"path.trj\""}));
    // The list runs trial by trial. The time limit was set once for the whole study but is
    // reported under both trials, because a fingerprint holds what applies to each trial.
    // Variables are compared one by one, so size is added while speed changes from 1 to 2.
    EXPECT_EQ(study::fingerprintChanges(kept, study::fingerprintOf(changed)),
              (std::vector<std::string>{
                  "trial 1: data set E is now N",
                  "trial 1: time limit 30 was added",
                  "trial 1: variable size 3 was added",
                  "trial 1: variable speed 1 is now 2",
                  "trial 2: position last was removed",
                  "trial 2: the replayed path's file has other content",
                  "trial 2: time limit 30 was added",
              }));
    // A fingerprint compared with itself gives no changes.
    const study::Study longer = s.read(trialsText("EAB"));
    EXPECT_EQ(study::fingerprintChanges(study::fingerprintOf(longer), study::fingerprintOf(longer)).size(), 0u);
    // A different number of trials is reported ahead of the changes within trials, so it is looked
    // for at the front.
    EXPECT_EQ(study::fingerprintChanges(kept, study::fingerprintOf(longer)).front(),
              "the study had 2 trials and now has 3");
}

TEST(ParticipantFile, IsReadBackAsWritten) {
    testing_support::TempDir folder;
    EXPECT_EQ(study::readParticipantFile(folder.path()), std::nullopt);
    study::ParticipantFile file;
    file.participant = "p01";
    file.info = {{"age", {34}}, {"hand", {"left"}}};
    file.group = "B";
    file.arrival = 5;
    file.groupArrival = 2;
    file.fingerprint = {{{"data_set", "EARTH"}, {"vars.speed", "1.5"}}};
    file.acceptedChanges = {{"2026-01-02T03:04:05Z", {"trial 1: data set EARTH is now NIGHT"}}};
    study::writeParticipantFile(folder.path(), file);
    const std::optional<study::ParticipantFile> read = study::readParticipantFile(folder.path());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->participant, "p01");
    EXPECT_EQ(read->info, file.info);
    EXPECT_EQ(read->group, "B");
    EXPECT_EQ(read->arrival, 5);
    EXPECT_EQ(read->groupArrival, 2);
    EXPECT_EQ(read->fingerprint, file.fingerprint);
    ASSERT_EQ(read->acceptedChanges.size(), 1u);
    EXPECT_EQ(read->acceptedChanges[0].changes, file.acceptedChanges[0].changes);
    EXPECT_NE(folder.readFile("participant.json").find("\"changed_study_accepted\": true"), std::string::npos);
    EXPECT_NE(folder.readFile("participant.json").find("\"age\": 34,"), std::string::npos) << "a number";

    // An earlier runner kept every answer as text: read as it is.
    folder.writeFile("participant.json", R"({"participant": "p01", "info": {"age": "34"}, "group": null,
        "arrival": 0, "group_arrival": 0, "trials": [], "accepted_changes": []})");
    const study::ParticipantAnswer earlier = study::readParticipantFile(folder.path())->info.at("age");
    EXPECT_EQ(earlier, study::ParticipantAnswer{"34"});
    EXPECT_EQ(earlier.wholeNumber(), 34);
}

TEST(ParticipantInfo, AWholeNumberIsKeptAsANumberAndAnyOtherAnswerAsItsText) {
    const study::ParticipantField age{"age", study::ParticipantField::Type::integer, {}, {}, {}};
    const study::ParticipantField note{"note", study::ParticipantField::Type::text, {}, {}, {}};
    const struct {
        const study::ParticipantField& field;
        const char* answer;
        study::ParticipantAnswer kept;
        const char* text;
    } cases[] = {
        {age, "30", {30}, "30"}, {age, "+30", {30}, "30"},      {age, "030", {30}, "30"},
        {age, "-4", {-4}, "-4"}, {note, "030", {"030"}, "030"}, {note, "+30", {"+30"}, "+30"},
    };
    for (const auto& c : cases) {
        const study::ParticipantAnswer kept = study::keptAnswer(c.field, c.answer);
        EXPECT_EQ(kept, c.kept) << c.answer;
        EXPECT_EQ(kept.text(), c.text) << c.answer;
        EXPECT_EQ(nlohmann::json(kept).is_number_integer(), c.field.type == study::ParticipantField::Type::integer);
    }
}

TEST(ParticipantFile, OneNotWrittenByTheRunnerIsRefused) {
    // Lacks the two arrival numbers on purpose: closed as it stands it is one of the refused
    // texts, and the other cases append their own pair of numbers.
    const std::string valid = R"("participant": "P1", "info": {}, "group": null, "trials": [], "accepted_changes": [])";
    // In turn: broken JSON, no arrivals, a negative arrival, one too large, and a group arrival
    // above the overall one. 4294967296 is 2 to the power of 32; cut to 32 bits it would become 0
    // and look valid beside a group arrival of 0, so the range has to be checked before narrowing.
    for (const std::string& text :
         {std::string("{"), "{" + valid + "}", "{" + valid + R"(, "arrival": -1, "group_arrival": 0})",
          "{" + valid + R"(, "arrival": 4294967296, "group_arrival": 0})",
          "{" + valid + R"(, "arrival": 1, "group_arrival": 2})"}) {
        testing_support::TempDir folder;
        folder.writeFile("participant.json", text);
        try {
            study::readParticipantFile(folder.path());
            // Reached only when the text was accepted, which is the failure being tested for.
            ADD_FAILURE() << text;
        } catch (const study::StudyError& error) {
            EXPECT_NE(std::string(error.what()).find("participant.json: not a participant file this runner wrote"),
                      std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
