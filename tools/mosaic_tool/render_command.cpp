// render: the viewer's own replay of a recording on the headless emulated PC,
// every tick's screen encoded into a video.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>

#include "analysis/parallel.h"
#include "common/input_file.h"
#include "common/mosaic_picture.h"
#include "common/safe_file.h"
#include "common/size_text.h"
#include "driver/run_driver.h"
#include "emulated_pc/frontend/frame_capture_front_end.h"
#include "emulated_pc/machine.h"
#include "mosaic_tool/recording_options.h"
#include "mosaic_tool/subcommand.h"
#include "video/loaded_video_encoder.h"

namespace tool {
namespace {

using namespace analysis;

struct RenderOptions {
    std::filesystem::path file;
    GeometryOptions geometry;
    std::uint64_t maxFileSize = defaultMaxFileSize;
    std::filesystem::path output;
    std::vector<std::string> tiles;  // as given to the viewer; empty: the data set's first four
    std::optional<std::filesystem::path> screen;
    std::string scale = "1x1";        // whole pixels across x down
    std::optional<double> frameRate;  // frames per second; unset: one per tick
    bool lossless = false;
    std::optional<std::string> preset;
};

using Clock = std::chrono::steady_clock;

// Thrown from the machine's program-end handler to leave the viewer's code.
struct ProgramEnded {
    int exitCode;
};

// Drive C: for one replay: "arg" naming data set 0, the data set SET with
// the four tiles, opened as the viewer opens them, as T1.DMP to T4.DMP and
// the recording as REPLAY. Removed with its contents when the object goes.
class ReplayDrive {
public:
    ReplayDrive(const std::vector<tool::OpenedTile>& tiles, const std::filesystem::path& recording,
                std::uint64_t maxFileSize) {
        std::string pattern = (std::filesystem::temp_directory_path() / "mosaic-render-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw tool::InputError("cannot make a temporary directory");
        root_.path = pattern;
        std::filesystem::create_directory(root() / "SET");
        write(root() / "arg", {0, 0});
        int number = 1;
        for (const tool::OpenedTile& tile : tiles) {
            if (!tile.file) throw tool::InputError(tile.name + ": the viewer would not find this tile");
            write(root() / "SET" / ("T" + std::to_string(number++) + ".DMP"),
                  bytesOf(tile.name, tool::readOpenedInput(fileno(tile.file.get()), maxFileSize)));
        }
        write(root() / "SET" / "REPLAY", bytesOf(recording.string(), tool::readInputFile(recording, maxFileSize)));
    }
    ReplayDrive(const ReplayDrive&) = delete;
    ReplayDrive& operator=(const ReplayDrive&) = delete;
    const std::filesystem::path& root() const { return root_.path; }

private:
    static std::vector<std::uint8_t> bytesOf(const std::string& name, tool::InputBytes input) {
        if (input.refusal) throw tool::InputError(name + ": " + *input.refusal);
        return std::move(input.bytes);
    }
    static void write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw tool::InputError(file.string() + ": cannot be written");
    }

