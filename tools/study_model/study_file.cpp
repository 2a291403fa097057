// Reads a study file (TOML) into a Study, refusing anything it does not know
// so that a misspelt key is reported rather than silently left at a default.
// Each key, trial, field and row of the conditions table is checked on its
// own, so that one reading finds every mistake it can.
#include "study_model/study_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <regex>
#include <set>

#include "common/input_file.h"
#include "common/text_formats.h"
#include "presentation/study_screens.h"
#include "render/overview_map.h"
#include "study_model/result_size.h"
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

// A condition variable's name is its column in trials.csv. Any study may
// be served online, so the link's column is as much the results' own.
std::string badVariableName(const std::string& name) {
    if (std::string why = badName(name); !why.empty()) {
        return why;
    }
    static const std::vector<std::string> columns = fixedTableColumns();
    if (std::find(columns.begin(), columns.end(), name) != columns.end() || name == linkColumnName) {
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

// The separator of the conditions table, from its first line: the comma, or
// the semicolon a spreadsheet saves with where the decimal mark is a comma;
// none when the line has both outside quotes, which leaves its columns in doubt.
std::optional<char> headerSeparator(std::string_view text) {
    bool quoted = false;
    bool comma = false;
    bool semicolon = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n') break;
        comma = comma || c == ',';
        semicolon = semicolon || c == ';';
    }
    if (comma && semicolon) return std::nullopt;
    return semicolon ? ';' : ',';
}

// The conditions table as its rows are read.
struct ConditionsTable {
    std::string shown;          // its path as messages quote it
    toml::source_region where;  // the study's "conditions" key
    std::vector<tool::CsvRecord> rows;
    std::optional<std::size_t> trialColumn;
};

// A mistake the reading goes on after, each check on its own: its place in the
// study file orders the report.
struct Mistake {
    int line = 0;  // 0: no place in the file; reported after the others
    int column = 0;
    std::string text;
};

// Thrown by a check that cannot go on once it has kept its mistake; the next
// check starts afresh.
struct CheckAbandoned {};

class Reader {
public:
    explicit Reader(std::filesystem::path file) : file_(std::move(file)) {}

    // Keeps the mistake and goes on.
    void note(const toml::source_region& where, const std::string& what) const {
        mistakes_.push_back({static_cast<int>(where.begin.line), static_cast<int>(where.begin.column),
                             cutPathForMessage(file_) + ":" + std::to_string(where.begin.line) + ":" +
                                 std::to_string(where.begin.column) + ": " + what});
    }
    void noteWithoutPlace(const std::string& what) const {
        mistakes_.push_back({0, 0, cutPathForMessage(file_) + ": " + what});
    }

    // Keeps the mistake and abandons the check it is found in.
    [[noreturn]] void fail(const toml::source_region& where, const std::string& what) const {
        note(where, what);
        throw CheckAbandoned{};
    }

    // Runs one check; whether it went through without a mistake.
    template <typename Check>
    bool check(Check&& body) const {
        const std::size_t before = mistakes_.size();
        try {
            body();
        } catch (const CheckAbandoned&) {
        }
        return mistakes_.size() == before;
    }

    std::vector<std::string> mistakes() const {
        std::vector<Mistake> sorted = mistakes_;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Mistake& a, const Mistake& b) {
            const auto key = [](const Mistake& m) { return std::pair(m.line == 0 ? INT_MAX : m.line, m.column); };
            return key(a) < key(b);
        });
        std::vector<std::string> texts;
        texts.reserve(sorted.size());
        for (const Mistake& mistake : sorted) texts.push_back(mistake.text);
        return texts;
    }

    void allowOnly(const toml::table& table, const std::set<std::string>& keys, const std::string& where) const {
        for (const auto& [key, node] : table) {
            if (!keys.contains(std::string(key.str()))) {
                note(key.source(), "unknown key \"" + cutForMessage(key.str()) + "\" in " + where);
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

    // An array of distinct, non-empty texts; each element that is not is noted.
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
                note(element.source(), "\"" + key + "\" must hold texts that are not empty");
                continue;
            }
            const std::string& value = element.as_string()->get();
            if (std::find(values.begin(), values.end(), value) != values.end()) {
                note(element.source(), "\"" + key + "\" holds \"" + cutForMessage(value) + "\" twice");
                continue;
            }
            values.push_back(value);
        }
        return values;
    }

    // The instructions of the study or of one trial: each line's mistakes.
    std::optional<std::string> instructions(const toml::table& table, const std::string& whose) const {
        std::optional<std::string> value = text(table, "instructions");
        if (value) {
            for (const presentation::TextProblem& problem : presentation::instructionProblems(*value)) {
                note(table.get("instructions")->source(), whose + "instructions cannot be shown: line " +
                                                              std::to_string(problem.line) + ": " + problem.what);
            }
        }
        return value;
    }

    std::filesystem::path path(const std::string& value) const { return file_.parent_path() / value; }

    Viewport viewport(const toml::node& node) const {
        const toml::table* table = node.as_table();
        if (!table) {
            fail(node.source(), "\"viewport\" must be a table: { width = 200, height = 160, x = 8, y = 20 }");
        }
        allowOnly(*table, {"width", "height", "x", "y"}, "a viewport");
        Viewport viewport;
        // Every key is checked, so that all their mistakes are reported at once.
        const bool widthRead =
            check([&] { viewport.width = whole(*table, "width", 1, screenWidth).value_or(viewport.width); });
        const bool heightRead =
            check([&] { viewport.height = whole(*table, "height", 1, screenHeight).value_or(viewport.height); });
        const bool xRead = check([&] { viewport.x = whole(*table, "x", 0, screenWidth - 1).value_or(viewport.x); });
        const bool yRead = check([&] { viewport.y = whole(*table, "y", 0, screenHeight - 1).value_or(viewport.y); });
        if (widthRead && heightRead && xRead && yRead) checkLayout(viewport, node.source());
        return viewport;
    }

    // The viewport must fit the screen and leave the overview map's area
    // uncovered.
    void checkLayout(const Viewport& v, const toml::source_region& where) const {
        if (v.x + v.width > screenWidth || v.y + v.height > screenHeight) {
            note(where, "the viewport reaches past the 320 x 200 screen");
        }
        const bool overMap =
            v.x <= mapRightmostColumn && v.x + v.width > mapLeft && v.y <= mapBottomRow && v.y + v.height > mapTop;
        if (overMap) {
            note(where, "the viewport covers the overview map (columns " + std::to_string(mapLeft) + "-" +
                            std::to_string(mapRightmostColumn) + ", rows " + std::to_string(mapTop) + "-" +
                            std::to_string(mapBottomRow) + ")");
        }
        if (v.width * v.height > 65535) {
            note(where, "the viewport has over 65535 pixels, which the viewer refuses");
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
                note(key.source(), why);
            } else if (!value.is_string() && !value.is_number() && !value.is_boolean()) {
                note(value.source(), "variable \"" + name + "\" must be a text, a number, true or false");
            } else {
                values[name] = valueText(value);
            }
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

    // The mode and the replay it needs; a mode that is no mode leaves the
    // replay unchecked.
    void readMode(const toml::table& table, Trial& trial, const std::string& where) const {
        const std::string mode = text(table, "mode").value_or("explore");
        if (mode == "replay") {
            trial.mode = TrialMode::replay;
        } else if (mode != "explore") {
            fail(table.get("mode")->source(),
                 "\"mode\" is \"explore\" or \"replay\", not \"" + cutForMessage(mode) + "\"");
        }
        if (const std::optional<std::string> replay = text(table, "replay")) {
            if (trial.mode != TrialMode::replay) {
                fail(table.get("replay")->source(), "\"replay\" names a trajectory file for mode = \"replay\"");
            }
            trial.replay = path(*replay);
        } else if (trial.mode == TrialMode::replay) {
            fail(table.source(), where + " is a replay and needs \"replay\", the trajectory file to show");
        }
    }

    void readPlace(const toml::table& table, Trial& trial, int trials, const Study& study) const {
        check([&] {
            if (const toml::node* positionNode = table.get("position"))
                trial.position = position(*positionNode, trials);
        });
        check([&] {
            trial.block = text(table, "block");
            if (trial.block && trial.block->empty()) {
                fail(table.get("block")->source(), "\"block\" must name the block");
            }
        });
        check([&] {
            trial.group = text(table, "group");
            if (trial.group && !groupsMistaken_ &&
                std::find(study.groups.begin(), study.groups.end(), *trial.group) == study.groups.end()) {
                fail(table.get("group")->source(),
                     study.groups.empty()
                         ? "\"group\" needs the study's groups: groups = [\"A\", \"B\"]"
                         : "group \"" + cutForMessage(*trial.group) + "\" is not in the study's groups");
            }
        });
    }

    Trial trial(const toml::node& node, int number, int trials, const Study& study) const {
        Trial trial;
        trial.number = number;
        trial.line = static_cast<int>(node.source().begin.line);
        const toml::table* table = node.as_table();
        if (!table) {
            note(node.source(), "each [[trial]] must be a table");
            return trial;
        }
        const std::string where = "trial " + std::to_string(number);
        allowOnly(*table,
                  {"data_set", "mode", "viewport", "replay", "script", "instructions", "time_limit_seconds", "vars",
                   "position", "block", "group"},
                  where);
        check([&] { trial.dataSet = requiredText(*table, "data_set", where); });
        check([&] { readMode(*table, trial, where); });
        check([&] {
            if (const toml::node* viewportNode = table->get("viewport")) trial.viewport = viewport(*viewportNode);
        });
        check([&] {
            if (const std::optional<std::string> script = text(*table, "script")) trial.script = path(*script);
        });
        check([&] { trial.instructions = instructions(*table, where + ": the "); });
        check([&] { trial.timeLimitSeconds = positiveNumber(*table, "time_limit_seconds"); });
        check([&] {
            if (const toml::node* varsNode = table->get("vars")) trial.vars = vars(*varsNode);
        });
        readPlace(*table, trial, trials, study);
        return trial;
    }

    // Each key of the field on its own; "choices", "min" and "max" are
    // checked against a type that is one.
    ParticipantField field(const toml::table& table) const {
        allowOnly(table, {"name", "type", "choices", "min", "max"}, "a participant field");
        ParticipantField field;
        check([&] {
            field.name = requiredText(table, "name", "a participant field");
            if (const std::string why = badName(field.name); !why.empty()) fail(table.get("name")->source(), why);
        });
        std::string type;
        if (!check([&] { type = choice(table, "type", {"text", "integer", "choice"}); })) return field;
        field.type = type == "integer"  ? ParticipantField::Type::integer
                     : type == "choice" ? ParticipantField::Type::choice
                                        : ParticipantField::Type::text;
        check([&] {
            field.choices = texts(table, "choices");
            if ((field.type == ParticipantField::Type::choice) != table.contains("choices") ||
                (field.type == ParticipantField::Type::choice && field.choices.empty())) {
                fail(table.source(),
                     "field \"" + field.name + "\": \"choices\" lists the answers of a type = \"choice\"");
            }
        });
        const bool minRead = check([&] { bound(table, "min", field, field.min); });
        const bool maxRead = check([&] { bound(table, "max", field, field.max); });
        if (minRead && maxRead && field.min && field.max && *field.min > *field.max) {
            note(table.source(), "field \"" + field.name + "\": \"min\" is above \"max\"");
        }
        return field;
    }

    void bound(const toml::table& table, const std::string& key, const ParticipantField& field,
               std::optional<std::int64_t>& limit) const {
        if (const toml::node* node = table.get(key)) {
            if (field.type != ParticipantField::Type::integer || !node->is_integer()) {
                fail(node->source(), "\"" + key + "\" is a whole number for a type = \"integer\"");
            }
            limit = node->as_integer()->get();
        }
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
            fields.push_back(field(*element.as_table()));
            const auto same = [&](const ParticipantField& f) { return f.name == fields.back().name; };
            if (!fields.back().name.empty() && std::count_if(fields.begin(), fields.end(), same) > 1) {
                note(element.source(), "field \"" + fields.back().name + "\" is asked twice");
                fields.pop_back();
            }
        }
        return fields;
    }

    std::vector<std::string> recordedParameters(const toml::table& table) const {
        static const std::regex parameterName("[A-Za-z0-9_.-]{1,64}");
        std::vector<std::string> names = texts(table, "record_parameters");
        for (const std::string& name : names) {
            if (!std::regex_match(name, parameterName) || name == linkParameter) {
                note(table.get("record_parameters")->source(),
                     "\"record_parameters\" holds \"" + cutForMessage(name) +
                         "\", no query parameter's name (up to 64 letters, digits, _, - and ., not \"link\")");
            }
        }
        return names;
    }

    // [online] devices: some of requiredDeviceNames, each once.
    std::vector<std::string> devices(const toml::table& table) const {
        std::vector<std::string> named = texts(table, "devices");
        for (const std::string& name : named) {
            if (std::ranges::find(requiredDeviceNames, name) == requiredDeviceNames.end()) {
                note(table.get("devices")->source(), "\"devices\" holds \"" + cutForMessage(name) +
                                                         "\"; it lists \"mouse\" and \"keyboard\" or neither");
            }
        }
        return named;
    }

    std::optional<std::string> parameterName(const toml::table& table, const std::string& key) const {
        static const std::regex name("[A-Za-z0-9_.-]{1,64}");
        std::optional<std::string> value = text(table, key);
        if (value && !std::regex_match(*value, name)) {
            fail(table.get(key)->source(),
                 "\"" + key + "\" is a query parameter's name: up to 64 letters, digits, _, - and .");
        }
        if (value == linkParameter) {
            fail(table.get(key)->source(), "\"" + key + "\" cannot be \"link\", which names the study's link");
        }
        return value;
    }

    std::optional<std::string> completionUrl(const toml::table& table) const {
        // Braces only in "{code}", where the participant's code goes.
        static const std::regex address("https?://([^\\s\"<>\\\\^`{|}]|\\{code\\})+", std::regex::icase);
        std::optional<std::string> url = text(table, "completion_url");
        if (url && !std::regex_match(*url, address)) {
            fail(table.get("completion_url")->source(),
                 "\"completion_url\" must be an http:// or https:// address (braces only in {code})");
        }
        return url;
    }

    // The keys a link has, in [[online.link]] or, for the one link of a study
    // without those, in [online] itself.
    void readLinkKeys(const toml::table& table, StudyLink& link) const {
        check([&] { link.participantParameter = parameterName(table, "participant_parameter"); });
        check([&] { link.completionUrl = completionUrl(table); });
    }

    StudyLink link(const toml::node& node) const {
        const toml::table& table = *node.as_table();
        allowOnly(table, {"name", "participant_parameter", "completion_url", "quota", "open"}, "an [[online.link]]");
        StudyLink link;
        check([&] {
            static const std::regex name("[A-Za-z0-9_-]{1,32}");
            link.name = requiredText(table, "name", "an [[online.link]]");
            if (!std::regex_match(link.name, name)) {
                fail(table.get("name")->source(), "a link's \"name\" is up to 32 letters, digits, _ and -");
            }
        });
        readLinkKeys(table, link);
        check([&] {
            link.quota = typed<std::int64_t>(table, "quota", "a whole number of participants");
            if (link.quota && *link.quota < 1) fail(table.get("quota")->source(), "\"quota\" must be 1 or more");
        });
        check([&] { link.open = typed<bool>(table, "open", "true or false").value_or(true); });
        return link;
    }

    // [[online.link]] tables, or the one link [online]'s keys make.
    std::vector<StudyLink> links(const toml::table& table) const {
        const toml::node* list = table.get("link");
        if (!list) {
            StudyLink link{.name = mainLinkName};
            readLinkKeys(table, link);
            return {link};
        }
        if (!list->is_array_of_tables() || list->as_array()->empty()) {
            fail(list->source(), "the study's links are tables: [[online.link]]");
        }
        for (const char* key : {"participant_parameter", "completion_url"}) {
            if (const toml::node* single = table.get(key)) {
                note(single->source(),
                     std::string("\"") + key + "\" goes into each [[online.link]] of a study that has them");
            }
        }
        std::vector<StudyLink> links;
        for (const toml::node& element : *list->as_array()) {
            links.push_back(link(element));
            const auto same = [&](const StudyLink& l) { return l.name == links.back().name; };
            if (!links.back().name.empty() && std::count_if(links.begin(), links.end(), same) > 1) {
                note(element.source(), "link \"" + links.back().name + "\" is named twice");
                links.pop_back();
            }
        }
        if (links.empty()) fail(list->source(), "the study's links are tables: [[online.link]]");
        return links;
    }

    std::filesystem::path consent(const toml::table& table) const {
        std::filesystem::path file = path(*text(table, "consent"));
        const tool::InputBytes read = tool::readInputFile(file, maxConsentBytes, "the limit");
        if (read.refusal)
            fail(table.get("consent")->source(), "the consent text " + cutPathForMessage(file) + " " + *read.refusal);
        if (!isUtf8Text({reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()})) {
            fail(table.get("consent")->source(), "the consent text " + cutPathForMessage(file) + " is not UTF-8 text");
        }
        return file;
    }

    OnlineSettings online(const toml::node& node) const {
        const toml::table* table = node.as_table();
        if (!table) {
            fail(node.source(), "\"online\" must be a table: [online]");
        }
        allowOnly(*table,
                  {"participant_parameter", "record_parameters", "completion_url", "allow_reentry", "max_result_bytes",
                   "devices", "link", "consent", "draw_participant_ids", "abandoned_after_minutes"},
                  "[online]");
        OnlineSettings online;
        check([&] { online.links = links(*table); });
        check([&] { online.recordedParameters = recordedParameters(*table); });
        check([&] {
            if (table->contains("consent")) online.consent = consent(*table);
        });
        check([&] { online.allowReentry = typed<bool>(*table, "allow_reentry", "true or false").value_or(false); });
        check([&] { online.drawParticipantIds = typed<bool>(*table, "draw_participant_ids", "true or false"); });
        check([&] {
            if (const toml::node* minutes = table->get("abandoned_after_minutes")) {
                if (!minutes->is_integer() || minutes->as_integer()->get() < 1 ||
                    minutes->as_integer()->get() > 7 * 24 * 60) {
                    fail(minutes->source(),
                         "\"abandoned_after_minutes\" must be a whole number of minutes from 1 to 10080");
                }
                online.abandonedAfterMinutes = static_cast<int>(minutes->as_integer()->get());
            }
        });
        check([&] {
            if (const toml::node* limit = table->get("max_result_bytes")) {
                if (!limit->is_integer() || limit->as_integer()->get() <= 0) {
                    fail(limit->source(), "\"max_result_bytes\" must be a whole number of bytes above 0");
                }
                online.maxResultBytes = static_cast<std::uint64_t>(limit->as_integer()->get());
                online.maxResultBytesGiven = true;
            }
        });
        check([&] {
            if (table->contains("devices")) online.devices = devices(*table);
        });
        return online;
    }

    // The keys of the study itself, each on its own; whether its data folder
    // is known.
    bool readSettings(const toml::table& root, Study& study) {
        allowOnly(root,
                  {"data", "results", "order", "block_order", "record", "instructions", "time_limit_seconds",
                   "conditions", "groups", "group_assignment", "participant", "online", "trial"},
                  "the study");
        study.file = file_;
        const bool dataKnown = check([&] { study.dataFolder = path(requiredText(root, "data", "the study")); });
        check([&] { study.resultsFolder = path(text(root, "results").value_or("results")); });
        check([&] {
            const std::string order = choice(root, "order", {"fixed", "random", "latin-square"});
            study.order = order == "random"         ? TrialOrder::random
                          : order == "latin-square" ? TrialOrder::latinSquare
                                                    : TrialOrder::fixed;
        });
        check([&] {
            study.blockOrder =
                choice(root, "block_order", {"fixed", "random"}) == "random" ? BlockOrder::random : BlockOrder::fixed;
        });
        check([&] {
            study.record = choice(root, "record", {"trial", "participant"}) == "participant"
                               ? RecordingStart::participant
                               : RecordingStart::trial;
        });
        check([&] { study.instructions = instructions(root, "the study's "); });
        check([&] { study.timeLimitSeconds = positiveNumber(root, "time_limit_seconds"); });
        groupsMistaken_ = !check([&] { study.groups = texts(root, "groups"); });
        check([&] {
            if (root.contains("group_assignment") && study.groups.empty() && !groupsMistaken_) {
                fail(root.get("group_assignment")->source(), "\"group_assignment\" needs the study's groups");
            }
            study.groupAssignment = choice(root, "group_assignment", {"rotation", "given"}) == "given"
                                        ? GroupAssignment::given
                                        : GroupAssignment::rotation;
        });
        check([&] {
            if (const toml::node* participant = root.get("participant")) {
                study.participantFields = participantFields(*participant);
            }
        });
        check([&] {
            if (const toml::node* onlineNode = root.get("online")) study.online = online(*onlineNode);
        });
        return dataKnown;
    }

    // Each trial on its own; whether there are any to go on with.
    bool readTrials(const toml::table& root, Study& study) {
        const toml::node* trials = root.get("trial");
        if (!trials || !trials->is_array_of_tables() || trials->as_array()->empty()) {
            note(trials ? trials->source() : root.source(), "the study needs at least one [[trial]]");
            return false;
        }
        const int count = static_cast<int>(trials->as_array()->size());
        for (const toml::node& node : *trials->as_array()) {
            const std::size_t before = mistakes_.size();
            study.trials.push_back(trial(node, static_cast<int>(study.trials.size()) + 1, count, study));
            trialSources_.push_back(node.source());
            trialsMistaken_ = trialsMistaken_ || mistakes_.size() != before;
        }
        return true;
    }

    Study study(const toml::table& root, bool& dataKnown) {
        Study study;
        dataKnown = readSettings(root, study);
        if (!readTrials(root, study)) return study;
        check([&] {
            if (const std::optional<std::string> conditions = text(root, "conditions")) {
                study.conditions = path(*conditions);
                addConditions(study, root.get("conditions")->source());
            }
        });
        checkDesign(study, root);
        if (!study.online.maxResultBytesGiven) study.online.maxResultBytes = derivedMaxResultBytes(study);
        return study;
    }

