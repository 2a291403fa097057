// mosaic-tool's analysis subcommands end to end: a scripted exploration
// recorded by the viewer and exported, bad files reported, and lossless
// videos decoded back and held against the emulated PC's screenshots.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "csv_rows.h"
#include "mosaic_run.h"
#include "png_image.h"
#include "trajectory_bytes.h"
#include "viewer_session.h"

using namespace testing_support;

namespace {

// Checks mosaic-tool against one known exploration. For each of its tests the fixture has the
// viewer record the path anew and compares the file with the expected records, so a later failure
// points at the tool. The tests run the tool as a separate process and judge it by exit code,
// output text and the files it leaves. Videos are decoded to plain RGB, the form the screenshots
// are also brought into, so the two can be compared byte for byte. Expected times are counted in
// ticks and multiplied by this constant, about 0.0549 s.
constexpr double tick = 65536.0 / 1193182.0;

// Relative names in the arguments, such as DATA1/test, are looked up from directory, so callers
// pass the drive that holds the data set.
RunResult runTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory) {
    return runProgram(MOSAIC_TOOL_BINARY, directory, arguments, {});
}

// The scripted path of the exploration test: one pixel right a turn, three
// zoom steps, two rows down, in a 200 x 120 viewport at the corner.
class RecordedExploration : public ::testing::Test {
protected:
    void SetUp() override {
        writePatternDataSet(session.drive() / "DATA1");
        // Each line starts with the tick of its action. The pointer at 200 moves the view right in
        // ticks 0 to 9, the button zooms in during 12 to 14, and the pointer at 140 moves the view
        // down in 18 and 19. The pointer at 60 in tick 17 leaves no record, the view being at row
        // 0 already.
        session.writeScript(
            "0 mouse 200 100\n"
            "0 key r\n"
            "10 mouse 160 100\n"
            "12 buttons 1\n"
            "15 buttons 0\n"
            "17 mouse 160 60\n"
            "18 mouse 160 140\n"
            "20 mouse 160 100\n"
            "22 key 0x1B\n");
        const RunResult result = session.runViewer(viewport);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The fields are x, y, zoom and tick. Ticks without a change, such as 10, 11 and 15 to 17,
        // have no record; the last record, at tick 23, repeats the position after the Escape key
        // of tick 22. That makes 10 + 3 + 3 = 16 records.
        for (int turn = 0; turn < 10; ++turn) expected.push_back({turn + 1, 0, 0, turn});
        for (int turn = 12; turn < 15; ++turn) expected.push_back({10, 0, turn - 11, turn});
        expected.push_back({10, 1, 3, 18});
        expected.push_back({10, 2, 3, 19});
        expected.push_back({10, 2, 3, 23});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test works on an
        // unexpected recording.
        ASSERT_EQ(decodeRecords(readBytes(session.drive() / "DATA1" / "test")), expected);
    }

    // A trajectory record stores neither the viewport nor the data set, so the tool has to be told
    // both. Size and position must stay equal to those in viewport, or the exported windows would
    // not match the recording.
    std::vector<std::string> geometry() const { return {"--data-set", "DATA1", "--viewport", "200x120+0+0"}; }

    const std::vector<std::string> viewport{"-X0", "-Y0", "-W200", "-H120"};
    ViewerSession session;
    std::vector<Record> expected;
};

}  // namespace

