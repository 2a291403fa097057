// Reads a study file (TOML) into a Study, refusing anything it does not know
// so that a misspelt key is reported rather than silently left at a default.
#include "study_model/study_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

#include "common/input_file.h"
#include "common/text_formats.h"
#include "render/overview_map.h"
#include "study_model/results_tree.h"

namespace study {
namespace {

constexpr int screenWidth = 320;
constexpr int screenHeight = 200;
constexpr std::uint64_t maxConditionsBytes = std::uint64_t{4} << 20;

// Why a name cannot be a variable's or a participant field's, or an empty text.
std::string badName(const std::string& name) {
    static const std::regex variableName("[A-Za-z_][A-Za-z0-9_]{0,63}");
    if (!std::regex_match(name, variableName)) {
        return "\"" + cutForMessage(name) +
               "\" is no variable name: up to 64 letters, digits and _, not beginning with a digit";
    }
    return {};
}

// A condition variable's name is its column in trials.csv.
std::string badVariableName(const std::string& name) {
    if (std::string why = badName(name); !why.empty()) {
        return why;
    }
    static const std::vector<std::string> columns = fixedTableColumns();
    if (std::find(columns.begin(), columns.end(), name) != columns.end()) {
        return "\"" + name + "\" is a column the results have of their own; choose another name";
    }
    return {};
}

std::string valueText(const toml::node& node) {
    if (const auto* text = node.as_string()) return text->get();
    if (const auto* whole = node.as_integer()) return std::to_string(whole->get());
    if (const auto* real = node.as_floating_point()) return tool::formatReal(real->get());
    return node.as_boolean()->get() ? "true" : "false";
}

class Reader {
public:
    explicit Reader(std::filesystem::path file) : file_(std::move(file)) {}

    [[noreturn]] void fail(const toml::source_region& where, const std::string& what) const {
        throw StudyError(cutPathForMessage(file_) + ":" + std::to_string(where.begin.line) + ":" +
                         std::to_string(where.begin.column) + ": " + what);
    }

    void allowOnly(const toml::table& table, const std::set<std::string>& keys, const std::string& where) const {
        for (const auto& [key, node] : table) {
            if (!keys.contains(std::string(key.str()))) {
                fail(key.source(), "unknown key \"" + cutForMessage(key.str()) + "\" in " + where);
            }
        }
    }

    // The key's value, none when the table lacks it; a value of another type
    // is refused with what it must be.
    template <typename Value>
    std::optional<Value> typed(const toml::table& table, const std::string& key, const std::string& mustBe) const {
        const toml::node* node = table.get(key);
        if (!node) {
            return std::nullopt;
        }
        if (!node->is<Value>()) {
            fail(node->source(), "\"" + key + "\" must be " + mustBe);
        }
        return node->as<Value>()->get();
    }

    std::optional<std::string> text(const toml::table& table, const std::string& key) const {
        return typed<std::string>(table, key, "a text in double quotes");
    }

    std::string requiredText(const toml::table& table, const std::string& key, const std::string& where) const {
        std::optional<std::string> value = text(table, key);
        if (!value || value->empty()) {
            fail(table.source(), where + " needs \"" + key + "\"");
        }
        return *value;
    }

    std::optional<int> whole(const toml::table& table, const std::string& key, int low, int high) const {
        const std::optional<std::int64_t> value = typed<std::int64_t>(table, key, "a whole number");
        if (!value) {
            return std::nullopt;
        }
        if (*value < low || *value > high) {
            fail(table.get(key)->source(), "\"" + key + "\" must lie between " + std::to_string(low) + " and " +
                                               std::to_string(high) + ", not " + std::to_string(*value));
        }
        return static_cast<int>(*value);
    }

    std::optional<double> positiveNumber(const toml::table& table, const std::string& key) const {
        const toml::node* node = table.get(key);
        if (!node) {
            return std::nullopt;
        }
        const std::optional<double> value = node->value<double>();
        if (!value || !node->is_number() || !std::isfinite(*value) || *value <= 0) {
            fail(node->source(), "\"" + key + "\" must be a number of seconds above 0");
        }
        return value;
    }

