// Reads a study file (TOML) into a Study, refusing anything it does not know
// so that a misspelt key is reported rather than silently left at a default.
#include "common/study_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <set>

#include "render/overview_map.h"

namespace study {
namespace {

constexpr int screenWidth = 320;
constexpr int screenHeight = 200;

class Reader {
public:
    explicit Reader(std::filesystem::path file) : file_(std::move(file)) {}

    // The text comes out as file:line:column: message. Being noreturn, it lets callers use a
    // pointer or optional after the check without an else branch.
    [[noreturn]] void fail(const toml::source_region& where, const std::string& what) const {
        throw StudyError(cutPathForMessage(file_) + ":" + std::to_string(where.begin.line) + ":" +
                         std::to_string(where.begin.column) + ": " + what);
    }

    // Looks at the keys of this one table and not at tables nested in it; the method that reads a
    // nested table makes its own call. A new key must therefore be added both to the set given
    // here and to the code that reads it.
    void allowOnly(const toml::table& table, const std::set<std::string>& keys, const std::string& where) const {
        for (const auto& [key, node] : table) {
            if (!keys.contains(std::string(key.str()))) {
                fail(key.source(), "unknown key \"" + cutForMessage(key.str()) + "\" in " + where);
            }
        }
    }

    std::optional<std::string> text(const toml::table& table, const std::string& key) const {
        const toml::node* node = table.get(key);
        if (!node) {
            return std::nullopt;
        }
        if (!node->is_string()) {
            fail(node->source(), "\"" + key + "\" must be a text in double quotes");
        }
        return node->as_string()->get();
    }

    std::string requiredText(const toml::table& table, const std::string& key, const std::string& where) const {
        std::optional<std::string> value = text(table, key);
        // An empty text is refused like a missing key. The position reported is the table's, as a
        // missing key has none of its own.
        if (!value || value->empty()) {
            fail(table.source(), where + " needs \"" + key + "\"");
        }
        return *value;
    }

    std::optional<int> whole(const toml::table& table, const std::string& key, int low, int high) const {
        const toml::node* node = table.get(key);
        if (!node) {
            return std::nullopt;
        }
        if (!node->is_integer()) {
            fail(node->source(), "\"" + key + "\" must be a whole number");
        }
        const std::int64_t value = node->as_integer()->get();
        if (value < low || value > high) {
            fail(node->source(), "\"" + key + "\" must lie between " + std::to_string(low) + " and " +
                                     std::to_string(high) + ", not " + std::to_string(value));
        }
        return static_cast<int>(value);
    }

    // A relative path counts from the study file's folder, not from the working directory. An
    // absolute one replaces that folder, as operator/ does for paths.
    std::filesystem::path path(const std::string& value) const { return file_.parent_path() / value; }