TEST_F(RecordedExploration, ExportGivesEveryFieldOfTheScriptedPath) {
    std::vector<std::string> arguments{"export", "DATA1/test"};
    const auto options = geometry();
    arguments.insert(arguments.end(), options.begin(), options.end());
    const RunResult result = runTool(arguments, session.drive());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto rows = readCsv(result.out);
    ASSERT_EQ(rows.size(), expected.size() + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "file",     "record",        "ticks",       "ticks_unwrapped", "seconds",       "view_x",
                           "view_y",   "zoom_level",    "zoom_scale",  "window_width",    "window_height", "centre_x",
                           "centre_y", "dwell_seconds", "participant", "trial",           "attempt",       "data_set",
                           "mode",     "complete",      "end_reason",  "position",        "block",         "group"}));
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto& row = rows[k + 1];
        const Record& r = expected[k];
        const float scale = static_cast<float>((50.0 - r.zoom) / 50.0);
        const int width = static_cast<int>(200 * static_cast<long double>(scale));
        const int height = static_cast<int>(120 * static_cast<long double>(scale));
        ASSERT_EQ(row.size(), 24u);
        EXPECT_EQ(row[0], "DATA1/test");
        EXPECT_EQ(std::stoi(row[1]), static_cast<int>(k));
        EXPECT_EQ(std::stoi(row[2]), r.ticks);
        EXPECT_EQ(std::stoi(row[3]), r.ticks);
        EXPECT_DOUBLE_EQ(std::stod(row[4]), r.ticks * tick);
        EXPECT_EQ(std::stoi(row[5]), r.x);
        EXPECT_EQ(std::stoi(row[6]), r.y);
        EXPECT_EQ(std::stoi(row[7]), r.zoom);
        EXPECT_EQ(std::stof(row[8]), scale);
        EXPECT_EQ(std::stoi(row[9]), width) << k;
        EXPECT_EQ(std::stoi(row[10]), height) << k;
        EXPECT_DOUBLE_EQ(std::stod(row[11]), r.x + width / 2.0);
        EXPECT_DOUBLE_EQ(std::stod(row[12]), r.y + height / 2.0);
        const int dwell = k + 1 < expected.size() ? expected[k + 1].ticks - r.ticks : 0;
        EXPECT_DOUBLE_EQ(std::stod(row[13]), dwell * tick);
    }
}

TEST_F(RecordedExploration, JsonAndJsonLinesHoldTheSameRowsAsCsv) {
    for (const std::string format : {"json", "jsonl"}) {
        std::vector<std::string> arguments{"export", "DATA1/test", "--format", format};
        const auto options = geometry();
        arguments.insert(arguments.end(), options.begin(), options.end());
        const RunResult result = runTool(arguments, session.drive());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::vector<nlohmann::json> objects;
        // The json form is one array for the whole output; jsonl is one object a line, so each
        // line must parse by itself.
        if (format == "json") {
            for (const auto& object : nlohmann::json::parse(result.out)) objects.push_back(object);
        } else {
            std::istringstream lines(result.out);
            for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
        }
        ASSERT_EQ(objects.size(), expected.size()) << format;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(objects[k]["file"], "DATA1/test");
            // The JSON comparison is typed: a number written as a string would fail.
            EXPECT_EQ(objects[k]["view_x"], expected[k].x);
            EXPECT_EQ(objects[k]["zoom_level"], expected[k].zoom);
            EXPECT_EQ(objects[k]["ticks_unwrapped"], expected[k].ticks);
        }
    }
}

TEST_F(RecordedExploration, BadFilesAreReportedAndTheGoodOnesStillAnalysed) {
    writeBytes(session.drive() / "DATA1" / "EMPTY", {});
    Bytes cut = readBytes(session.drive() / "DATA1" / "test");
    // Leaves 16 * 8 - 3 = 125 bytes, which is 15 whole records and 5 bytes. The partial record has
    // index 15, counted from 0, as in the expected message.
    cut.resize(cut.size() - 3);
    writeBytes(session.drive() / "DATA1" / "CUT", cut);
    std::vector<std::string> arguments{"stats", "DATA1/EMPTY", "DATA1/test", "DATA1/CUT", "--csv"};
    const auto options = geometry();
    arguments.insert(arguments.end(), options.begin(), options.end());
    const RunResult result = runTool(arguments, session.drive());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("DATA1/EMPTY: holds no records"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("DATA1/CUT: record 15: cut short: 5 bytes after the last whole record"),
              std::string::npos)
        << result.err;
    const auto rows = readCsv(result.out);
    // A header and one row per argument, in the order given. The empty file has a row too, which
    // puts DATA1/test at index 2.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2][0], "DATA1/test");
    EXPECT_EQ(rows[2][1], "16");
    EXPECT_EQ(rows[3][1], "15");
}