    // One of the words, or the first when the key is missing.
    std::string choice(const toml::table& table, const std::string& key, const std::vector<std::string>& words) const {
        std::string value = text(table, key).value_or(words.front());
        if (std::find(words.begin(), words.end(), value) == words.end()) {
            std::string allowed;
            for (std::size_t k = 0; k < words.size(); ++k) {
                allowed += (k == 0 ? "\"" : k + 1 == words.size() ? " or \"" : ", \"") + words[k] + "\"";
            }
            fail(table.get(key)->source(), "\"" + key + "\" is " + allowed + ", not \"" + cutForMessage(value) + "\"");
        }
        return value;
    }

    // An array of distinct, non-empty texts.
    std::vector<std::string> texts(const toml::table& table, const std::string& key) const {
        std::vector<std::string> values;
        const toml::node* node = table.get(key);
        if (!node) {
            return values;
        }
        if (!node->is_array()) {
            fail(node->source(), "\"" + key + "\" must be a list of texts: [\"A\", \"B\"]");
        }
        for (const toml::node& element : *node->as_array()) {
            if (!element.is_string() || element.as_string()->get().empty()) {
                fail(element.source(), "\"" + key + "\" must hold texts that are not empty");
            }
            const std::string& value = element.as_string()->get();
            if (std::find(values.begin(), values.end(), value) != values.end()) {
                fail(element.source(), "\"" + key + "\" holds \"" + cutForMessage(value) + "\" twice");
            }
            values.push_back(value);
        }
        return values;
    }

    std::filesystem::path path(const std::string& value) const { return file_.parent_path() / value; }

    Viewport viewport(const toml::node& node) const {
        const toml::table* table = node.as_table();
        if (!table) {
            fail(node.source(), "\"viewport\" must be a table: { width = 200, height = 160, x = 8, y = 20 }");
        }
        allowOnly(*table, {"width", "height", "x", "y"}, "a viewport");
        Viewport viewport;
        viewport.width = whole(*table, "width", 1, screenWidth).value_or(viewport.width);
        viewport.height = whole(*table, "height", 1, screenHeight).value_or(viewport.height);
        viewport.x = whole(*table, "x", 0, screenWidth - 1).value_or(viewport.x);
        viewport.y = whole(*table, "y", 0, screenHeight - 1).value_or(viewport.y);
        checkLayout(viewport, node.source());
        return viewport;
    }

    // The viewport must fit the screen and leave the overview map's area
    // uncovered.
    void checkLayout(const Viewport& v, const toml::source_region& where) const {
        if (v.x + v.width > screenWidth || v.y + v.height > screenHeight) {
            fail(where, "the viewport reaches past the 320 x 200 screen");
        }
        const bool overMap =
            v.x <= mapRightmostColumn && v.x + v.width > mapLeft && v.y <= mapBottomRow && v.y + v.height > mapTop;
        if (overMap) {
            fail(where, "the viewport covers the overview map (columns " + std::to_string(mapLeft) + "-" +
                            std::to_string(mapRightmostColumn) + ", rows " + std::to_string(mapTop) + "-" +
                            std::to_string(mapBottomRow) + ")");
        }
        if (v.width * v.height > 65535) {
            fail(where, "the viewport has over 65535 pixels, which the viewer refuses");
        }
    }

    std::map<std::string, std::string> vars(const toml::node& node) const {
        const toml::table* table = node.as_table();
        if (!table) {
            fail(node.source(), "\"vars\" must be a table of the trial's variables: [trial.vars]");
        }
        std::map<std::string, std::string> values;
        for (const auto& [key, value] : *table) {
            const std::string name(key.str());
            if (const std::string why = badVariableName(name); !why.empty()) {
                fail(key.source(), why);
            }
            if (!value.is_string() && !value.is_number() && !value.is_boolean()) {
                fail(value.source(), "variable \"" + name + "\" must be a text, a number, true or false");
            }
            values[name] = valueText(value);
        }
        return values;
    }

