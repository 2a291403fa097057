// render's GIF of a study recording, read back by a GIF reader of the test's
// own (as a browser composes frames: their places, transparency, disposal,
// palettes) and held against the viewer's screen at every tick; and the
// pixel shape the file states.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "emulated_pc/devices/standard_vga_palette.h"
#include "emulated_pc/devices/vga_dac.h"
#include "mosaic_run.h"
#include "png_image.h"
#include "presentation/study_screens.h"
#include "viewer_session.h"

using namespace testing_support;

namespace {

using Rgb = std::array<std::uint8_t, 3>;

// The frames of a GIF as shown, each pixel a colour or nothing (transparent).
struct ShownGif {
    int width = 0;
    int height = 0;
    int aspectByte = 0;
    // Each frame is a copy of the whole canvas after its image is drawn and before its disposal,
    // so frames compare directly with full screenshots.
    std::vector<std::vector<std::optional<Rgb>>> frames;
};

// Reads the file once from front to back: byte() moves at_ forward and the other readers are built
// on it, so the order of the calls is the order of the fields in the format. Anything it cannot
// read throws, which fails the test.
class GifReader {
public:
    explicit GifReader(Bytes bytes) : bytes_(std::move(bytes)) {}

    ShownGif read() {
        ShownGif gif;
        if (text(6) != "GIF89a" && text(6) != "GIF87a") throw std::runtime_error("no GIF signature");
        gif.width = word();
        gif.height = word();
        const int flags = byte();
        byte();  // background colour index
        gif.aspectByte = byte();
        std::vector<Rgb> globalTable;
        // The top bit says that a table follows, and the low three bits give its size.
        if (flags & 0x80) globalTable = table(flags & 7);
        // The canvas starts with nothing in it, so a pixel that no frame has drawn shows up as
        // transparent in the comparison.
        std::vector<std::optional<Rgb>> canvas(static_cast<std::size_t>(gif.width) * gif.height);
        // Both values come from a control extension and hold for the next image only. They are set
        // back after each image so that they don't leak into a later one.
        int disposal = 0;
        int transparent = -1;
        for (;;) {
            const int introducer = byte();
            if (introducer == 0x3B) return gif;
            if (introducer == 0x21) {
                const int label = byte();
                // The blocks of every extension are read, whatever its label, because that is what
                // moves the reader on to the next block.
                Bytes data = subBlocks();
                if (label == 0xF9 && data.size() >= 4) {
                    // Bits 2 to 4 of the first byte are the disposal and bit 0 says whether the
                    // index in the fourth byte is transparent. With -1 no index matches, and the
                    // image is opaque.
                    disposal = (data[0] >> 2) & 7;
                    transparent = (data[0] & 1) ? data[3] : -1;
                }
                continue;
            }
            if (introducer != 0x2C) throw std::runtime_error("unknown block " + std::to_string(introducer));
            const int left = word(), top = word(), w = word(), h = word();
            const int imageFlags = byte();
            // The copy below takes rows from top to bottom, and an interlaced image stores them in
            // another order.
            if (imageFlags & 0x40) throw std::runtime_error("an interlaced image");
            const std::vector<Rgb> localTable = (imageFlags & 0x80) ? table(imageFlags & 7) : std::vector<Rgb>{};
            // An image's own table replaces the global one entirely; the two are not merged.
            const std::vector<Rgb>& colours = localTable.empty() ? globalTable : localTable;
            const int minimumCodeSize = byte();
            // The sub-blocks are joined before decoding because a code's bits may run across the
            // border between two of them.
            const std::vector<std::uint8_t> indices = lzw(subBlocks(), minimumCodeSize, w * h);
            // Disposal 3 puts back the canvas as it was before this image, so the copy has to be
            // made before drawing.
            const std::vector<std::optional<Rgb>> before = canvas;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int index = indices[static_cast<std::size_t>(y) * w + x];
                    // A transparent pixel keeps what earlier frames left there, which is how a
                    // frame can store only its changes.
                    if (index == transparent) continue;
                    if (index >= static_cast<int>(colours.size())) throw std::runtime_error("index beyond its table");
                    canvas[static_cast<std::size_t>(top + y) * gif.width + left + x] = colours[index];
                }
            }
            // The frame is stored before disposal, since disposal changes only what the next image
            // is drawn over.
            gif.frames.push_back(canvas);
            // Disposal 2 clears just this image's rectangle, and to transparent rather than to the
            // background colour.
            if (disposal == 2) {
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x)
                        canvas[static_cast<std::size_t>(top + y) * gif.width + left + x].reset();
                }
            } else if (disposal == 3) {
                canvas = before;
            }
            disposal = 0;
            transparent = -1;
        }
    }