private:
    // The conditions table's rows, with the separator its first line uses.
    std::vector<tool::CsvRecord> conditionRows(const std::filesystem::path& file, const ConditionsTable& table) const {
        const tool::InputBytes input = tool::readInputFile(file, maxConditionsBytes, "");
        if (input.refusal) {
            fail(table.where, "the conditions table " + table.shown + " " + *input.refusal);
        }
        const std::string text(input.bytes.begin(), input.bytes.end());
        const std::optional<char> separator = headerSeparator(text);
        if (!separator) {
            fail(table.where, table.shown +
                                  ":1: the first line has commas and semicolons between its names; separate the "
                                  "fields by commas (or all of them by semicolons, as a spreadsheet may save them)");
        }
        std::vector<tool::CsvRecord> rows;
        try {
            rows = tool::readCsv(text, *separator);
        } catch (const tool::InputError& error) {
            fail(table.where, table.shown + ": " + error.what());
        }
        if (rows.empty()) {
            fail(table.where, "the conditions table " + table.shown + " is empty; its first line names the variables");
        }
        return rows;
    }

    // The names of the conditions table's columns, each mistake noted;
    // whether they can be taken.
    bool checkColumnNames(const ConditionsTable& table) const {
        const std::vector<std::string>& names = table.rows.front().fields;
        bool fine = true;
        std::set<std::string_view> seen;
        for (auto name = names.begin(); name != names.end(); ++name) {
            std::string why;
            if (!seen.insert(*name).second) {
                why = "the column \"" + cutForMessage(*name) + "\" comes twice";
            } else if (*name != "trial") {
                why = badVariableName(*name);
            }
            if (!why.empty()) {
                note(table.where, table.shown + ":1: " + why);
                fine = false;
            }
        }
        return fine;
    }

    // The conditions table's values into each trial's vars: a header of
    // variable names, then one row per trial, in trial order or numbered in
    // a "trial" column. Each row is checked on its own.
    void addConditions(Study& study, const toml::source_region& where) const {
        ConditionsTable table{cutPathForMessage(*study.conditions), where, {}, std::nullopt};
        table.rows = conditionRows(*study.conditions, table);
        const std::vector<std::string>& names = table.rows.front().fields;
        const bool namesFine = checkColumnNames(table);
        if (const auto column = std::find(names.begin(), names.end(), "trial"); column != names.end()) {
            table.trialColumn = static_cast<std::size_t>(column - names.begin());
        }
        const std::size_t trials = study.trials.size();
        const std::size_t rows = table.rows.size() - 1;
        if (!table.trialColumn && rows != trials) {
            fail(where, table.shown + ":" + std::to_string(table.rows.back().line) + ": the table has " +
                            std::to_string(rows) + " rows for the " + std::to_string(trials) +
                            " trials; give one row per trial, or number them in a \"trial\" column");
        }
        std::vector<bool> given(trials, false);
        for (std::size_t k = 1; k <= rows; ++k) {
            check([&] {
                const std::size_t index = conditionRowTrial(table, k, given);
                given[index] = true;
                if (namesFine) addConditionRow(table, table.rows[k], study.trials[index]);
            });
        }
        std::string missing;
        for (std::size_t k = 0; k < trials; ++k) {
            if (!given[k]) missing += (missing.empty() ? "" : ", ") + std::to_string(k + 1);
        }
        if (!missing.empty()) {
            const bool one = missing.find(',') == std::string::npos;
            note(where, table.shown + ":" + std::to_string(table.rows.back().line) +
                            (one ? ": no row for trial " : ": no rows for trials ") + missing);
        }
    }

    // The index of the trial the table's row k is for.
    std::size_t conditionRowTrial(const ConditionsTable& table, std::size_t k, const std::vector<bool>& given) const {
        const tool::CsvRecord& row = table.rows[k];
        const std::size_t columns = table.rows.front().fields.size();
        const std::string at = table.shown + ":" + std::to_string(row.line) + ": ";
        if (row.fields.size() != columns) {
            fail(table.where, at + "the row has " + std::to_string(row.fields.size()) + " fields under " +
                                  std::to_string(columns) + " column names");
        }
        if (!table.trialColumn) return k - 1;
        const std::string& number = row.fields[*table.trialColumn];
        const std::size_t trials = given.size();
        static const std::regex trialNumber("[0-9]{1,9}");
        if (!std::regex_match(number, trialNumber) || std::stoi(number) < 1 ||
            static_cast<std::size_t>(std::stoi(number)) > trials) {
            fail(table.where, at + "\"" + cutForMessage(number) + "\" is no trial of the study (1 to " +
                                  std::to_string(trials) + ")");
        }
        const std::size_t index = static_cast<std::size_t>(std::stoi(number)) - 1;
        if (given[index]) {
            fail(table.where, at + "a second row for trial " + number);
        }
        return index;
    }

    void addConditionRow(const ConditionsTable& table, const tool::CsvRecord& row, Trial& trial) const {
        const std::vector<std::string>& names = table.rows.front().fields;
        for (std::size_t column = 0; column < names.size(); ++column) {
            if (column == table.trialColumn) continue;
            if (!isUtf8Text(row.fields[column])) {
                note(table.where, table.shown + ":" + std::to_string(row.line) + ": the value of \"" + names[column] +
                                      "\" is not UTF-8 text; save the table as UTF-8");
            } else if (!trial.vars.emplace(names[column], row.fields[column]).second) {
                note(trialSources_[static_cast<std::size_t>(trial.number - 1)],
                     "trial " + std::to_string(trial.number) + " sets \"" + names[column] +
                         "\" in [trial.vars] and in " + table.shown + "; keep one of them");
            }
        }
    }

    // What no single key shows: pinned places that collide, blocks on some
    // free trials only, a group without trials, names two columns would take.
    // The places, blocks and groups across trials are left unchecked while a
    // trial has mistakes of its own, which would only make them seem wrong.
    void checkDesign(const Study& study, const toml::table& root) const {
        checkFieldColumns(study, root);
        const bool anyBlock =
            std::any_of(study.trials.begin(), study.trials.end(), [](const Trial& t) { return t.block.has_value(); });
        const bool designed = anyBlock || !study.groups.empty() ||
                              std::any_of(study.trials.begin(), study.trials.end(),
                                          [](const Trial& t) { return t.position.has_value(); });
        if (trialsMistaken_) {
            if (designed) {
                noteWithoutPlace(
                    "the places, blocks and groups across trials are checked once the trials have no mistakes");
            }
            return;
        }
        for (const Trial& trial : study.trials) {
            if (anyBlock && !trial.block && !trial.position) {
                note(trialSources_[static_cast<std::size_t>(trial.number - 1)],
                     "trial " + std::to_string(trial.number) +
                         " has no \"block\" where others have one; give every trial not pinned by \"position\" "
                         "a block");
            }
        }
        if (!anyBlock && root.contains("block_order")) {
            note(root.get("block_order")->source(), "\"block_order\" orders blocks, and no trial has a \"block\"");
        }
        const std::vector<std::optional<std::string>> groups =
            study.groups.empty() ? std::vector<std::optional<std::string>>{std::nullopt}
                                 : std::vector<std::optional<std::string>>(study.groups.begin(), study.groups.end());
        for (const std::optional<std::string>& group : groups) {
            checkPinnedPlaces(study, group);
        }
    }

    // The columns of participant fields and recorded parameters that a
    // condition variable of the same name would take.
    void checkFieldColumns(const Study& study, const toml::table& root) const {
        const std::vector<std::string> variables = conditionVariables(study);
        const auto check = [&](const char* key, const std::string& column, const std::string& owner) {
            if (!std::binary_search(variables.begin(), variables.end(), column)) return;
            std::string why = "the condition variable \"" + column + "\" would take the column of the ";
            why += owner;
            why += "; rename one of them";
            note(root.get(key)->source(), why);
        };
        for (const ParticipantField& field : study.participantFields) {
            check("participant", infoColumnName(field.name), "participant field \"" + field.name + "\"");
        }
        for (const std::string& parameter : study.online.recordedParameters) {
            check("online", parameterColumnName(parameter), "recorded parameter \"" + parameter + "\"");
        }
    }

    void checkPinnedPlaces(const Study& study, const std::optional<std::string>& group) const {
        const std::vector<const Trial*> trials = trialsOfGroup(study, group);
        const std::string among =
            group ? " among the " + std::to_string(trials.size()) + " trials of group \"" + cutForMessage(*group) + "\""
                  : " among the " + std::to_string(trials.size()) + " trials";
        if (trials.empty()) {
            noteWithoutPlace("group \"" + cutForMessage(group.value_or("")) + "\" has no trials");
            return;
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
                note(where,
                     "trial " + std::to_string(trial->number) + " is pinned to place " + std::to_string(place) + among);
            } else if (const auto [other, fresh] = taken.emplace(place, trial->number); !fresh) {
                note(where, "trials " + std::to_string(other->second) + " and " + std::to_string(trial->number) +
                                " are both pinned to place " + std::to_string(place) + among);
            }
        }
    }

    std::filesystem::path file_;
    std::vector<toml::source_region> trialSources_;  // each [[trial]]'s table
    bool groupsMistaken_ = false;                    // "groups" was refused: no trial's group is checked against it
    bool trialsMistaken_ = false;
    // What the checks found; they are const, and each keeps its findings here.
    mutable std::vector<Mistake> mistakes_;
};

}  // namespace

