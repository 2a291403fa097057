// The one small 5 x 7 bitmap font: the study's screens and the labels of the analysis pictures.
#include "presentation/bitmap_font.h"

#include <array>
#include <optional>
#include <sstream>

namespace presentation {
namespace {

struct Glyph {
    char32_t character;
    std::array<const char*, glyphHeight> rows;  // '#' is a pixel; a long dash takes the cell's sixth column
};

constexpr Glyph glyphs[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {';', {".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {'/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}},
    {'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
    {'"', {".#.#.", ".#.#.", ".#.#.", ".....", ".....", ".....", "....."}},
    {'*', {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."}},
    {'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}},
    {'%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
    {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
    {'<', {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."}},
    {'>', {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}},
    {'[', {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."}},
    {']', {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."}},
    {'@', {".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".###."}},
    // The capitals of Latin-1: an accent in the top two rows over the letter in the
    // five below, Ç with its cedilla below, Æ and Ø at full height.
    {U'À', {".#...", "..#..", ".###.", "#...#", "#####", "#...#", "#...#"}},
    {U'Á', {"...#.", "..#..", ".###.", "#...#", "#####", "#...#", "#...#"}},
    {U'Â', {"..#..", ".#.#.", ".###.", "#...#", "#####", "#...#", "#...#"}},
    {U'Ã', {".##.#", "#..#.", ".###.", "#...#", "#####", "#...#", "#...#"}},
    {U'Ä', {".#.#.", ".....", ".###.", "#...#", "#####", "#...#", "#...#"}},
    {U'Å', {"..#..", ".#.#.", ".###.", "#...#", "#####", "#...#", "#...#"}},
    {U'Æ', {".####", "#.#..", "#.#..", "####.", "#.#..", "#.#..", "#.###"}},
    {U'Ç', {".###.", "#...#", "#....", "#...#", ".###.", "..#..", ".##.."}},
    {U'È', {".#...", "..#..", "#####", "#....", "####.", "#....", "#####"}},
    {U'É', {"...#.", "..#..", "#####", "#....", "####.", "#....", "#####"}},
    {U'Ê', {"..#..", ".#.#.", "#####", "#....", "####.", "#....", "#####"}},
    {U'Ë', {".#.#.", ".....", "#####", "#....", "####.", "#....", "#####"}},
    {U'Ì', {".#...", "..#..", ".###.", "..#..", "..#..", "..#..", ".###."}},
    {U'Í', {"...#.", "..#..", ".###.", "..#..", "..#..", "..#..", ".###."}},
    {U'Î', {"..#..", ".#.#.", ".###.", "..#..", "..#..", "..#..", ".###."}},
    {U'Ï', {".#.#.", ".....", ".###.", "..#..", "..#..", "..#..", ".###."}},
    {U'Ñ', {".##.#", "#..#.", "#...#", "##..#", "#.#.#", "#..##", "#...#"}},
    {U'Ò', {".#...", "..#..", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {U'Ó', {"...#.", "..#..", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {U'Ô', {"..#..", ".#.#.", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {U'Õ', {".##.#", "#..#.", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {U'Ö', {".#.#.", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {U'Ø', {".####", "#..##", "#.#.#", "#.#.#", "#.#.#", "##..#", "####."}},
    {U'Ù', {".#...", "..#..", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {U'Ú', {"...#.", "..#..", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {U'Û', {"..#..", ".#.#.", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {U'Ü', {".#.#.", ".....", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {U'Ý', {"...#.", "..#..", "#...#", ".#.#.", "..#..", "..#..", "..#.."}},
    // ß has no capital here: it keeps a shape of its own.
    {U'ß', {".##..", "#..#.", "#..#.", "#.#..", "#..#.", "#...#", "#.##."}},
    {U'Œ', {".####", "#.#..", "#.#..", "#.##.", "#.#..", "#.#..", ".####"}},
    // The signs word processors put in for quotes, dashes and the like.
    {U'‚', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {U'„', {".....", ".....", ".....", ".....", "##.##", ".#..#", "#..#."}},
    {U'‘', {"..#..", ".#...", ".##..", ".....", ".....", ".....", "....."}},
    {U'’', {".##..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
    {U'“', {".#..#", "#..#.", "##.##", ".....", ".....", ".....", "....."}},
    {U'”', {"##.##", ".#..#", "#..#.", ".....", ".....", ".....", "....."}},
    {U'‹', {".....", "...#.", "..#..", ".#...", "..#..", "...#.", "....."}},
    {U'›', {".....", ".#...", "..#..", "...#.", "..#..", ".#...", "....."}},
    {U'«', {".....", "..#.#", ".#.#.", "#.#..", ".#.#.", "..#.#", "....."}},
    {U'»', {".....", "#.#..", ".#.#.", "..#.#", ".#.#.", "#.#..", "....."}},
    {U'‐', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {U'‑', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {U'−', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {U'‒', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {U'–', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    // Dashes that fill their cell, so that the long dash stands out and two join.
    {U'—', {"......", "......", "......", "######", "......", "......", "......"}},
    {U'―', {"......", "......", "......", "######", "......", "......", "......"}},
    {U'…', {".....", ".....", ".....", ".....", ".....", ".....", "#.#.#"}},
    {U'•', {".....", ".....", ".###.", ".###.", ".###.", ".....", "....."}},
    {U'×', {".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "....."}},
    {U'°', {".##..", "#..#.", "#..#.", ".##..", ".....", ".....", "....."}},
    {U'€', {"..###", ".#...", "####.", ".#...", "####.", ".#...", "..###"}},
    {U'¡', {"..#..", ".....", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {U'¿', {"..#..", ".....", "..#..", ".#...", "#....", "#...#", ".###."}},
    {U'↑', {"..#..", ".###.", "#.#.#", "..#..", "..#..", "..#..", "..#.."}},
    {U'↓', {"..#..", "..#..", "..#..", "..#..", "#.#.#", ".###.", "..#.."}},
};

// The hollow box drawn for a character without a glyph. It stands outside the table, so that
// glyphFor can still tell such characters apart.
constexpr Glyph unknownGlyph = {'\0', {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"}};

// Small letters have the shapes of their capitals: ASCII's, the Latin-1
// supplement's from à (E0) to þ (FE), 20h above theirs, but for the sign ÷,
// and œ.
char32_t capitalOf(char32_t character) {
    if (character >= U'a' && character <= U'z') return character - (U'a' - U'A');
    if (character >= U'à' && character <= U'þ' && character != U'÷') return character - (U'à' - U'À');
    if (character == U'œ') return U'Œ';
    return character;
}

// Returns a pointer into the static table, or nullptr if the font lacks the character. 'é' finds
// the entry of 'É'.
const Glyph* glyphFor(char32_t character) {
    const char32_t wanted = capitalOf(character);
    for (const Glyph& glyph : glyphs) {
        if (glyph.character == wanted) return &glyph;
    }
    return nullptr;
}

// The space, the no-break space and the narrow one French puts before : ; ! ? and inside « ».
bool isBlank(char32_t character) { return character == U' ' || character == U'\u00A0' || character == U'\u202F'; }

// A byte that starts a sequence of UTF-8 and the range its second byte must
// lie in, which rules out overlong forms, surrogates and values over 10FFFFh.
struct LeadByte {
    // The number of continuation bytes that must follow.
    int following;
    // The lead byte's share of the character's value, to which characterAt appends six bits per
    // continuation byte.
    char32_t bits;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
};

// Returns nothing for bytes that cannot start a sequence: 80h to C1h and F5h to FFh. ASCII does
// not get here, since characterAt handles it first.
std::optional<LeadByte> leadByte(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return LeadByte{1, byte & 0x1Fu};
    // The lowest valid sequence, E0 A0 80, is 800h. A second byte below A0h would encode a value
    // that fits in two bytes.
    if (byte == 0xE0) return LeadByte{2, 0, 0xA0};
    // ED 9F BF is D7FFh, the last value before the surrogates. This test must come before the
    // range E1h to EFh, which includes EDh and would allow second bytes up to BFh.
    if (byte == 0xED) return LeadByte{2, 0x0D, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return LeadByte{2, byte & 0x0Fu};
    if (byte == 0xF0) return LeadByte{3, 0, 0x90};
    // F4 8F BF BF is 10FFFFh, the highest value allowed.
    if (byte == 0xF4) return LeadByte{3, 4, 0x80, 0x8F};
    if (byte >= 0xF1 && byte <= 0xF3) return LeadByte{3, byte & 0x07u};
    return std::nullopt;
}

}  // namespace

// Decodes the character that starts at byte at, which must lie inside text. The result covers at
// least one byte even for malformed input, so a loop that steps by it always moves on.
TextCharacter characterAt(std::string_view text, std::size_t at) {
    const auto first = static_cast<unsigned char>(text[at]);
    if (first < 0x80) return {first, 1};
    const std::optional<LeadByte> lead = leadByte(first);
    if (!lead) return {malformedUtf8, 1};
    char32_t value = lead->bits;
    std::size_t size = 1;
    for (int i = 0; i < lead->following; ++i, ++size) {
        // A sequence cut short by the end of the text counts the bytes accepted so far as one
        // malformed character.
        if (at + size >= text.size()) return {malformedUtf8, size};
        const auto next = static_cast<unsigned char>(text[at + size]);
        const unsigned char low = i == 0 ? lead->secondLow : 0x80;
        const unsigned char high = i == 0 ? lead->secondHigh : 0xBF;
        // The offending byte is not consumed, so it is decoded afresh as the next character: E2 82
        // 41 gives one malformed character of two bytes, then 'A'.
        if (next < low || next > high) return {malformedUtf8, size};
        // For É, the bytes C3 89, the lead gives 3, and 3 << 6 | 9 is C9h. For ↑, E2 86 91, the
        // value goes from 2 to 86h to 2191h.
        value = value << 6 | (next & 0x3Fu);
    }
    return {value, size};
}

std::vector<TextCharacter> charactersOf(std::string_view text) {
    std::vector<TextCharacter> characters;
    // The step reads the entry just pushed, so back() is never called on an empty vector; an empty
    // text skips the loop.
    for (std::size_t at = 0; at < text.size(); at += characters.back().bytes) {
        characters.push_back(characterAt(text, at));
    }
    return characters;
}

// False means that forEachTextPixel would draw the box in the character's place.
bool fontDraws(char32_t character) { return isBlank(character) || glyphFor(character) != nullptr; }

void forEachTextPixel(const std::string& text, const std::function<void(int x, int y)>& plot) {
    int left = 0;
    for (const TextCharacter& character : charactersOf(text)) {
        if (!isBlank(character.code)) {
            const Glyph* found = glyphFor(character.code);
            const Glyph& glyph = found ? *found : unknownGlyph;
            for (int row = 0; row < glyphHeight; ++row) {
                const char* pixels = glyph.rows[static_cast<std::size_t>(row)];
                for (int column = 0; pixels[column] != '\0'; ++column) {
                    if (pixels[column] == '#') plot(left + column, row);
                }
            }
        }
        left += glyphCellWidth;
    }
}

std::size_t cellCount(std::string_view text) { return charactersOf(text).size(); }

int textWidth(const std::string& text) {
    const std::size_t cells = cellCount(text);
    // The gap after the last character is not counted. With glyphs 5 wide in cells of 6, three
    // characters would take 18 - 1 = 17 pixels. An empty text is handled apart, or it would come
    // out negative.
    return cells == 0 ? 0 : static_cast<int>(cells) * glyphCellWidth - (glyphCellWidth - glyphWidth);
}

// x and y give the top left corner of the first character. Only the strokes are set, so the
// picture shows through between them.
void drawText(ScreenImage& picture, int x, int y, const std::string& text, std::uint8_t colour) {
    forEachTextPixel(text, [&](int column, int row) { picture.set(x + column, y + row, colour); });
}

namespace {

// The bytes of the first cells characters of text.
std::size_t bytesOfCells(std::string_view text, std::size_t cells) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < cells && at < text.size(); ++i) at += characterAt(text, at).bytes;
    return at;
}

}  // namespace

std::vector<std::string> paragraphsOf(const std::string& text) {
    std::vector<std::string> paragraphs;
    bool inParagraph = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) {
            inParagraph = false;
            continue;
        }
        if (!inParagraph) paragraphs.emplace_back();
        inParagraph = true;
        std::string& paragraph = paragraphs.back();
        do {
            paragraph += (paragraph.empty() ? "" : " ") + word;
        } while (words >> word);
    }
    return paragraphs;
}

namespace {

// One paragraph's words as lines of at most columns cells, onto lines.
void wrapParagraph(const std::string& paragraph, std::size_t columns, std::vector<std::string>& lines) {
    std::istringstream words(paragraph);
    std::string line;
    std::size_t lineCells = 0;
    for (std::string word; words >> word;) {
        std::size_t wordCells = cellCount(word);
        while (wordCells > columns) {
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
                lineCells = 0;
            }
            const std::size_t cut = bytesOfCells(word, columns);
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
            wordCells -= columns;
        }
        if (!line.empty() && lineCells + 1 + wordCells > columns) {
            lines.push_back(line);
            line.clear();
            lineCells = 0;
        }
        lineCells += (line.empty() ? 0 : 1) + wordCells;
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
}

}  // namespace

std::vector<std::string> wrapText(const std::string& text, std::size_t columns) {
    std::vector<std::string> lines;
    for (const std::string& paragraph : paragraphsOf(text)) {
        if (!lines.empty()) lines.emplace_back();
        wrapParagraph(paragraph, columns, lines);
    }
    return lines;
}

}  // namespace presentation