private:
    int byte() {
        if (at_ >= bytes_.size()) throw std::runtime_error("the file ends early");
        return bytes_[at_++];
    }
    int word() {
        // Words are stored low byte first: 0x40 then 0x01 is 64 + 256 = 320. The low byte is read
        // in a statement of its own because C++ does not fix which operand of | is evaluated
        // first.
        const int low = byte();
        return low | byte() << 8;
    }
    std::string text(int count) {
        std::string read;
        for (int i = 0; i < count; ++i) read += static_cast<char>(byte());
        return read;
    }
    std::vector<Rgb> table(int sizeBits) {
        // The size field n stands for 2 << n colours, so 7 gives 256 and 0 gives 2.
        std::vector<Rgb> colours(std::size_t{2} << sizeBits);
        for (Rgb& colour : colours) {
            for (std::uint8_t& channel : colour) channel = static_cast<std::uint8_t>(byte());
        }
        return colours;
    }
    Bytes subBlocks() {
        Bytes data;
        // A sub-block of length 0 ends the chain, and it is consumed here too.
        for (int size = byte(); size != 0; size = byte()) {
            for (int i = 0; i < size; ++i) data.push_back(static_cast<std::uint8_t>(byte()));
        }
        return data;
    }
    static std::vector<std::uint8_t> lzw(const Bytes& data, int minimumCodeSize, int pixels) {
        const int clear = 1 << minimumCodeSize;
        std::vector<std::vector<std::uint8_t>> dictionary;
        const auto reset = [&] {
            // The two empty places after the single colours belong to the clear and end codes.
            // With a minimum code size of 8 these are 256 and 257, and the first sequence added
            // gets 258.
            dictionary.assign(static_cast<std::size_t>(clear) + 2, {});
            for (int i = 0; i < clear; ++i) dictionary[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i)};
        };
        reset();
        std::vector<std::uint8_t> out;
        int codeSize = minimumCodeSize + 1;
        int previous = -1;
        std::size_t bit = 0;
        while (bit + static_cast<std::size_t>(codeSize) <= data.size() * 8) {
            int code = 0;
            // Codes are packed from the lowest bit of each byte upwards and may span bytes, so the
            // bits are gathered one at a time.
            for (int i = 0; i < codeSize; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
            if (code == clear) {
                reset();
                codeSize = minimumCodeSize + 1;
                previous = -1;
                continue;
            }
            if (code == clear + 1) break;
            std::vector<std::uint8_t> entry;
            if (code < static_cast<int>(dictionary.size())) {
                entry = dictionary[static_cast<std::size_t>(code)];
            } else if (previous >= 0 && code == static_cast<int>(dictionary.size())) {
                // The encoder may use a sequence in the very next code after making it, one step
                // before the decoder has added it. It is then the previous sequence followed by
                // its own first index: after 5, the unknown code means 5 5.
                entry = dictionary[static_cast<std::size_t>(previous)];
                entry.push_back(entry.front());
            } else {
                throw std::runtime_error("a code beyond the dictionary");
            }
            out.insert(out.end(), entry.begin(), entry.end());
            // The first code after a clear has no predecessor and adds nothing. At 4096 entries
            // the dictionary stops growing until the next clear.
            if (previous >= 0 && dictionary.size() < 4096) {
                std::vector<std::uint8_t> added = dictionary[static_cast<std::size_t>(previous)];
                added.push_back(entry.front());
                dictionary.push_back(std::move(added));
                // Codes widen as soon as the next free number needs another bit: once 512 entries
                // exist, 9 bits become 10. Twelve bits is the limit of the format.
                if (dictionary.size() == (std::size_t{1} << codeSize) && codeSize < 12) ++codeSize;
            }
            previous = code;
        }
        if (static_cast<int>(out.size()) < pixels) throw std::runtime_error("an image with too few pixels");
        // Indices beyond the image's size are dropped; too few have already thrown.
        out.resize(static_cast<std::size_t>(pixels));
        return out;
    }

    Bytes bytes_;
    std::size_t at_ = 0;
};

// A screenshot's colours, enlarged by whole pixels.
std::vector<std::optional<Rgb>> coloursOf(const IndexedImage& shot, int across, int down) {
    std::vector<std::optional<Rgb>> colours;
    for (int y = 0; y < shot.height * down; ++y) {
        // Whole-number division repeats each pixel: at 2 across, columns 0 and 1 both read column
        // 0 of the screenshot.
        for (int x = 0; x < shot.width * across; ++x) colours.emplace_back(shot.palette[shot.at(x / across, y / down)]);
    }
    return colours;
}

// Where two pictures differ first, and how many pixels differ.
std::string differences(const std::vector<std::optional<Rgb>>& shown, const std::vector<std::optional<Rgb>>& expected,
                        int width) {
    int count = 0;
    std::string first;
    // The loop runs over shown and indexes expected alike, so both pictures must have the same
    // number of pixels.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == expected[i]) continue;
        if (count++ == 0) {
            const auto colour = [](const std::optional<Rgb>& c) {
                return c ? std::to_string((*c)[0]) + "," + std::to_string((*c)[1]) + "," + std::to_string((*c)[2])
                         : std::string("transparent");
            };
            first = " first at (" + std::to_string(i % static_cast<std::size_t>(width)) + ", " +
                    std::to_string(i / static_cast<std::size_t>(width)) + "): " + colour(shown[i]) + " instead of " +
                    colour(expected[i]);
        }
    }
    return std::to_string(count) + " pixels differ" + first;
}

