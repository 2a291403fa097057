// What a study file can say about its design, and what it is refused for:
// every refusal names the place of the mistake, before anything runs.
#include <gtest/gtest.h>

#include <cmath>

#include "design_fixture.h"
#include "study_model/study_file.h"

using namespace design_test;

namespace {

TEST(StudyKeys, DefaultsAndWhatEachKeySets) {
    StudyText s;
    const study::Study plain = s.read(trialsText("A"));
    EXPECT_EQ(plain.record, study::RecordingStart::trial);
    EXPECT_EQ(plain.order, study::TrialOrder::fixed);
    EXPECT_EQ(study::instructionsFor(plain, plain.trials[0]), "");
    EXPECT_EQ(study::timeLimitFor(plain, plain.trials[0]), std::nullopt);
    EXPECT_FALSE(plain.online.allowReentry);
    EXPECT_EQ(plain.online.devices, (std::vector<std::string>{"mouse", "keyboard"}));
    EXPECT_EQ(plain.online.maxResultBytes, 4u << 20);

    const study::Study full = s.read(
        "record = \"participant\"\ninstructions = \"Look.\"\ntime_limit_seconds = 90\n"
        "[online]\nparticipant_parameter = \"PROLIFIC_PID\"\nrecord_parameters = [\"STUDY_ID\", \"SESSION_ID\"]\n"
        "completion_url = \"https://example.org/done?cc=1\"\nallow_reentry = true\nmax_result_bytes = 1000\n"
        "devices = [\"mouse\"]\n" +
        trialsText("AB", {"instructions = \"Find the harbour.\"\ntime_limit_seconds = 12.5"}));
    EXPECT_EQ(full.record, study::RecordingStart::participant);
    EXPECT_EQ(study::instructionsFor(full, full.trials[0]), "Find the harbour.");
    EXPECT_EQ(study::instructionsFor(full, full.trials[1]), "Look.");
    EXPECT_EQ(study::timeLimitFor(full, full.trials[0]), 12.5);
    EXPECT_EQ(study::timeLimitFor(full, full.trials[1]), 90.0);
    // [online]'s own keys make the study's one link.
    ASSERT_EQ(full.online.links.size(), 1u);
    EXPECT_EQ(full.online.links[0].name, "main");
    EXPECT_EQ(full.online.links[0].participantParameter, "PROLIFIC_PID");
    EXPECT_EQ(full.online.links[0].completionUrl, "https://example.org/done?cc=1");
    EXPECT_EQ(full.online.links[0].quota, std::nullopt);
    EXPECT_TRUE(full.online.links[0].open);
    EXPECT_EQ(full.online.recordedParameters, (std::vector<std::string>{"STUDY_ID", "SESSION_ID"}));
    EXPECT_TRUE(full.online.allowReentry);
    EXPECT_EQ(full.online.devices, (std::vector<std::string>{"mouse"}));
    EXPECT_EQ(full.online.maxResultBytes, 1000u);
}

TEST(StudyKeys, LinksAndConsent) {
    StudyText s;
    s.folder.writeFile("consent.md", "# Consent\n\nYou agree to **this**.\n");
    const study::Study study = s.read(
        "[online]\nconsent = \"consent.md\"\n"
        "[[online.link]]\nname = \"prolific\"\nparticipant_parameter = \"PROLIFIC_PID\"\n"
        "completion_url = \"https://app.example.org/done?cc=ABC\"\nquota = 40\n"
        "[[online.link]]\nname = \"lab\"\ncompletion_url = \"https://lab.example.org/{code}\"\nopen = false\n" +
        trialsText("A"));
    ASSERT_EQ(study.online.links.size(), 2u);
    const study::StudyLink& prolific = study.online.links[0];
    EXPECT_EQ(prolific.name, "prolific");
    EXPECT_EQ(prolific.participantParameter, "PROLIFIC_PID");
    EXPECT_EQ(prolific.quota, 40);
    EXPECT_TRUE(prolific.open);
    const study::StudyLink& lab = study.online.links[1];
    EXPECT_EQ(lab.participantParameter, std::nullopt);
    EXPECT_EQ(lab.completionUrl, "https://lab.example.org/{code}");
    EXPECT_FALSE(lab.open);
    EXPECT_EQ(study::linkNamed(study.online, "lab"), &lab);
    EXPECT_EQ(study::linkNamed(study.online, "LAB"), nullptr);
    ASSERT_TRUE(study.online.consent);
    EXPECT_EQ(study.online.consent->filename(), "consent.md");
    EXPECT_TRUE(study::consentIsMarkdown(*study.online.consent));
    EXPECT_FALSE(study::consentIsMarkdown("consent.txt"));
}

TEST(StudyKeys, ParticipantFields) {
    StudyText s;
    // Only a name is required of a field: the third gives no type and is read as text.
    const study::Study study = s.read(
        "[[participant.field]]\nname = \"age\"\ntype = \"integer\"\nmin = 18\nmax = 99\n"
        "[[participant.field]]\nname = \"hand\"\ntype = \"choice\"\nchoices = [\"left\", \"right\"]\n"
        "[[participant.field]]\nname = \"note\"\n" +
        trialsText("A"));
    // Stops before the indexing below if a field is missing. The fields keep the order of the
    // file.
    ASSERT_EQ(study.participantFields.size(), 3u);
    EXPECT_EQ(study.participantFields[0].type, study::ParticipantField::Type::integer);
    EXPECT_EQ(study.participantFields[0].min, 18);
    EXPECT_EQ(study.participantFields[0].max, 99);
    EXPECT_EQ(study.participantFields[1].choices, (std::vector<std::string>{"left", "right"}));
    EXPECT_EQ(study.participantFields[2].type, study::ParticipantField::Type::text);
}

TEST(Conditions, FromTrialVarsAndFromATable) {
    StudyText s;
    // Values of several TOML types, which are all kept as text.
    const study::Study inline_ =
        s.read(trialsText("AB", {"vars = { speed = 1.5, target = \"harbour\", cued = true, level = 3 }",
                                 "vars = { speed = 2.0, distance = -4 }"}));
    EXPECT_EQ(inline_.trials[0].vars, (std::map<std::string, std::string>{
                                          {"speed", "1.5"}, {"target", "harbour"}, {"cued", "true"}, {"level", "3"}}));
    // Numbers are written in their shortest form, so 2.0 becomes "2" while 1.5 in the trial before
    // stays "1.5".
    EXPECT_EQ(inline_.trials[1].vars, (std::map<std::string, std::string>{{"speed", "2"}, {"distance", "-4"}}));
    // The names from all trials together, sorted and without repeats: speed is set by both trials
    // but listed once, and distance is listed though trial 1 lacks it.
    EXPECT_EQ(study::conditionVariables(inline_),
              (std::vector<std::string>{"cued", "distance", "level", "speed", "target"}));

    // Numbered rows in any order, quoted fields, CR LF line ends; [trial.vars]
    // beside the table for other variables.
    s.folder.writeFile("conditions.csv",
                       "\xEF\xBB\xBFtarget,trial,hint\r\n\"the harbour, north\",2,\"say \"\"go\"\"\"\r\n"
                       "lighthouse,1,\r\n");
    // The table begins with the UTF-8 byte order mark, which must not become part of the first
    // column's name, or "target" would not be found. The [trial.vars] header follows the first
    // [[trial]] and so belongs to trial 1 alone.
    const study::Study table =
        s.read("conditions = \"conditions.csv\"\n" + trialsText("AB", {"[trial.vars]\nspeed = 1"}));
    // The row numbered 1 comes second in the file, so rows are matched by number. An empty last
    // field still sets hint, to an empty text. The trial column itself does not become a variable.
    EXPECT_EQ(table.trials[0].vars,
              (std::map<std::string, std::string>{{"target", "lighthouse"}, {"hint", ""}, {"speed", "1"}}));
    // The comma inside quotes stays in the value, and a doubled quote stands for one. No speed
    // appears, since only trial 1 set it.
    EXPECT_EQ(table.trials[1].vars,
              (std::map<std::string, std::string>{{"target", "the harbour, north"}, {"hint", "say \"go\""}}));

    // Without a trial column the rows follow the trials.
    s.folder.writeFile("plain.csv", "target\nfirst\nsecond\n");
    const study::Study plain = s.read("conditions = \"plain.csv\"\n" + trialsText("AB"));
    EXPECT_EQ(plain.trials[1].vars.at("target"), "second");
}

// What a spreadsheet saves where the decimal mark is a comma: fields between
// semicolons, the commas in them kept as written, a quoted ; a letter.
TEST(Conditions, ATableSeparatedBySemicolonsIsRead) {
    StudyText s;
    s.folder.writeFile("conditions.csv",
                       "\xEF\xBB\xBFtrial;cue;size\r\n2;\"left; then right\";0,5\r\n1;\"a, b\";1,25\r\n");
    const study::Study study = s.read("conditions = \"conditions.csv\"\n" + trialsText("AB"));
    EXPECT_EQ(study.trials[0].vars, (std::map<std::string, std::string>{{"cue", "a, b"}, {"size", "1,25"}}));
    EXPECT_EQ(study.trials[1].vars, (std::map<std::string, std::string>{{"cue", "left; then right"}, {"size", "0,5"}}));

    // A comma-separated table keeps a semicolon in a field, quoted or not;
    // its first line decides.
    s.folder.writeFile("commas.csv", "\"cue;x\",size\n1;2,3\n");
    EXPECT_NE(s.refusal("conditions = \"commas.csv\"\n" + trialsText("A"))
                  .find("study.toml:2:14: " + (s.folder / "commas.csv").string() + ":1: \"cue;x\" is no variable name"),
              std::string::npos);
    s.folder.writeFile("values.csv", "cue,size\n1;2,3\n");
    EXPECT_EQ(s.read("conditions = \"values.csv\"\n" + trialsText("A")).trials[0].vars.at("cue"), "1;2");
}

TEST(Conditions, RefusalsNameTheirPlace) {
    struct Case {
        const char* name;
        std::string csv;
        std::string trials;
        std::string message;
    };
    const Case cases[] = {
        {"same variable twice", "speed\n1\n2\n", trialsText("AB", {"vars = { speed = 3 }"}),
         "study.toml:3:1: trial 1 sets \"speed\" in [trial.vars] and in "},
        {"unknown trial", "trial,speed\n1,1\n3,2\n", trialsText("AB"),
         "conditions.csv:3: \"3\" is no trial of the study (1 to 2)"},
        {"missing row", "trial,speed\n2,1\n", trialsText("AB"), "conditions.csv:2: no row for trial 1"},
        {"both separators", "speed;size,cue\n1;2,3\n", trialsText("A"),
         "conditions.csv:1: the first line has commas and semicolons between its names; separate the fields by "
         "commas"},
        {"rows short of the trials", "speed\n1\n", trialsText("AB"),
         "conditions.csv:2: the table has 1 rows for the 2 trials"},
        {"second row for a trial", "trial,speed\n1,1\n1,2\n", trialsText("A"),
         "conditions.csv:3: a second row for trial 1"},
        {"bad name", "speed,2fast\n1,1\n", trialsText("A"), "conditions.csv:1: \"2fast\" is no variable name"},
        {"too large", "speed\n" + std::string(4 << 20, '1') + "\n", trialsText("A"),
         "conditions.csv is 4194311 bytes, over the limit of 4194304 bytes"},
        {"a value that is not UTF-8", "target\nB\xe4ume\n", trialsText("A"),
         "conditions.csv:2: the value of \"target\" is not UTF-8 text; save the table as UTF-8"},
        {"a results column", "status\n1\n", trialsText("A"),
         "conditions.csv:1: \"status\" is a column the results have of their own"},
        {"column twice", "speed,speed\n1,1\n", trialsText("A"), "conditions.csv:1: the column \"speed\" comes twice"},
        {"fields short of the names", "speed,size\n1\n", trialsText("A"),
         "conditions.csv:2: the row has 1 fields under 2 column names"},
        {"quote left open", "speed\n\"1\n", trialsText("A"), "conditions.csv: line 2: a quoted field is never closed"},
        {"empty table", "", trialsText("A"), "study.toml:2:14: the conditions table"},
        {"bad name in [trial.vars]", "", trialsText("A", {"vars = { \"my var\" = 1 }"}),
         "study.toml:4:10: \"my var\" is no variable name"},
        {"results column in [trial.vars]", "", trialsText("A", {"vars = { trial = 1 }"}),
         "study.toml:4:10: \"trial\" is a column the results have of their own"},
        {"the online link's column in [trial.vars]", "", trialsText("A", {"vars = { link = 1 }"}),
         "study.toml:4:10: \"link\" is a column the results have of their own"},
        {"a value that is no scalar", "", trialsText("A", {"vars = { speed = [1] }"}),
         "study.toml:4:18: variable \"speed\" must be a text, a number, true or false"},
    };
    for (const Case& c : cases) {
        StudyText s;
        std::string study = c.trials;
        if (!c.csv.empty() || std::string(c.name) == "empty table") {
            s.folder.writeFile("conditions.csv", c.csv);
            study = "conditions = \"conditions.csv\"\n" + c.trials;
        }
        const std::string refusal = s.refusal(study);
        EXPECT_NE(refusal.find(c.message), std::string::npos) << c.name << ": " << refusal;
    }
}

TEST(StudyKeys, DesignRefusals) {
    struct Case {
        const char* name;
        std::string study;
        std::string message;
    };
    const Case cases[] = {
        {"two trials first", trialsText("ABC", {"position = \"first\"", "position = \"first\""}),
         "study.toml:5:1: trials 1 and 2 are both pinned to place 1 among the 3 trials"},
        {"first and place 1", trialsText("ABC", {"position = 1", "", "position = \"first\""}),
         "trials 1 and 3 are both pinned to place 1"},
        {"last and the last place", trialsText("ABC", {"position = \"last\"", "position = 3"}),
         "trials 1 and 2 are both pinned to place 3"},
        {"place past the trials", trialsText("AB", {"position = 3"}),
         "study.toml:4:12: \"position\" is \"first\", \"last\" or a place from 1 to 2"},
        {"place past a group's trials",
         "groups = [\"G\", \"H\"]\n" + trialsText("ABC", {"position = 3", "group = \"H\""}),
         "trial 1 is pinned to place 3 among the 2 trials of group \"G\""},
        {"block on some trials only", trialsText("ABC", {"block = \"x\"", "position = \"first\""}),
         "study.toml:8:1: trial 3 has no \"block\" where others have one"},
        {"block order without blocks", "block_order = \"random\"\n" + trialsText("AB"),
         "study.toml:2:15: \"block_order\" orders blocks, and no trial has a \"block\""},
        {"unknown order", "order = \"latin\"\n" + trialsText("A"),
         "\"order\" is \"fixed\", \"random\" or \"latin-square\", not \"latin\""},
        {"unknown record", "record = \"always\"\n" + trialsText("A"), "\"record\" is \"trial\" or \"participant\""},
        {"group not in the groups", "groups = [\"A\"]\n" + trialsText("A", {"group = \"B\""}),
         "study.toml:5:9: group \"B\" is not in the study's groups"},
        {"group without groups", trialsText("A", {"group = \"B\""}), "\"group\" needs the study's groups"},
        {"a group without trials", "groups = [\"A\", \"B\"]\n" + trialsText("AB", {"group = \"A\"", "group = \"A\""}),
         "group \"B\" has no trials"},
        {"group twice", "groups = [\"A\", \"A\"]\n" + trialsText("A"), "\"groups\" holds \"A\" twice"},
        {"assignment without groups", "group_assignment = \"given\"\n" + trialsText("A"),
         "\"group_assignment\" needs the study's groups"},
        {"time limit of 0", "time_limit_seconds = 0\n" + trialsText("A"),
         "study.toml:2:22: \"time_limit_seconds\" must be a number of seconds above 0"},
        {"time limit as text", trialsText("A", {"time_limit_seconds = \"60\""}),
         "\"time_limit_seconds\" must be a number of seconds above 0"},
        {"unknown trial key", trialsText("A", {"condition = 1"}),
         "study.toml:4:1: unknown key \"condition\" in trial 1"},
        {"choice without choices", "[[participant.field]]\nname = \"hand\"\ntype = \"choice\"\n" + trialsText("A"),
         "\"choices\" lists the answers of a type = \"choice\""},
        {"min on a text", "[[participant.field]]\nname = \"note\"\nmin = 1\n" + trialsText("A"),
         "study.toml:4:7: \"min\" is a whole number for a type = \"integer\""},
        {"min above max",
         "[[participant.field]]\nname = \"age\"\ntype = \"integer\"\nmin = 9\nmax = 1\n" + trialsText("A"),
         "\"min\" is above \"max\""},
        {"field twice",
         "[[participant.field]]\nname = \"age\"\n[[participant.field]]\nname = \"age\"\n" + trialsText("A"),
         "field \"age\" is asked twice"},
        {"field with a space in its name", "[[participant.field]]\nname = \"first language\"\n" + trialsText("A"),
         "\"first language\" is no variable name"},
        {"variable in a field's column",
         "[[participant.field]]\nname = \"age\"\n" + trialsText("A", {"vars = { participant_age = 1 }"}),
         "the condition variable \"participant_age\" would take the column of the participant field \"age\""},
        {"variable in a recorded parameter's column",
         "[online]\nrecord_parameters = [\"source\"]\n" + trialsText("A", {"vars = { parameter_source = 1 }"}),
         "the condition variable \"parameter_source\" would take the column of the recorded parameter \"source\""},
        {"unknown field key", "[[participant.field]]\nname = \"age\"\nask = \"How old?\"\n" + trialsText("A"),
         "unknown key \"ask\" in a participant field"},
        {"completion address of another scheme",
         "[online]\ncompletion_url = \"javascript:alert(1)\"\n" + trialsText("A"),
         "\"completion_url\" must be an http:// or https:// address"},
        {"result size of 0", "[online]\nmax_result_bytes = 0\n" + trialsText("A"),
         "\"max_result_bytes\" must be a whole number of bytes above 0"},
        {"device of no known kind", "[online]\ndevices = [\"mouse\", \"touch\"]\n" + trialsText("A"),
         "\"devices\" holds \"touch\"; it lists \"mouse\" and \"keyboard\" or neither"},
        {"device named twice", "[online]\ndevices = [\"mouse\", \"mouse\"]\n" + trialsText("A"),
         "\"devices\" holds \"mouse\" twice"},
        {"unknown online key", "[online]\nport = 80\n" + trialsText("A"), "unknown key \"port\" in [online]"},
        {"parameter name with a space", "[online]\nparticipant_parameter = \"my id\"\n" + trialsText("A"),
         "\"participant_parameter\" is a query parameter's name"},
        {"completion address with other braces",
         "[online]\ncompletion_url = \"https://x.org/{id}\"\n" + trialsText("A"),
         "\"completion_url\" must be an http:// or https:// address (braces only in {code})"},
        {"link parameter taken", "[online]\nparticipant_parameter = \"link\"\n" + trialsText("A"),
         "\"participant_parameter\" cannot be \"link\""},
        {"link recorded", "[online]\nrecord_parameters = [\"link\"]\n" + trialsText("A"),
         "\"record_parameters\" holds \"link\""},
        {"link without a name", "[[online.link]]\nquota = 3\n" + trialsText("A"), "an [[online.link]] needs \"name\""},
        {"link named twice", "[[online.link]]\nname = \"a\"\n[[online.link]]\nname = \"a\"\n" + trialsText("A"),
         "link \"a\" is named twice"},
        {"link name with a space", "[[online.link]]\nname = \"my panel\"\n" + trialsText("A"),
         "a link's \"name\" is up to 32 letters, digits, _ and -"},
        {"quota of 0", "[[online.link]]\nname = \"a\"\nquota = 0\n" + trialsText("A"), "\"quota\" must be 1 or more"},
        {"open not true or false", "[[online.link]]\nname = \"a\"\nopen = \"yes\"\n" + trialsText("A"),
         "\"open\" must be true or false"},
        {"unknown link key", "[[online.link]]\nname = \"a\"\nurl = \"x\"\n" + trialsText("A"),
         "unknown key \"url\" in an [[online.link]]"},
        {"single-link keys beside links",
         "[online]\ncompletion_url = \"https://x.org/\"\n[[online.link]]\nname = \"a\"\n" + trialsText("A"),
         "\"completion_url\" goes into each [[online.link]] of a study that has them"},
        {"links that are no tables", "[online]\nlink = \"a\"\n" + trialsText("A"),
         "the study's links are tables: [[online.link]]"},
        {"consent file missing", "[online]\nconsent = \"none.md\"\n" + trialsText("A"), "the consent text"},
    };
    for (const Case& c : cases) {
        StudyText s;
        const std::string refusal = s.refusal(c.study);
        EXPECT_NE(refusal.find(c.message), std::string::npos) << c.name << ": " << refusal;
    }
}

}  // namespace