    Viewport viewport(const toml::node& node) const {
        const toml::table* table = node.as_table();
        if (!table) {
            fail(node.source(), "\"viewport\" must be a table: { width = 200, height = 160, x = 8, y = 20 }");
        }
        allowOnly(*table, {"width", "height", "x", "y"}, "a viewport");
        Viewport viewport;
        // A missing key keeps the value Viewport starts with, so a table may give just some of the
        // four. The ranges hold each value on its own to the screen; checkLayout() then judges
        // them together, defaults included.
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
        // Sums may equal the screen's size: x = 120 with width = 200 ends at 320, one past the
        // last column, 319. With the ranges viewport() enforces, a sum is at most 319 + 320, far
        // from overflow.
        if (v.x + v.width > screenWidth || v.y + v.height > screenHeight) {
            fail(where, "the viewport reaches past the 320 x 200 screen");
        }
        // Two rectangles overlap when they do so both across and down. The map's right column and
        // bottom row belong to it, hence <=, while x + width is one past the viewport's last
        // column, hence >. A viewport with x = 8 and width = 200 covers columns 8 to 207, so a map
        // starting at column 208 would just be clear of it.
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

    Trial trial(const toml::node& node, int number, const std::string& instructions) const {
        const toml::table* table = node.as_table();
        if (!table) {
            fail(node.source(), "each [[trial]] must be a table");
        }
        const std::string where = "trial " + std::to_string(number);
        allowOnly(*table, {"data_set", "mode", "viewport", "replay", "script", "instructions"}, where);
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
        trial.instructions = text(*table, "instructions").value_or(instructions);
        return trial;
    }

    Study study(const toml::table& root) const {
        allowOnly(root, {"data", "results", "order", "instructions", "trial"}, "the study");
        Study study;
        study.file = file_;
        study.dataFolder = path(requiredText(root, "data", "the study"));
        study.resultsFolder = path(text(root, "results").value_or("results"));
        const std::string order = text(root, "order").value_or("fixed");
        if (order == "random") {
            study.order = TrialOrder::random;
        } else if (order != "fixed") {
            fail(root.get("order")->source(),
                 "\"order\" is \"fixed\" or \"random\", not \"" + cutForMessage(order) + "\"");
        }
        const std::string instructions = requiredText(root, "instructions", "the study");
        const toml::node* trials = root.get("trial");
        if (!trials || !trials->is_array_of_tables() || trials->as_array()->empty()) {
            fail(trials ? trials->source() : root.source(), "the study needs at least one [[trial]]");
        }
        for (const toml::node& node : *trials->as_array()) {
            study.trials.push_back(trial(node, static_cast<int>(study.trials.size()) + 1, instructions));
        }
        return study;
    }

private:
    std::filesystem::path file_;
};

}  // namespace

Study readStudy(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        throw StudyError(cutPathForMessage(file) + ": no such study file");
    }
    const Reader reader(file);
    try {
        return reader.study(toml::parse_file(file.string()));
    } catch (const toml::parse_error& mistake) {
        reader.fail(mistake.source(), cutForMessage(mistake.description(), 200));
    }
}

const char* modeName(TrialMode mode) { return mode == TrialMode::replay ? "replay" : "explore"; }

namespace {

constexpr std::string_view ellipsis = "...";

// In UTF-8 the bytes after a character's first have 10 as their top two bits, that is 0x80 to
// 0xBF.
bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// At most `longest` bytes from the start, not ending inside a UTF-8 character.
std::size_t wholeCharactersIn(std::string_view text, std::size_t longest) {
    std::size_t end = std::min(longest, text.size());
    // Steps back while the first byte left out continues a character. With "a" followed by a
    // two-byte character and a longest of 2, the byte at 2 is a continuation, so end drops to 1
    // and just "a" is kept.
    while (end > 0 && end < text.size() && continuesCharacter(text[end])) {
        --end;
    }
    return end;
}

std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        // The cast matters where char is signed: bytes of non-ASCII characters would be negative
        // there, fall below 0x20 and turn into question marks. Control characters, line breaks
        // among them, are replaced one for one, so a message stays on one line and its length does
        // not change.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return shown;
}

}  // namespace

std::string cutForMessage(std::string_view text, std::size_t longest) {
    // The limit counts bytes of the text; the ellipsis comes on top, so a cut result may be up to
    // three bytes longer than longest.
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
    // Keeps both ends, as the file name stands at the end of a path. With a longest of 60 and a
    // path of 100 bytes, half is 30: bytes 0 to 29 and 70 to 99 remain, with the ellipsis between
    // them.
    const std::size_t half = longest / 2;
    std::size_t tail = text.size() - half;
    // The tail moves forward to the start of a character, while wholeCharactersIn() moves the
    // head's end back. Both ways drop a split character whole, so the result gets shorter and not
    // longer.
    while (tail < text.size() && continuesCharacter(text[tail])) {
        ++tail;
    }
    return printable(std::string_view(text).substr(0, wholeCharactersIn(text, half))) + std::string(ellipsis) +
           printable(std::string_view(text).substr(tail));
}

}  // namespace study