namespace {

// Keeps two frames of a video instead of all. Pixels run row by row, 3 bytes each, without
// padding. A count of 0 means that the file did not open or gave no frame.
struct DecodedFrames {
    std::vector<std::uint8_t> first;  // RGB
    std::vector<std::uint8_t> last;
    int width = 0;
    int height = 0;
    long count = 0;
};

// Accepts only RGB and palette formats, whose values can be copied unchanged. Any other format
// fails the test and returns an empty vector at the first pixel. Rows are found by linesize, not
// width, because FFmpeg may pad them.
std::vector<std::uint8_t> rgbOf(const AVFrame* frame) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x) {
            std::uint8_t r = 0, g = 0, b = 0;
            if (frame->format == AV_PIX_FMT_GBRP) {
                // FFmpeg orders the GBRP planes green, blue, red.
                g = frame->data[0][y * frame->linesize[0] + x];
                b = frame->data[1][y * frame->linesize[1] + x];
                r = frame->data[2][y * frame->linesize[2] + x];
            } else if (frame->format == AV_PIX_FMT_PAL8) {
                // data[0] holds palette indexes and data[1] the palette, in 32-bit words with
                // alpha on top: 0xFF102030 gives red 0x10, green 0x20, blue 0x30.
                const std::uint32_t entry =
                    reinterpret_cast<const std::uint32_t*>(frame->data[1])[frame->data[0][y * frame->linesize[0] + x]];
                r = static_cast<std::uint8_t>(entry >> 16);
                g = static_cast<std::uint8_t>(entry >> 8);
                b = static_cast<std::uint8_t>(entry);
            } else if (frame->format == AV_PIX_FMT_BGRA) {
                const std::uint8_t* p = frame->data[0] + y * frame->linesize[0] + 4 * x;
                b = p[0], g = p[1], r = p[2];
            } else {
                ADD_FAILURE() << "decoded pixel format " << frame->format;
                return rgb;
            }
            rgb.insert(rgb.end(), {r, g, b});
        }
    }
    return rgb;
}

// Feeds packets one by one and collects the frames that are ready after each, since a decoder may
// hold frames back to put them in display order. If the file cannot be opened, the result keeps
// count 0, which fails the callers' checks.
DecodedFrames decodeVideo(const std::filesystem::path& file) {
    DecodedFrames decoded;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return decoded;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            auto rgb = rgbOf(frame);
            if (decoded.count++ == 0) decoded.first = rgb;
            decoded.last = std::move(rgb);
            decoded.width = frame->width;
            decoded.height = frame->height;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        drain();
    }
    // The null packet tells the decoder that the input has ended. Without it, frames still held
    // back would be missing from the count, and last would be an earlier frame.
    avcodec_send_packet(decoder, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return decoded;
}

// A screenshot enlarged by whole pixels, as RGB.
std::vector<std::uint8_t> rgbOf(const IndexedImage& shot, int across, int down) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < shot.height * down; ++y) {
        for (int x = 0; x < shot.width * across; ++x) {
            // Integer division repeats each pixel: at 2 x 3, columns 4 and 5 of rows 6 to 8 all
            // come from shot pixel (2, 2).
            const auto& colour = shot.palette[shot.at(x / across, y / down)];
            rgb.insert(rgb.end(), colour.begin(), colour.end());
        }
    }
    return rgb;
}

}  // namespace

TEST_F(RecordedExploration, LosslessVideosStartAndEndWithTheScreenshotsOfTheSameReplay) {
    // The replay on the emulated PC: the screen at the end of tick 0 (taken
    // when tick 1 is first read) and the last screen.
    session.writeScript("1 shot " + session.output("first.png").string() + "\n");
    std::vector<std::string> replay = viewport;
    replay.push_back("-Ltest");
    const RunResult shown = session.runViewer(replay);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const IndexedImage first = readIndexedPng(session.output("first.png"));
    const IndexedImage last = session.screenshot();

    struct Case {
        const char* name;
        std::vector<std::string> options;
        int across;
        int down;
    };
    // GIF stores up to 256 palette colours exactly, so it needs no --lossless. The unequal factors
    // 2 and 3 would reveal swapped axes: the size must be 640 x 600, not 960 x 400.
    const Case cases[] = {{"OUT.gif", {}, 1, 1},
                          {"OUT.mp4", {"--lossless"}, 1, 1},
                          {"SLOWER.mp4", {"--lossless", "--preset", "slower"}, 1, 1},
                          {"OUT.webm", {"--lossless", "--scale", "2x3"}, 2, 3}};
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"render", "DATA1/test", "-o", session.output(c.name).string()};
        const auto options = geometry();
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(arguments, session.drive());
        ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        const DecodedFrames video = decodeVideo(session.output(c.name));
        EXPECT_EQ(video.width, 320 * c.across) << c.name;
        EXPECT_EQ(video.height, 200 * c.down) << c.name;
        // Ticks 0 to 23: one frame each.
        EXPECT_EQ(video.count, 24) << c.name;
        EXPECT_TRUE(video.first == rgbOf(first, c.across, c.down)) << c.name << ": first frame";
        EXPECT_TRUE(video.last == rgbOf(last, c.across, c.down)) << c.name << ": last frame";
    }
}