namespace {

// The records a trial with this time limit can hold: one a tick of the limit
// and a second more, and two, as the viewer records them; the result is
// their base64 and 64 KiB for every other field.
std::uint64_t resultBytesOfSeconds(double seconds) {
    const double tick = 65536.0 / 1193182.0;
    const auto records = static_cast<std::uint64_t>(std::ceil((seconds + 1) / tick)) + 2;
    return (records * 8 + 2) / 3 * 4 + 65536;
}

struct LimitCase {
    const char* name;
    std::string top;  // before the trials
    std::vector<std::string> trialExtras;
    std::uint64_t expected;
};

TEST(StudyKeys, ResultLimitIsWhatTheLongestTrialCanRecordUnlessGiven) {
    StudyText s;
    s.folder.writeFile("path.trj", std::string(8 * 100, '\0'));
    const std::vector<LimitCase> cases = {
        {"no time limit", "", {}, 4u << 20},
        {"the study's limit", "time_limit_seconds = 60\n", {}, resultBytesOfSeconds(60)},
        {"the longest trial's own",
         "time_limit_seconds = 60\n",
         {"", "time_limit_seconds = 300"},
         resultBytesOfSeconds(300)},
        {"an hour is more than the fallback", "time_limit_seconds = 3600\n", {}, resultBytesOfSeconds(3600)},
        {"one trial without a limit", "", {"time_limit_seconds = 60", ""}, 4u << 20},
        {"a replay of its path", "", {"mode = \"replay\"\nreplay = \"path.trj\""}, (800 + 2) / 3 * 4 + 65536},
        {"given", "time_limit_seconds = 60\n[online]\nmax_result_bytes = 5000\n", {}, 5000},
    };
    for (const LimitCase& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string dataSets = item.trialExtras.size() == 2 ? "AB" : "A";
        EXPECT_EQ(s.read(item.top + trialsText(dataSets, item.trialExtras)).online.maxResultBytes, item.expected);
    }
}

}  // namespace