    PinnedPosition position(const toml::node& node, int trials) const {
        PinnedPosition pin;
        if (const auto* word = node.as_string(); word && (word->get() == "first" || word->get() == "last")) {
            pin.place = word->get() == "first" ? PinnedPosition::Place::first : PinnedPosition::Place::last;
        } else if (const auto* place = node.as_integer(); place && place->get() >= 1 && place->get() <= trials) {
            pin.place = PinnedPosition::Place::number;
            pin.number = static_cast<int>(place->get());
        } else {
            fail(node.source(), "\"position\" is \"first\", \"last\" or a place from 1 to " + std::to_string(trials));
        }
        return pin;
    }

    Trial trial(const toml::node& node, int number, int trials, const Study& study) const {
        const toml::table* table = node.as_table();
        if (!table) {
            fail(node.source(), "each [[trial]] must be a table");
        }
        const std::string where = "trial " + std::to_string(number);
        allowOnly(*table,
                  {"data_set", "mode", "viewport", "replay", "script", "instructions", "time_limit_seconds", "vars",
                   "position", "block", "group"},
                  where);
        Trial trial;
        trial.number = number;
        trial.dataSet = requiredText(*table, "data_set", where);
        const std::string mode = text(*table, "mode").value_or("explore");
        if (mode == "replay") {
            trial.mode = TrialMode::replay;
        } else if (mode != "explore") {
            fail(table->get("mode")->source(),
                 "\"mode\" is \"explore\" or \"replay\", not \"" + cutForMessage(mode) + "\"");
        }
        if (const toml::node* viewportNode = table->get("viewport")) {
            trial.viewport = viewport(*viewportNode);
        }
        if (const std::optional<std::string> replay = text(*table, "replay")) {
            if (trial.mode != TrialMode::replay) {
                fail(table->get("replay")->source(), "\"replay\" names a trajectory file for mode = \"replay\"");
            }
            trial.replay = path(*replay);
        } else if (trial.mode == TrialMode::replay) {
            fail(table->source(), where + " is a replay and needs \"replay\", the trajectory file to show");
        }
        if (const std::optional<std::string> script = text(*table, "script")) {
            trial.script = path(*script);
        }
        trial.instructions = text(*table, "instructions");
        trial.timeLimitSeconds = positiveNumber(*table, "time_limit_seconds");
        if (const toml::node* varsNode = table->get("vars")) {
            trial.vars = vars(*varsNode);
        }
        if (const toml::node* positionNode = table->get("position")) {
            trial.position = position(*positionNode, trials);
        }
        trial.block = text(*table, "block");
        if (trial.block && trial.block->empty()) {
            fail(table->get("block")->source(), "\"block\" must name the block");
        }
        trial.group = text(*table, "group");
        if (trial.group && std::find(study.groups.begin(), study.groups.end(), *trial.group) == study.groups.end()) {
            fail(table->get("group")->source(),
                 study.groups.empty() ? "\"group\" needs the study's groups: groups = [\"A\", \"B\"]"
                                      : "group \"" + cutForMessage(*trial.group) + "\" is not in the study's groups");
        }
        return trial;
    }