class StudyRecordingGif : public ::testing::Test {
protected:
    // Makes what render needs: the data set, the study's screen as a PNG and a recording from a
    // scripted viewer run. The screen must be in MOSAIC_SCREEN before the viewer starts.
    void SetUp() override {
        writePatternDataSet(session.drive() / "DATA1");
        // The study's screen, as the runner writes it for a trial that the participant records with R.
        const presentation::ScreenImage screen =
            presentation::controllingScreen({200, 160, 8, 20}, presentation::TrialMode::explore, {1, 1}, true);
        const presentation::Palette palette = presentation::screenPalette(pc::standardVgaPalette, pc::dacToEightBits);
        IndexedImage image{presentation::ScreenImage::width, presentation::ScreenImage::height, screen.pixels, {}};
        for (std::size_t entry = 0; entry < 256; ++entry) {
            // The palette is one flat run of three bytes per entry, so entry 2 is at 6, 7 and 8.
            image.palette.push_back({palette[entry * 3], palette[entry * 3 + 1], palette[entry * 3 + 2]});
        }
        writeIndexedPng(session.output("study.png"), image);
        session.environment()["MOSAIC_SCREEN"] = session.output("study.png").string();
        // Panning before R, recording a while, zooming in and out, Esc.
        session.writeScript(
            "0 mouse 230 100\n"
            "4 key r\n"
            "9 mouse 160 140\n"
            "12 buttons 1\n"
            "14 buttons 0\n"
            "16 buttons 2\n"
            "18 buttons 0\n"
            "20 mouse 160 100\n"
            "24 key 0x1B\n");
        ASSERT_EQ(session.runViewer(viewport).exitCode, 0);
    }

    RunResult render(const std::string& name, const std::vector<std::string>& more = {}) const {
        std::vector<std::string> arguments{
            "render",     "DATA1/test",   "-o",       session.output(name).string(),       "--data-set", "DATA1",
            "--viewport", "200x160+8+20", "--screen", session.output("study.png").string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return runProgram(MOSAIC_TOOL_BINARY, session.drive(), arguments, {});
    }

    const std::vector<std::string> viewport{"-W200", "-H160", "-X8", "-Y20"};
    ViewerSession session;
};

TEST_F(StudyRecordingGif, EveryFrameIsTheScreenOfItsTick) {
    // The replay on the emulated PC, a screenshot at the end of every tick
    // (taken when the next tick is first read), and the last screen.
    std::string shots;
    constexpr int ticks = 40;
    for (int tick = 1; tick <= ticks; ++tick) {
        // A shot taken at tick 1 shows the end of tick 0, hence the name one lower: tick0.png to
        // tick39.png.
        shots += std::to_string(tick) + " shot " + session.output("tick" + std::to_string(tick - 1) + ".png").string() +
                 "\n";
    }
    session.writeScript(shots);
    std::vector<std::string> replay = viewport;
    replay.push_back("-Ltest");
    ASSERT_EQ(session.runViewer(replay).exitCode, 0);

    // The pixel shape of a 4:3 picture, as (N + 15) / 64: 5:6 at 1x1, whose
    // nearest is 53/64; 5:4 at 2x3, exactly 80/64; 5:3 at 1x2, nearest 107/64.
    for (const auto& [across, down, aspectByte] : {std::tuple{1, 1, 38}, std::tuple{2, 3, 65}, std::tuple{1, 2, 92}}) {
        const std::string name = "OUT" + std::to_string(across) + "x" + std::to_string(down) + ".gif";
        const RunResult made = render(name, {"--scale", std::to_string(across) + "x" + std::to_string(down)});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const ShownGif gif = GifReader(readBytes(session.output(name))).read();
        ASSERT_EQ(gif.width, 320 * across);
        ASSERT_EQ(gif.height, 200 * down);
        // The byte is the numerator less 15: 53 - 15 = 38, 80 - 15 = 65 and 107 - 15 = 92.
        EXPECT_EQ(gif.aspectByte, aspectByte) << name;
        ASSERT_GE(gif.frames.size(), 20u) << name;
        // More frames than ticks would leave some without a screenshot to compare with.
        ASSERT_LE(gif.frames.size(), static_cast<std::size_t>(ticks)) << name;
        // Frame k belongs to tick k. The last frame is left out here and held against the replay's
        // final screen below.
        for (std::size_t k = 0; k + 1 < gif.frames.size(); ++k) {
            const IndexedImage shot = readIndexedPng(session.output("tick" + std::to_string(k) + ".png"));
            ASSERT_TRUE(gif.frames[k] == coloursOf(shot, across, down))
                << name << ", frame " << k << ": "
                << differences(gif.frames[k], coloursOf(shot, across, down), gif.width);
        }
        EXPECT_TRUE(gif.frames.back() == coloursOf(session.screenshot(), across, down))
            << name << ", last frame: "
            << differences(gif.frames.back(), coloursOf(session.screenshot(), across, down), gif.width);
    }
}

}  // namespace
