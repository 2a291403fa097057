// The result schema against the sidecar that the runner writes: every key
// the sidecar has is the schema's, every column of trials.csv is a key's,
// and the page's keys are what the server describes.
#include "study_model/result_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "study_model/results_tree.h"
#include "study_model/sidecar.h"

namespace {

using nlohmann::json;

// The sidecar's keys as dotted paths, its objects opened but those of texts
// by name (the condition variables, the answers, the link's parameters).
void collectPaths(const json& object, const std::string& prefix, std::set<std::string>& paths) {
    for (const auto& [key, value] : object.items()) {
        if (value.is_object() && key != "vars" && key != "participant_info" && key != "parameters") {
            collectPaths(value, prefix + key + ".", paths);
        } else {
            paths.insert(prefix + key);
        }
    }
}

TEST(ResultSchema, NamesEveryKeyOfTheRunnersSidecarAndNoOther) {
    study::TrialSidecar trial;
    trial.online = R"({"result_id": "x", "attempt_id": "a", "received_at": 1, "exit_code": 0, "messages": [],
                       "parameters": {}, "user_agent": "u", "window": {"width": 1, "height": 1}, "pointer_input": "none",
                       "tick_delays": {"count": 0, "mean_ms": null, "p99_ms": null, "max_ms": null},
                       "scripted": true, "link": "main"})";
    std::set<std::string> written;
    collectPaths(json(trial), "", written);
    std::set<std::string> stated;
    for (const study::ResultField& field : study::resultFields()) {
        if (field.sidecarKey) {
            EXPECT_TRUE(stated.insert(field.sidecarKey).second) << field.sidecarKey;
        }
    }
    EXPECT_EQ(written, stated);
}

TEST(ResultSchema, GivesTheTablesColumnsAndTheJoinsInOrder) {
    std::vector<std::string> columns;
    for (const study::ResultField* field : study::tableFields()) columns.emplace_back(field->column);
    EXPECT_EQ(columns, study::fixedTableColumns());
    EXPECT_EQ(columns.front(), "participant");
    std::vector<std::string> joins;
    for (const study::ResultField* field : study::joinFields()) joins.emplace_back(field->column);
    EXPECT_EQ(joins, (std::vector<std::string>{"participant", "trial", "attempt", "data_set", "mode", "complete",
                                               "end_reason"}));
    // A design column from the sidecar is a key of the result and the
    // column trials.csv has of it.
    std::vector<std::string> design;
    for (const study::DesignField& field : study::designFields()) {
        design.emplace_back(field.column);
        if (!field.sidecarKey) continue;
        const auto fields = study::resultFields();
        const auto found = std::find_if(fields.begin(), fields.end(), [&](const study::ResultField& result) {
            return result.sidecarKey && std::string(result.sidecarKey) == field.sidecarKey;
        });
        ASSERT_NE(found, fields.end()) << field.sidecarKey;
        EXPECT_STREQ(found->column, field.column);
    }
    EXPECT_EQ(design, (std::vector<std::string>{"position", "block", "group"}));
}

TEST(ResultSchema, DescribesThePagesKeysRecordAndTickForTheClients) {
    const json description = study::resultDescription();
    EXPECT_EQ(description.at("record_bytes"), 8);
    EXPECT_EQ(description.at("record_ticks_offset"), 6);
    EXPECT_DOUBLE_EQ(description.at("tick_seconds").get<double>(), 65536.0 / 1193182.0);
    EXPECT_EQ(description.at("status_file"), (json{{"name", "r"}, {"bytes", 2}}));
    EXPECT_EQ(description.at("end_reasons"), (json{{"participant", {{"complete", true}}},
                                                   {"time_limit", {{"complete", true}}},
                                                   {"viewer_failed", {{"complete", false}}},
                                                   {"interrupted", {{"complete", false}}}}));
    const json& keys = description.at("page_keys");
    EXPECT_EQ(keys.at("viewport.width"),
              (json{{"kind", "whole"}, {"or_null", false}, {"lowest", 1}, {"highest", 320}}));
    EXPECT_FALSE(keys.contains("tile_size.width"));  // the server's
    EXPECT_FALSE(keys.contains("completion_code"));  // the database's
    // A client fills what may not be empty; the rest comes empty or null.
    json body = study::emptyPageResult(description);
    EXPECT_TRUE(body.at("shown_records").is_null());
    EXPECT_EQ(body.at("messages"), json::array());
    EXPECT_EQ(body.at("parameters"), json::object());
    const std::vector<std::string> missing = study::missingPageKeys(description, body);
    EXPECT_NE(std::find(missing.begin(), missing.end(), "window.width"), missing.end());
    EXPECT_EQ(std::find(missing.begin(), missing.end(), "tick_delays.mean_ms"), missing.end());
}

// An online result becomes the sidecar the export writes: each key from the
// page, the server's facts or the database, as the schema says.
TEST(ResultSchema, MakesAnOnlineResultsSidecar) {
    const json body = {
        {"participant", "P1"},
        {"trial", 2},
        {"viewport", {{"width", 120}, {"height", 100}, {"x", 8}, {"y", 20}}},
        {"mode", "replay"},
        {"end_reason", "time_limit"},
        {"status", nullptr},
        {"window", {{"width", 1280}, {"height", 800}}},
        {"recording_name", "R0000001.TRJ"},
        {"server", {{"tile_size", nullptr}, {"vars", {{"size", "2"}}}, {"recording_start", "trial"}, {"group", "B"}}}};
    const study::TrialSidecar trial =
        study::onlineSidecar(body, {{"recording", "R0000009.TRJ"}, {"completion_code", "C0DE"}});
    EXPECT_EQ(trial.participant, "P1");
    EXPECT_EQ(trial.viewport.width, 120);
    EXPECT_EQ(trial.mode, study::TrialMode::replay);
    EXPECT_EQ(trial.endReason, study::EndReason::timeLimit);
    EXPECT_EQ(trial.tileWidth, 0);  // not known: the default
    EXPECT_EQ(trial.vars.at("size"), "2");
    EXPECT_EQ(trial.group, "B");
    EXPECT_EQ(trial.secondsBeforeRecording, 0.0);  // recording starts with the trial
    EXPECT_EQ(trial.recording, "R0000009.TRJ");    // the attempt's, not the body's
    EXPECT_EQ(trial.completionCode, "C0DE");
    EXPECT_EQ(json::parse(trial.online).at("window"), (json{{"width", 1280}, {"height", 800}}));
}

}  // namespace