    ParticipantField field(const toml::node& node) const {
        const toml::table* table = node.as_table();
        if (!table) {
            fail(node.source(), "each [[participant.field]] must be a table");
        }
        allowOnly(*table, {"name", "type", "choices", "min", "max"}, "a participant field");
        ParticipantField field;
        field.name = requiredText(*table, "name", "a participant field");
        if (const std::string why = badName(field.name); !why.empty()) {
            fail(table->get("name")->source(), why);
        }
        const std::string type = choice(*table, "type", {"text", "integer", "choice"});
        field.type = type == "integer"  ? ParticipantField::Type::integer
                     : type == "choice" ? ParticipantField::Type::choice
                                        : ParticipantField::Type::text;
        field.choices = texts(*table, "choices");
        if ((field.type == ParticipantField::Type::choice) != table->contains("choices") ||
            (field.type == ParticipantField::Type::choice && field.choices.empty())) {
            fail(table->source(), "field \"" + field.name + "\": \"choices\" lists the answers of a type = \"choice\"");
        }
        for (const char* bound : {"min", "max"}) {
            if (const toml::node* limit = table->get(bound)) {
                if (field.type != ParticipantField::Type::integer || !limit->is_integer()) {
                    fail(limit->source(), "\"" + std::string(bound) + "\" is a whole number for a type = \"integer\"");
                }
                (std::string(bound) == "min" ? field.min : field.max) = limit->as_integer()->get();
            }
        }
        if (field.min && field.max && *field.min > *field.max) {
            fail(table->source(), "field \"" + field.name + "\": \"min\" is above \"max\"");
        }
        return field;
    }

    std::vector<ParticipantField> participantFields(const toml::node& node) const {
        const toml::table* table = node.as_table();
        if (!table) {
            fail(node.source(), "\"participant\" must be a table: [[participant.field]]");
        }
        allowOnly(*table, {"field"}, "[participant]");
        std::vector<ParticipantField> fields;
        const toml::node* list = table->get("field");
        if (!list) {
            return fields;
        }
        if (!list->is_array_of_tables()) {
            fail(list->source(), "the participant's fields are tables: [[participant.field]]");
        }
        for (const toml::node& element : *list->as_array()) {
            fields.push_back(field(element));
            const auto same = [&](const ParticipantField& f) { return f.name == fields.back().name; };
            if (std::count_if(fields.begin(), fields.end(), same) > 1) {
                fail(element.source(), "field \"" + fields.back().name + "\" is asked twice");
            }
        }
        return fields;
    }

    OnlineSettings online(const toml::node& node) const {
        const toml::table* table = node.as_table();
        if (!table) {
            fail(node.source(), "\"online\" must be a table: [online]");
        }
        allowOnly(*table,
                  {"participant_parameter", "record_parameters", "completion_url", "allow_reentry", "max_result_bytes"},
                  "[online]");
        OnlineSettings online;
        const std::regex parameterName("[A-Za-z0-9_.-]{1,64}");
        online.participantParameter = text(*table, "participant_parameter");
        if (online.participantParameter && !std::regex_match(*online.participantParameter, parameterName)) {
            fail(table->get("participant_parameter")->source(),
                 "\"participant_parameter\" is a query parameter's name: up to 64 letters, digits, _, - and .");
        }
        online.recordedParameters = texts(*table, "record_parameters");
        for (const std::string& name : online.recordedParameters) {
            if (!std::regex_match(name, parameterName)) {
                fail(table->get("record_parameters")->source(),
                     "\"record_parameters\" holds \"" + cutForMessage(name) +
                         "\", no query parameter's name (up to 64 letters, digits, _, - and .)");
            }
        }
        online.completionUrl = text(*table, "completion_url");
        if (online.completionUrl &&
            !std::regex_match(*online.completionUrl, std::regex("https?://[^\\s\"<>\\\\^`{|}]+", std::regex::icase))) {
            fail(table->get("completion_url")->source(), "\"completion_url\" must be an http:// or https:// address");
        }
        online.allowReentry = typed<bool>(*table, "allow_reentry", "true or false").value_or(false);
        if (const toml::node* limit = table->get("max_result_bytes")) {
            if (!limit->is_integer() || limit->as_integer()->get() <= 0) {
                fail(limit->source(), "\"max_result_bytes\" must be a whole number of bytes above 0");
            }
            online.maxResultBytes = static_cast<std::uint64_t>(limit->as_integer()->get());
        }
        return online;
    }