    // A member, so that a drive the constructor leaves half made by a
    // throw is removed too.
    struct RemovedFolder {
        std::filesystem::path path;
        RemovedFolder() = default;
        RemovedFolder(const RemovedFolder&) = delete;
        RemovedFolder& operator=(const RemovedFolder&) = delete;
        ~RemovedFolder() {
            std::error_code error;
            if (!path.empty()) std::filesystem::remove_all(path, error);
        }
    };
    RemovedFolder root_;
};

std::vector<std::string> viewerArguments(const Geometry& geometry) {
    return {"mosaic",
            "T1",
            "T2",
            "T3",
            "T4",
            "-W" + std::to_string(geometry.viewWidth),
            "-H" + std::to_string(geometry.viewHeight),
            "-X" + std::to_string(geometry.screenX),
            "-Y" + std::to_string(geometry.screenY),
            "-LREPLAY"};
}

// Runs the viewer until its end; its exit code.
int runViewer(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::vector<std::string> owned = arguments;
    argv.reserve(owned.size() + 1);
    for (std::string& argument : owned) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pc::machine().setProgramEndHandler([](int exitCode) { throw ProgramEnded{exitCode}; });
    try {
        runMosaic(static_cast<int>(owned.size()), argv.data());
    } catch (const ProgramEnded& ended) {
        return ended.exitCode;
    }
    return 0;
}

// What a replay made: the video's size and frames, and where its time went.
struct MadeVideo {
    int width = 0;
    int height = 0;
    long frames = 0;
    long ticks = 0;
    double seconds = 0;
    double conversionShare = 0;
    double encodingShare = 0;
};

// The machine holds the front end that feeds the encoder, and its switch-off
// hands over one last screen: it must be switched off while the encoder and
// the replay's counters are still there, however the replay ends.
class MachineOfThisReplay {
public:
    MachineOfThisReplay(const pc::MachineConfig& config, pc::FrameCaptureFrontEnd::FrameConsumer consumer) {
        try {
            pc::configureMachine(config, std::make_unique<pc::FrameCaptureFrontEnd>(std::move(consumer)));
        } catch (const pc::ConfigurationError& problem) {
            throw tool::InputError(problem.what());
        }
    }
    ~MachineOfThisReplay() { pc::finishMachine(); }
    MachineOfThisReplay(const MachineOfThisReplay&) = delete;
    MachineOfThisReplay& operator=(const MachineOfThisReplay&) = delete;
};

// The replay on a machine of that configuration, every tick's screen into the
// encoder. Throws when the encoder fails, and when the viewer ends with a
// status other than 0.
MadeVideo replayInto(video::LoadedVideoEncoder& encoder, const pc::MachineConfig& config, const Recording& recording,
                     const std::filesystem::path& file) {
    const std::int64_t expectedTicks = recording.steps.empty() ? 1 : recording.steps.back().ticks + 1;
    ProgressBar progress("render", static_cast<std::size_t>(expectedTicks), "ticks");
    Clock::duration encoding{};
    long ticks = 0;
    // The consumer runs inside the viewer and the machine's switch-off, where
    // nothing may be thrown: the encoder's first failure is kept, the replay
    // stopped, and the failure thrown once the machine is off.
    std::exception_ptr encoderFailure;
    const auto consumer = [&](const pc::ScreenPicture& screen, std::int64_t) {
        if (encoderFailure) return;
        const auto started = Clock::now();
        try {
            encoder.addTick(screen.pixels.data(), screen.dac.data());
        } catch (const tool::InputError&) {
            encoderFailure = std::current_exception();
            pc::requestStop();
            return;
        }
        encoding += Clock::now() - started;
        progress.update(static_cast<std::size_t>(++ticks));
    };
    const auto started = Clock::now();
    int status = 0;
    {
        const MachineOfThisReplay machine(config, consumer);
        status = runViewer(viewerArguments(recording.geometry));
    }
    if (encoderFailure) std::rethrow_exception(encoderFailure);
    const auto finishing = Clock::now();
    encoder.finish();
    encoding += Clock::now() - finishing;
    const double total = std::chrono::duration<double>(Clock::now() - started).count();
    if (status != 0) {
        throw tool::InputError(file.string() + ": the viewer ended with status " + std::to_string(status) +
                               "; no video written");
    }
    // The encoder's calls are the conversion of the screens and FFmpeg's encoding.
    const double conversion = encoder.conversionSeconds();
    const double inEncoder = std::chrono::duration<double>(encoding).count();
    const double share = total > 0 ? 1 / total : 0.0;
    return {encoder.width(), encoder.height(),   encoder.framesWritten(),         ticks,
            total,           conversion * share, (inEncoder - conversion) * share};
}

// The machine the replay runs on: the replay's drive, the screen it starts
// from, and a clock that reads the path four times a tick.
pc::MachineConfig replayMachine(const RenderOptions& options, const Recording& recording, const ReplayDrive& drive) {
    pc::MachineConfig config;
    config.maxTicks = 0x7fffffff;
    // Four reads a tick: the replay starts at tick 0 and draws every record at
    // the tick it does under the default step, with far fewer reads.
    config.clockStepMillionths = 250000;
    config.driveDirectory = drive.root().string();
    config.startDirectory = drive.root().string();
    if (options.screen) {
        config.screenPath = options.screen->string();
    } else if (recording.sidecar && recording.sidecar->screen) {
        config.screenPath = recording.sidecar->screen->string();
    }
    // The machine reads the screen by its name and would wait on a FIFO; one
    // that does not exist it reports itself.
    if (std::error_code error; !config.screenPath.empty() && std::filesystem::exists(config.screenPath, error)) {
        if (const auto refusal = tool::inputRefusal(config.screenPath, options.maxFileSize)) {
            throw tool::InputError(config.screenPath + ": " + *refusal);
        }
    }
    return config;
}

// What was made and where the time went; standard output holds the video
// when it is the output.
void printMadeVideo(const std::filesystem::path& output, const MadeVideo& made) {
    const double played = static_cast<double>(made.ticks) * tickSeconds;
    std::fprintf(output == standardOutputName ? stderr : stdout,
                 "%s: %dx%d, %ld frames, %.1f s of replay made in %.2f s (%.0f times real time); "
                 "drawing %.0f %%, conversion %.0f %%, encoding %.0f %%\n",
                 output.c_str(), made.width, made.height, made.frames, played, made.seconds,
                 made.seconds > 0 ? played / made.seconds : 0.0,
                 100.0 * (1.0 - made.conversionShare - made.encodingShare), 100.0 * made.conversionShare,
                 100.0 * made.encodingShare);
}

int runRender(const RenderOptions& options) {
    checkGeometryOptions(options.geometry);
    std::vector<std::filesystem::path> inputs = recordingInputs({options.file});
    if (options.screen) inputs.push_back(*options.screen);
    refuseOutputOverInputs(options.output, inputs);
    const Recording recording = loadRecording(options.file, options.geometry, options.maxFileSize);
    const bool problems = reportProblems(recording.problems);
    if (!recording.usable) throw tool::InputError(options.file.string() + ": cannot be replayed");
    if (!recording.dataSet) {
        throw tool::InputError("render needs the data set: --data-set DIR, or a sidecar and --data-root DIR");
    }
    const auto [across, down] = parseScale(options.scale);
    const std::vector<tool::OpenedTile> tiles = tool::openMosaicTiles(*recording.dataSet, options.tiles);
    for (const tool::OpenedTile& tile : tiles) {
        if (!tile.file) continue;
        refuseOutputOverInput(options.output, tile.file.get(), (*recording.dataSet / tile.name).string());
    }
    if (!options.screen && recording.sidecar && recording.sidecar->screen) {
        refuseOutputOverInputs(options.output, {*recording.sidecar->screen});
    }
    const ReplayDrive drive(tiles, options.file, options.maxFileSize);
    const pc::MachineConfig config = replayMachine(options, recording, drive);

    video::LoadedVideoEncoder encoder(
        {options.output, across, down, options.frameRate, options.lossless, options.preset});
    MadeVideo made;
    // FFmpeg writes the video under a temporary name, which becomes the
    // output's only once the replay ended well and the video is complete.
    writeFileSafelyThrough(options.output, [&](const std::filesystem::path& temporary) {
        encoder.start(temporary);
        made = replayInto(encoder, config, recording, options.file);
    });
    printMadeVideo(options.output, made);
    return problems ? inputProblemsStatus : 0;
}

}  // namespace

CommandRun addRenderCommand(CLI::App& program) {
    auto options = std::make_shared<RenderOptions>();
    CLI::App* command = program.add_subcommand(
        "render", std::string("The replay as the viewer shows it, as a video: .mp4 (H.264), .webm (VP9) or "
                              ".gif. ") +
                      geometryHelp);
    command->add_option("FILE", options->file, "trajectory file")->required()->check(CLI::ExistingFile);
    addGeometryOptions(command, options->geometry);
    addMaxFileSize(command, options->maxFileSize);
    command
        ->add_option("-o,--output", options->output,
                     "video to write: OUT.mp4, OUT.webm or OUT.gif; - for MP4 on standard output")
        ->required();
    command
        ->add_option("--tiles", options->tiles,
                     "the four tile names as given to the viewer (default: the first four *.dmp "
                     "files in DOS order)")
        ->expected(4);
    command->add_option("--screen", options->screen,
                        "the controlling program's 320 x 200 indexed PNG (default: the sidecar's)");
    command
        ->add_option("--scale", options->scale, "whole pixels ACROSSxDOWN per screen pixel, e.g. 5x6 for 1600 x 1200")
        ->capture_default_str();
    command->add_option("--fps", options->frameRate,
                        "frames per second of the video: 1 to 240 for .mp4 and .webm, 1 to 100 for .gif "
                        "(default one frame per timer tick, about 18.2)");
    command->add_flag("--lossless", options->lossless,
                      "H.264 or VP9 without loss (GIF always is): every pixel as the screen shows it");
    command->add_option(
        "--preset", options->preset,
        std::string("libx264's preset for .mp4, ultrafast to placebo: slower makes smaller files (default ") +
            video::defaultPreset + ")");
    return [options] { return runRender(*options); };
}

}  // namespace tool