TEST_F(RecordedExploration, RenderWritesAnMp4VideoToStandardOutputForDash) {
    std::vector<std::string> arguments{"render", "DATA1/test", "--lossless"};
    const auto options = geometry();
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.emplace_back("-o");
    // Copied while -o still lacks its value, so the two runs differ only in the destination.
    std::vector<std::string> toFile = arguments;
    toFile.push_back(session.output("OUT.mp4").string());
    const RunResult written = runTool(toFile, session.drive());
    ASSERT_EQ(written.exitCode, 0) << written.err;
    arguments.emplace_back("-");
    // Taken after the first run, so a name added later, such as a file called -, can only come
    // from the run with the dash.
    const std::set<std::string> before = namesIn(session.drive());
    const RunResult shown = runTool(arguments, session.drive());
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.err.find("-: 320x200, 24 frames"), std::string::npos) << shown.err;
    EXPECT_EQ(namesIn(session.drive()), before);
    writeBytes(session.output("shown.mp4"), Bytes(shown.out.begin(), shown.out.end()));
    const DecodedFrames fromFile = decodeVideo(session.output("OUT.mp4"));
    const DecodedFrames fromOutput = decodeVideo(session.output("shown.mp4"));
    EXPECT_EQ(fromOutput.count, 24);
    EXPECT_EQ(fromOutput.width, 320);
    // Compares decoded pictures, not file bytes, so the two containers may be laid out
    // differently.
    EXPECT_TRUE(fromOutput.first == fromFile.first);
    EXPECT_TRUE(fromOutput.last == fromFile.last);
}