    Study study(const toml::table& root) {
        allowOnly(root,
                  {"data", "results", "order", "block_order", "record", "instructions", "time_limit_seconds",
                   "conditions", "groups", "group_assignment", "participant", "online", "trial"},
                  "the study");
        Study study;
        study.file = file_;
        study.dataFolder = path(requiredText(root, "data", "the study"));
        study.resultsFolder = path(text(root, "results").value_or("results"));
        const std::string order = choice(root, "order", {"fixed", "random", "latin-square"});
        study.order = order == "random"         ? TrialOrder::random
                      : order == "latin-square" ? TrialOrder::latinSquare
                                                : TrialOrder::fixed;
        study.blockOrder =
            choice(root, "block_order", {"fixed", "random"}) == "random" ? BlockOrder::random : BlockOrder::fixed;
        study.record = choice(root, "record", {"trial", "participant"}) == "participant" ? RecordingStart::participant
                                                                                         : RecordingStart::trial;
        study.instructions = text(root, "instructions");
        study.timeLimitSeconds = positiveNumber(root, "time_limit_seconds");
        study.groups = texts(root, "groups");
        if (root.contains("group_assignment") && study.groups.empty()) {
            fail(root.get("group_assignment")->source(), "\"group_assignment\" needs the study's groups");
        }
        study.groupAssignment = choice(root, "group_assignment", {"rotation", "given"}) == "given"
                                    ? GroupAssignment::given
                                    : GroupAssignment::rotation;
        if (const toml::node* participant = root.get("participant")) {
            study.participantFields = participantFields(*participant);
        }
        if (const toml::node* onlineNode = root.get("online")) {
            study.online = online(*onlineNode);
        }
        const toml::node* trials = root.get("trial");
        if (!trials || !trials->is_array_of_tables() || trials->as_array()->empty()) {
            fail(trials ? trials->source() : root.source(), "the study needs at least one [[trial]]");
        }
        const int count = static_cast<int>(trials->as_array()->size());
        for (const toml::node& node : *trials->as_array()) {
            study.trials.push_back(trial(node, static_cast<int>(study.trials.size()) + 1, count, study));
            trialSources_.push_back(node.source());
        }
        if (const std::optional<std::string> conditions = text(root, "conditions")) {
            study.conditions = path(*conditions);
            addConditions(study, root.get("conditions")->source());
        }
        checkDesign(study, root);
        return study;
    }

private:
    // The conditions table's values into each trial's vars: a header of
    // variable names, then one row per trial, in trial order or numbered in
    // a "trial" column.
    void addConditions(Study& study, const toml::source_region& where) const {
        const std::filesystem::path& table = *study.conditions;
        const std::string shown = cutPathForMessage(table);
        const tool::InputBytes input = tool::readInputFile(table, maxConditionsBytes, "");
        if (input.refusal) {
            fail(where, "the conditions table " + shown + " " + *input.refusal);
        }
        std::vector<tool::CsvRecord> rows;
        try {
            rows = tool::readCsv(std::string(input.bytes.begin(), input.bytes.end()));
        } catch (const tool::InputError& error) {
            fail(where, shown + ": " + error.what());
        }
        const auto refuse = [&](int line, const std::string& what) {
            fail(where, shown + ":" + std::to_string(line) + ": " + what);
        };
        if (rows.empty()) {
            fail(where, "the conditions table " + shown + " is empty; its first line names the variables");
        }
        const std::vector<std::string>& names = rows.front().fields;
        const auto trialColumn = std::find(names.begin(), names.end(), "trial");
        std::set<std::string_view> seen;
        for (auto name = names.begin(); name != names.end(); ++name) {
            if (!seen.insert(*name).second) {
                refuse(1, "the column \"" + cutForMessage(*name) + "\" comes twice");
            }
            if (const std::string why = badVariableName(*name); name != trialColumn && !why.empty()) {
                refuse(1, why);
            }
        }
        const std::size_t trials = study.trials.size();
        if (trialColumn == names.end() && rows.size() - 1 != trials) {
            refuse(rows.back().line, "the table has " + std::to_string(rows.size() - 1) + " rows for the " +
                                         std::to_string(trials) +
                                         " trials; give one row per trial, or number them in a \"trial\" column");
        }
        std::vector<bool> given(trials, false);
        for (std::size_t k = 1; k < rows.size(); ++k) {
            const tool::CsvRecord& row = rows[k];
            if (row.fields.size() != names.size()) {
                refuse(row.line, "the row has " + std::to_string(row.fields.size()) + " fields under " +
                                     std::to_string(names.size()) + " column names");
            }
            std::size_t index = k - 1;
            if (trialColumn != names.end()) {
                const std::string& number = row.fields[static_cast<std::size_t>(trialColumn - names.begin())];
                if (!std::regex_match(number, std::regex("[0-9]{1,9}")) || std::stoi(number) < 1 ||
                    static_cast<std::size_t>(std::stoi(number)) > trials) {
                    refuse(row.line, "\"" + cutForMessage(number) + "\" is no trial of the study (1 to " +
                                         std::to_string(trials) + ")");
                }
                index = static_cast<std::size_t>(std::stoi(number)) - 1;
                if (given[index]) {
                    refuse(row.line, "a second row for trial " + number);
                }
            }
            given[index] = true;
            Trial& trial = study.trials[index];
            for (std::size_t column = 0; column < names.size(); ++column) {
                if (names.begin() + static_cast<std::ptrdiff_t>(column) == trialColumn) continue;
                if (!isUtf8Text(row.fields[column])) {
                    refuse(row.line,
                           "the value of \"" + names[column] + "\" is not UTF-8 text; save the table as UTF-8");
                }
                if (!trial.vars.emplace(names[column], row.fields[column]).second) {
                    fail(trialSources_[index], "trial " + std::to_string(trial.number) + " sets \"" + names[column] +
                                                   "\" in [trial.vars] and in " + shown + "; keep one of them");
                }
            }
        }
        if (const auto missing = std::find(given.begin(), given.end(), false); missing != given.end()) {
            refuse(rows.back().line, "no row for trial " + std::to_string(missing - given.begin() + 1));
        }
    }