StudyReading readStudyFile(const std::filesystem::path& file) {
    StudyReading reading;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        reading.mistakes.push_back(cutPathForMessage(file) + ": no such study file");
        return reading;
    }
    Reader reader(file);
    toml::table root;
    try {
        root = toml::parse_file(file.string());
    } catch (const toml::parse_error& mistake) {
        reader.note(mistake.source(), cutForMessage(mistake.description(), 200) +
                                          " (the file is read no further than this mistake of its syntax)");
        reading.mistakes = reader.mistakes();
        return reading;
    }
    bool dataKnown = false;
    Study study = reader.study(root, dataKnown);
    if (dataKnown) reading.study = std::move(study);
    reading.mistakes = reader.mistakes();
    return reading;
}

Study readStudy(const std::filesystem::path& file) {
    StudyReading reading = readStudyFile(file);
    if (!reading.mistakes.empty()) {
        std::string message;
        for (const std::string& line : shownMistakes(reading.mistakes)) {
            message += (message.empty() ? "" : "\n") + line;
        }
        throw StudyError(message);
    }
    return std::move(*reading.study);
}

std::vector<std::string> shownMistakes(std::vector<std::string> lines, std::size_t most) {
    if (lines.size() > most) {
        const std::size_t more = lines.size() - most;
        lines.resize(most);
        lines.push_back("… and " + std::to_string(more) + " more");
    }
    return lines;
}

bool drawsParticipantIds(const OnlineSettings& online, const StudyLink& link) {
    return online.drawParticipantIds.value_or(!link.participantParameter.has_value());
}

const StudyLink* linkNamed(const OnlineSettings& online, const std::string& name) {
    const auto found = std::ranges::find(online.links, name, &StudyLink::name);
    return found == online.links.end() ? nullptr : &*found;
}

bool consentIsMarkdown(const std::filesystem::path& consent) {
    const std::string extension = consent.extension().string();
    return extension == ".md" || extension == ".markdown";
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