TEST_F(RecordedExploration, RenderThatFailsKeepsTheOlderVideoAndLeavesNoOtherFile) {
    // ODD1: the pattern set with a narrower second tile, which the viewer
    // refuses with status 102 after render has begun the video.
    writePatternDataSet(session.drive() / "ODD1");
    // loadMosaic compares each later tile with the first one's size and exits with 100 + k, here
    // 100 + 2.
    writeBytes(session.drive() / "ODD1" / "T2.dmp", tileFileBytes(patternTile(1, 300, 200)));
    const Bytes older{'o', 'l', 'd', 'e', 'r'};
    struct Case {
        std::string output;
        std::vector<std::string> options;
        std::string message;
    };
    const Case cases[] = {
        {"OLD.avi", {"--data-set", "DATA1"}, "OLD.avi: the video must end in .mp4 (H.264), .webm (VP9) or .gif"},
        {"OLD.mp4", {"--data-set", "DATA1", "--fps", "0"}, "--fps: expected 1 to 240 frames per second"},
        {"OLD.mp4",
         {"--data-set", "DATA1", "--preset", "quick"},
         "--preset: expected one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow, "
         "placebo"},
        {"OLD.webm",
         {"--data-set", "DATA1", "--preset", "veryfast"},
         "--preset: only an .mp4 (H.264) is made with a preset"},
        {"OLD.gif", {"--data-set", "ODD1"}, "DATA1/test: the viewer ended with status 102; no video written"},
        {"GONE/OLD.webm", {"--data-set", "DATA1"}, "GONE/OLD.webm: cannot be written (No such file or directory)"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path output = session.drive() / c.output;
        const bool folderExists = std::filesystem::exists(output.parent_path());
        if (folderExists) writeBytes(output, older);
        const std::set<std::string> before = namesIn(session.drive());
        std::vector<std::string> arguments{"render", "DATA1/test", "-o", c.output, "--viewport", "200x120+0+0"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(arguments, session.drive());
        EXPECT_EQ(result.exitCode, 1) << c.output;
        EXPECT_NE(result.err.find("mosaic-tool: " + c.message + "\n"), std::string::npos) << result.err;
        // The names reveal a temporary file left behind; the content check below reveals an older
        // video that was cut or overwritten.
        EXPECT_EQ(namesIn(session.drive()), before) << c.output;
        if (folderExists) {
            EXPECT_EQ(readBytes(output), older) << c.output;
        }
    }
}

TEST_F(RecordedExploration, WithoutTheVideoModuleRenderSaysSoAndTheOtherSubcommandsRun) {
    // mosaic-tool alone in a folder, without the module that the build puts
    // beside it.
    const std::filesystem::path alone = session.output("alone");
    std::filesystem::create_directory(alone);
    std::filesystem::copy_file(MOSAIC_TOOL_BINARY, alone / "mosaic-tool");
    const std::string tool = (alone / "mosaic-tool").string();
    const auto options = geometry();
    std::vector<std::string> render{"render", "DATA1/test", "-o", "OUT.gif"};
    render.insert(render.end(), options.begin(), options.end());
    // Runs the copy, which runTool cannot do. The working directory is the drive, yet the message
    // must name the module in the copy's own folder.
    const RunResult refused = runProgram(tool, session.drive(), render, {});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "mosaic-tool: render needs the video module built beside mosaic-tool: " +
                               (alone / "mosaic-video.so").string() +
                               ": cannot open shared object file: No such file or directory\n");
    EXPECT_FALSE(fileExists(session.drive() / "OUT.gif"));
    std::vector<std::string> exportRows{"export", "DATA1/test"};
    exportRows.insert(exportRows.end(), options.begin(), options.end());
    const RunResult exported = runProgram(tool, session.drive(), exportRows, {});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(readCsv(exported.out).size(), expected.size() + 1);
}

// FFmpeg comes with render's module and SDL2 with the viewer's window: the
// program itself starts without either.
TEST(MosaicToolStart, LoadsNeitherFfmpegNorSdl) {
    // With this variable set, the dynamic loader of glibc lists the libraries needed at start and
    // exits without running the program, so --help is never handled.
    const RunResult listed = runProgram(MOSAIC_TOOL_BINARY, ".", {"--help"}, {{"LD_TRACE_LOADED_OBJECTS", "1"}});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // Proves that a list was printed; on empty output the checks for absent libraries would pass
    // without testing anything.
    EXPECT_NE(listed.out.find("libc.so"), std::string::npos) << listed.out;
    for (const char* library : {"libavcodec", "libavformat", "libavutil", "libSDL2"}) {
        EXPECT_EQ(listed.out.find(library), std::string::npos) << library << " in\n" << listed.out;
    }
}

TEST_F(RecordedExploration, HeatmapAndPathPicturesAreWrittenAndTheGridHoldsSeconds) {
    std::vector<std::string> arguments{"heatmap", "DATA1/test",
                                       "-o",      session.output("heat.png").string(),
                                       "--grid",  session.output("grid.csv").string()};
    const auto options = geometry();
    arguments.insert(arguments.end(), options.begin(), options.end());
    const RunResult heat = runTool(arguments, session.drive());
    ASSERT_EQ(heat.exitCode, 0) << heat.err;
    std::ifstream grid(session.output("grid.csv"));
    std::string line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(grid, line)) rows.push_back(readCsv(line).front());
    ASSERT_EQ(rows.size(), 400u);
    ASSERT_EQ(rows[0].size(), 640u);
    // Pixel (100, 50) lies inside every window, ticks 0 to 23; (10, 0) only
    // while the view stays on row 0, ticks 0 to 18; column 639 never.
    EXPECT_NEAR(std::stod(rows[50][100]), 23 * tick, 1e-12);
    // The view's left edge goes no further than column 10, so this column stays just inside. Row 0
    // drops out at tick 18, when the view moves to row 1.
    EXPECT_NEAR(std::stod(rows[0][10]), 18 * tick, 1e-12);
    // Exactly zero, since no window reaches past column 10 + 200 - 1 = 209 and no time is added
    // here.
    EXPECT_EQ(std::stod(rows[0][639]), 0.0);
    arguments[0] = "path";
    // Removes --grid and its value at indexes 4 and 5. The value of -o at index 3 lies before them
    // and keeps its place.
    arguments.erase(arguments.begin() + 4, arguments.begin() + 6);
    arguments[3] = session.output("path.png").string();
    const RunResult path = runTool(arguments, session.drive());
    ASSERT_EQ(path.exitCode, 0) << path.err;
    EXPECT_TRUE(fileExists(session.output("path.png")));
    EXPECT_TRUE(fileExists(session.output("heat.png")));
}