    // What no single key shows: pinned places that collide, blocks on some
    // free trials only, a group without trials, names two columns would take.
    void checkDesign(const Study& study, const toml::table& root) const {
        const bool anyBlock =
            std::any_of(study.trials.begin(), study.trials.end(), [](const Trial& t) { return t.block.has_value(); });
        for (const Trial& trial : study.trials) {
            if (anyBlock && !trial.block && !trial.position) {
                fail(trialSources_[static_cast<std::size_t>(trial.number - 1)],
                     "trial " + std::to_string(trial.number) +
                         " has no \"block\" where others have one; give every trial not pinned by \"position\" "
                         "a block");
            }
        }
        if (!anyBlock && root.contains("block_order")) {
            fail(root.get("block_order")->source(), "\"block_order\" orders blocks, and no trial has a \"block\"");
        }
        const std::vector<std::optional<std::string>> groups =
            study.groups.empty() ? std::vector<std::optional<std::string>>{std::nullopt}
                                 : std::vector<std::optional<std::string>>(study.groups.begin(), study.groups.end());
        for (const std::optional<std::string>& group : groups) {
            checkPinnedPlaces(study, group);
        }
        const std::vector<std::string> variables = conditionVariables(study);
        for (const ParticipantField& field : study.participantFields) {
            if (const std::string column = infoColumnName(field.name);
                std::binary_search(variables.begin(), variables.end(), column)) {
                fail(root.get("participant")->source(), "the condition variable \"" + column +
                                                            "\" would take the column of the participant field \"" +
                                                            field.name + "\"; rename one of them");
            }
        }
    }

    void checkPinnedPlaces(const Study& study, const std::optional<std::string>& group) const {
        const std::vector<const Trial*> trials = trialsOfGroup(study, group);
        const std::string among =
            group ? " among the " + std::to_string(trials.size()) + " trials of group \"" + cutForMessage(*group) + "\""
                  : " among the " + std::to_string(trials.size()) + " trials";
        if (trials.empty()) {
            throw StudyError(cutPathForMessage(file_) + ": group \"" + cutForMessage(group.value_or("")) +
                             "\" has no trials");
        }
        std::map<int, int> taken;  // place to trial number
        for (const Trial* trial : trials) {
            if (!trial->position) continue;
            const PinnedPosition& pin = *trial->position;
            const int last = static_cast<int>(trials.size());
            const int place = pin.place == PinnedPosition::Place::first  ? 1
                              : pin.place == PinnedPosition::Place::last ? last
                                                                         : pin.number;
            const toml::source_region& where = trialSources_[static_cast<std::size_t>(trial->number - 1)];
            if (place > last) {
                fail(where,
                     "trial " + std::to_string(trial->number) + " is pinned to place " + std::to_string(place) + among);
            }
            if (const auto [other, fresh] = taken.emplace(place, trial->number); !fresh) {
                fail(where, "trials " + std::to_string(other->second) + " and " + std::to_string(trial->number) +
                                " are both pinned to place " + std::to_string(place) + among);
            }
        }
    }

    std::filesystem::path file_;
    std::vector<toml::source_region> trialSources_;  // each [[trial]]'s table
};

}  // namespace

Study readStudy(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        throw StudyError(cutPathForMessage(file) + ": no such study file");
    }
    Reader reader(file);
    try {
        return reader.study(toml::parse_file(file.string()));
    } catch (const toml::parse_error& mistake) {
        reader.fail(mistake.source(), cutForMessage(mistake.description(), 200));
    }
}

const char* modeName(TrialMode mode) { return mode == TrialMode::replay ? "replay" : "explore"; }

const std::string& instructionsFor(const Study& study, const Trial& trial) {
    static const std::string none;
    return trial.instructions ? *trial.instructions : study.instructions ? *study.instructions : none;
}

std::optional<double> timeLimitFor(const Study& study, const Trial& trial) {
    return trial.timeLimitSeconds ? trial.timeLimitSeconds : study.timeLimitSeconds;
}

std::vector<std::string> conditionVariables(const Study& study) {
    std::set<std::string> names;
    for (const Trial& trial : study.trials) {
        for (const auto& [name, value] : trial.vars) names.insert(name);
    }
    return {names.begin(), names.end()};
}

std::vector<const Trial*> trialsOfGroup(const Study& study, const std::optional<std::string>& group) {
    std::vector<const Trial*> trials;
    for (const Trial& trial : study.trials) {
        if (!trial.group || trial.group == group) trials.push_back(&trial);
    }
    return trials;
}

namespace {

constexpr std::string_view ellipsis = "...";

bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// At most `longest` bytes from the start, not ending inside a UTF-8 character.
std::size_t wholeCharactersIn(std::string_view text, std::size_t longest) {
    std::size_t end = std::min(longest, text.size());
    while (end > 0 && end < text.size() && continuesCharacter(text[end])) {
        --end;
    }
    return end;
}

std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return shown;
}

}  // namespace

bool isUtf8Text(std::string_view text) {
    try {
        static_cast<void>(tool::Json(std::string(text)).dump());
        return true;
    } catch (const tool::Json::type_error&) {
        return false;
    }
}

std::string cutForMessage(std::string_view text, std::size_t longest) {
    if (text.size() <= longest) {
        return printable(text);
    }
    return printable(text.substr(0, wholeCharactersIn(text, longest))) + std::string(ellipsis);
}

std::string cutPathForMessage(const std::filesystem::path& path, std::size_t longest) {
    const std::string& text = path.native();
    if (text.size() <= longest) {
        return printable(text);
    }
    const std::size_t half = longest / 2;
    std::size_t tail = text.size() - half;
    while (tail < text.size() && continuesCharacter(text[tail])) {
        ++tail;
    }
    return printable(std::string_view(text).substr(0, wholeCharactersIn(text, half))) + std::string(ellipsis) +
           printable(std::string_view(text).substr(tail));
}

}  // namespace study
