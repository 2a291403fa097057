// Runs a participant's trials one after the other: the controlling screen,
// "arg", the viewer, "r", and the recording kept with its sidecar.
#include "study/study_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

#include "common/child_process.h"
#include "common/safe_file.h"
#include "emulated_pc/devices/dos_names.h"
#include "emulated_pc/frontend/front_end_choice.h"
#include "emulated_pc/harness/shown_text.h"
#include "interact/trajectory.h"
#include "platform/timer_tick.h"
#include "study/participant_entry.h"
#include "study/study_design.h"
#include "study/study_window.h"
#include "study/viewer_trace.h"
#include "study_model/order_file.h"
#include "study_model/participant_id.h"
#include "study_model/participant_lock.h"
#include "study_model/study_check.h"
#include "study_model/trial_results.h"
#include "study_model/trial_screens.h"
#include "study_model/viewer_status.h"

namespace study_runner {

using namespace study;
using namespace tool;
namespace {

// How long FolderLock keeps trying; with 100 ms between tries that is about 50 attempts.
constexpr auto lockPatience = std::chrono::seconds(5);
// The emulated PC's exit code when it was switched off.
constexpr int switchedOffStatus = 124;

void requireParticipantId(const std::string& id) {
    if (!isParticipantId(id)) {
        throw StudyError("participant \"" + pc::shownText(id) + "\": " + participantIdRule);
    }
    if (isReservedOnWindows(id)) {
        throw StudyError(
            "participant \"" + id +
            "\": Windows keeps the name for a device (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, also "
            "with an extension), so the results folder could not be copied there; choose another id");
    }
}

// An explicit headless choice returns before any display is probed. The automatic choice falls
// back to headless when no window can be opened, while asking for a window makes the same
// situation an error.
bool runHeadless(DisplayChoice choice) {
    if (choice == DisplayChoice::headless) {
        return true;
    }
    const bool reachable = pc::windowFrontEndUsable(pc::environmentVariable);
    if (choice == DisplayChoice::automatic) {
        return !reachable;
    }
    if (!reachable) {
        throw StudyError("no display can be reached for the window");
    }
    return false;
}

// One study at a time on a data folder, since "arg" and "r" are shared. The
// lock is inherited by the viewer, so a viewer left running by a runner that
// was killed still holds it until it has ended.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder) {
        const std::filesystem::path file = folder / ".mosaic-study.lock";
        // The descriptor is opened without O_CLOEXEC, so it stays open across an exec. A flock
        // lock belongs to the open file description, which parent and child share; closing it on
        // exec would end the viewer's hold on the lock.
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT, 0666);
        if (fd_ < 0) {
            throw StudyError("cannot write in the data folder " + folder.string());
        }
        const auto deadline = std::chrono::steady_clock::now() + lockPatience;
        // LOCK_NB makes each try return at once, since a plain flock would wait without limit. The
        // descriptor is closed by hand before the throw below because a constructor that throws
        // never gets its destructor run.
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::close(fd_);
                throw StudyError("another study or its viewer is running on " + folder.string());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Closing drops this process's share of the lock, which ends when the last copy of the
    // descriptor is closed. The lock file itself stays: if it were deleted, a later runner could
    // lock a new file while someone still holds the old one.
    ~FolderLock() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// The name has to be given in upper case already, since only the directory's entries are converted
// before comparing. An entry "abc.dat" matches "ABC.DAT" but would not match "abc.dat".
bool nameTaken(const std::filesystem::path& directory, const std::string& name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (pc::dosUpperCase(entry.path().filename().string()) == name) {
            return true;
        }
    }
    return false;
}

std::optional<int> readStatus(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return std::nullopt;
    }
    return viewerStatus(readFileBytes(file));
}

// What the viewer writes to standard error, after the machine's "mosaic: ",
// when a recording cannot be made or lacks records: it cannot create the
// file or a record could not be written (src/interact/exploration.cpp), or
// the file could not be completed at the end (src/driver/run_driver.cpp).
bool saysItCannotRecord(const std::string& line) {
    // The first two messages are known by how they start. The third has the file's name in its
    // middle, so both its ends are compared. A change to the viewer's wording has to be followed
    // here, or runTrial no longer notices the failure.
    return line.starts_with("mosaic: cannot record:") ||
           line.starts_with("mosaic: a record could not be written to ") ||
           (line.starts_with("mosaic: the trajectory file ") && line.ends_with(" could not be completed"));
}

// Every entry of the data folder that the drive would open as "arg" or "r"
// goes before the runner writes its own "arg": the drive takes an existing
// name in any case, so a stale "ARG" would be read instead of the runner's,
// and a stale "R" be written instead of a new "r". Throws StudyError when one
// cannot go.
void clearHandOffFiles(const std::filesystem::path& dataFolder) {
    const std::vector<HandOffEntry> entries = handOffEntries(dataFolder);
    if (const std::string obstacle = handOffObstacle(dataFolder, entries); !obstacle.empty()) {
        throw StudyError(obstacle);
    }
    for (const HandOffEntry& entry : entries) {
        // With an error code, removing an entry that has vanished in the meantime is no error, so
        // the throw below is left for entries that really stay.
        std::error_code error;
        std::filesystem::remove(entry.path, error);
        if (error) {
            throw StudyError("cannot remove " + cutPathForMessage(entry.path) + ", where the viewer reads \"" +
                             entry.handOffName + "\": " + error.message());
        }
        // Only names in another case, such as "ARG", are reported. An exact "arg" or "r" is what
        // an earlier trial leaves behind and goes without a word.
        if (entry.path.filename() != entry.handOffName) {
            std::cout << "  removed " << entry.path.string() << ", left by another program\n";
        }
    }
}

void printOutcome(const TrialRecord& record, const ParticipantFolder& folder) {
    std::cout << "trial " << record.trial << " (" << record.dataSet
              << "): " << (record.complete ? "complete" : "NOT complete") << ", status "
              << (record.status ? std::to_string(*record.status) : std::string("none")) << ", " << record.records
              << " records\n";
    // The sidecar has the recording's name with the extension replaced by .json.
    const std::string stem = std::filesystem::path(record.recording).stem().string();
    // Without a hash no path is printed for the recording; the sidecar's path is printed either
    // way.
    if (record.sha256) {
        std::cout << "  recording: " << (folder.path() / record.recording).string() << '\n';
    }
    std::cout << "  sidecar:   " << (folder.path() / (stem + ".json")).string() << '\n';
}

// 1.23456 s becomes 1234.56, is rounded to 1235 and comes back as 1.235.
double roundedToMilliseconds(std::chrono::duration<double> time) { return std::round(time.count() * 1000.0) / 1000.0; }

// A replay reads its keys only between records, so a stop's Esc can wait
// longer than the machine's second of grace; switched off then, it has lost
// nothing, as a replay writes no file.
bool replayEndedByStop(const ProcessEnd& end, TrialMode mode, const ViewerTrace& trace) {
    return mode == TrialMode::replay && end.exitCode == switchedOffStatus && trace.stopKeyGiven();
}

// Why the trial ended, from how the viewer ended, what it left in "r" and
// whether the machine gave it the Esc of its time limit.
EndReason endReasonOf(const ProcessEnd& end, std::optional<int> status, bool couldNotRecord, TrialMode mode,
                      const ViewerTrace& trace) {
    if (end.stoppedByOperator) return EndReason::byOperator;
    if (!end.exitCode) {
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) {
            if (end.signal == fault) return EndReason::crashed;
        }
        return EndReason::killed;
    }
    if (*end.exitCode == switchedOffStatus) {
        if (!replayEndedByStop(end, mode, trace)) return EndReason::switchedOff;
    } else if (status != 0 || couldNotRecord) {
        return EndReason::viewerFailed;
    }
    return trace.stoppedAtTimeLimit() ? EndReason::timeLimit : EndReason::participant;
}

// The limit as the tick count the viewer's clock reaches at it: the
// machine gives the Esc then, on the real clock as on the virtual one.
std::string stopTicksOf(double limitSeconds) {
    const double ticks = std::ceil(limitSeconds * static_cast<double>(pc::timerHertz) / pc::timerCyclesPerTick);
    return std::to_string(static_cast<std::int64_t>(std::min(ticks, double{0x7fffffff})));
}

// A replay ended before its end keeps the records that were shown: those
// before the first whose time is after the time the replay ran.
void keepShownPath(const std::filesystem::path& path, std::int64_t ticks, TrialRecord& record) {
    // The path is the trial's copy in the data set's directory, so the cut never touches the
    // study's own replay file.
    const std::vector<std::uint8_t> bytes = readFileBytes(path);
    const std::size_t shown = shownRecords(bytes, ticks);
    record.shownSeconds = secondsOfTicks(ticks);
    record.shownRecords = static_cast<long>(shown);
    // The file is only ever shortened, because resize_file would fill a longer one with zeros.
    // With 40 of 100 records shown, 40 * trajectoryRecordBytes bytes stay.
    if (shown * trajectoryRecordBytes < bytes.size()) {
        std::filesystem::resize_file(path, shown * trajectoryRecordBytes);
    }
}

// A trial made ready to launch: its data set, the recording's 8.3 name and
// the record so far.
struct PreparedTrial {
    const Trial& trial;
    ResolvedDataSet set;
    std::string recordingName;
    // With an explore trial recorded from the start, the R waits in the
    // keyboard buffer.
    bool recordsFromStart = false;
    TrialRecord record;
};

// What the viewer's run left besides "r" and the recording.
struct ViewerRun {
    ProcessEnd end;
    // The viewer's own line saying that it could not keep the recording.
    std::optional<std::string> cannotRecord;
    ViewerTrace trace;
};

class StudyRun {
public:
    StudyRun(const RunOptions& options, const Study& study, bool headless, ParticipantFile participant)
        : options_(options),
          study_(study),
          headless_(headless),
          folder_(study.resultsFolder, options.participant),
          participant_(std::move(participant)) {}

    int run() {
        bool finishedCutOff = false;
        for (const auto& [file, cutOff] : folder_.pendingTrials()) {
            if (const std::optional<std::string> key = untrustedKey(cutOff, file, study_)) {
                const std::filesystem::path aside = folder_.setAside(file);
                std::cerr << "mosaic-study: " << file.string() << ": refused, its \"" << *key
                          << "\" is not what the runner wrote; set aside as " << aside.filename().string() << '\n';
                continue;
            }
            std::cout << "trial " << cutOff.trial << " was cut off before it ended; kept as incomplete\n";
            printOutcome(folder_.finish(cutOff), folder_);
            finishedCutOff = true;
        }
        folder_.removeLitter();
        // A cut-off trial's row may be in the table already.
        const std::vector<std::string> leftOut =
            finishedCutOff ? writeTrialTable(study_.resultsFolder) : checkTrialTable(study_.resultsFolder);
        for (const std::string& why : leftOut) {
            std::cerr << "mosaic-study: left out of trials.csv: " << why << '\n';
        }
        const ParticipantPlan plan = loadOrMakePlan(study_, folder_.path(), options_.seed);
        adoptAcceptedChanges(folder_.path(), participant_);
        if (plan.seed) {
            std::cout << "order of trials for " << options_.participant << " drawn with seed " << *plan.seed << '\n';
        }
        std::set<int> completed;
        for (const TrialSidecar& done : folder_.sidecars()) {
            if (done.complete) completed.insert(done.trial);
        }
        if (!headless_) {
            window_ = std::make_unique<StudyWindow>();
        }
        catchStopRequests();
        for (std::size_t i = 0; i < plan.order.size(); ++i) {
            if (completed.contains(plan.order[i])) {
                continue;
            }
            if (stopRequests() > 0) {
                std::cout << "stopped before trial " << plan.order[i] << "; run the study again to resume there\n";
                return 1;
            }
            const Trial& trial = study_.trials[static_cast<std::size_t>(plan.order[i] - 1)];
            const std::optional<TrialRecord> record =
                runTrial(trial, {static_cast<int>(i) + 1, static_cast<int>(plan.order.size())});
            if (!record) {
                std::cout << "stopped before trial " << trial.number << "; run the study again to resume there\n";
                return 1;
            }
            if (!record->complete) {
                std::cout << "trial " << trial.number
                          << " did not complete; run the study again to repeat it (this recording stays)\n";
                return 1;
            }
        }
        std::cout << options_.participant << " has completed all " << plan.order.size() << " trials; results in "
                  << folder_.path().string() << '\n';
        return 0;
    }

private:
    // 1 for the trial's first run, one more for each kept before.
    int attemptOf(const Trial& trial) const {
        // Incomplete attempts count as well: two sidecars for trial 4 make the next run its
        // attempt 3.
        const std::vector<TrialSidecar> kept = folder_.sidecars();
        return 1 + static_cast<int>(std::count_if(kept.begin(), kept.end(), [&trial](const TrialSidecar& earlier) {
                   return earlier.trial == trial.number;
               }));
    }

    // A trial in four steps, as the study page runs one: prepare, launch,
    // judge the end, keep. Nothing when a stop came before it started.
    std::optional<TrialRecord> runTrial(const Trial& trial, presentation::TrialPosition position) {
        std::optional<PreparedTrial> prepared = prepareTrial(trial, position);
        if (!prepared) {
            return std::nullopt;
        }
        const ViewerRun run = launchViewer(*prepared);
        judgeEnd(run, *prepared);
        return keepTrial(prepared->record);
    }

    // The trial's files checked, its record begun, its screen shown and the
    // viewer's "arg" and replay path in place; nothing when the participant
    // stopped at the instructions.
    std::optional<PreparedTrial> prepareTrial(const Trial& trial, presentation::TrialPosition position) {
        ResolvedDataSet set = checkedDataSet(trial);
        clearHandOffFiles(study_.dataFolder);
        const int number = claimRecordingNumber(study_.resultsFolder, [&](int candidate) {
            return folder_.holdsNumber(candidate) || nameTaken(set.directory, recordingName(candidate));
        });
        PreparedTrial prepared{
            .trial = trial,
            .set = std::move(set),
            .recordingName = recordingName(number),
            .recordsFromStart = trial.mode == TrialMode::explore && study_.record == RecordingStart::trial,
            .record = {}};
        beginRecord(prepared, position);
        if (!showControllingScreen(prepared, position)) {
            return std::nullopt;
        }
        prepared.record.startTime = utcNow();
        folder_.writePending(prepared.record);
        handOff(prepared);
        return prepared;
    }

    // The trial's data set, with room for its files; throws StudyError when
    // the trial cannot run.
    ResolvedDataSet checkedDataSet(const Trial& trial) const {
        requireRoom(folder_.path());
        requireRoom(study_.dataFolder);
        ResolvedDataSet set = resolveDataSet(study_, trial.dataSet, options_.viewer);
        requireRoom(set.directory);
        if (const std::string obstacle = recordingObstacle(trial, set.dosName, set.directory); !obstacle.empty()) {
            throw StudyError("trial " + std::to_string(trial.number) + ": " + obstacle);
        }
        // Checked again as they are read now: swapped for a named pipe since
        // the study was checked, either would hold the trial for ever.
        for (const auto& [file, what] : {std::pair{trial.replay, "the replay file "},
                                         std::pair{headless_ ? trial.script : std::nullopt, "the script "}}) {
            if (const std::string why = file ? whyUnreadable(*file) : std::string(); !why.empty()) {
                throw StudyError("trial " + std::to_string(trial.number) + ": " + what + cutPathForMessage(*file) +
                                 " cannot be read: " + why);
            }
        }
        return set;
    }

    // The record's fields known before the viewer starts.
    void beginRecord(PreparedTrial& prepared, presentation::TrialPosition position) const {
        const Trial& trial = prepared.trial;
        const ResolvedDataSet& set = prepared.set;
        TrialRecord& record = prepared.record;
        record.participant = options_.participant;
        record.trial = trial.number;
        record.dataSet = set.dosName;
        record.dataSetNumber = set.number;
        record.tileWidth = set.tileWidth;
        record.tileHeight = set.tileHeight;
        record.viewport = trial.viewport;
        record.options = viewerArguments(set.tileArguments, trial.viewport, trial.mode, prepared.recordingName);
        record.mode = trial.mode;
        record.screen = std::filesystem::path(prepared.recordingName).stem().string() + ".png";
        record.recording = prepared.recordingName;
        // Absolute, so that a resume from another working directory finds it.
        record.dataSetDirectory = std::filesystem::absolute(set.directory);
        record.attempt = attemptOf(trial);
        record.position = position.index;
        record.recordingStart = study_.record;
        record.timeLimitSeconds = timeLimitFor(study_, trial);
        record.vars = trial.vars;
        record.group = participant_.group;
        record.participantInfo = participant_.info;
        record.instructionsSeconds = 0.0;
    }

    // The controlling screen kept as the trial's screen and, in the window,
    // the instructions until the participant starts; false when they stopped.
    bool showControllingScreen(PreparedTrial& prepared, presentation::TrialPosition position) {
        const Trial& trial = prepared.trial;
        const presentation::ScreenImage screen =
            controllingScreen(trial, position, study_.record == RecordingStart::participant);
        writeScreenPng(folder_.path() / prepared.record.screen, screen);
        std::cout << "trial " << trial.number << " (" << position.index << " of " << position.count << "): data set "
                  << prepared.set.dosName << " (number " << prepared.set.number << "), " << modeName(trial.mode)
                  << '\n';
        if (!window_) {
            return true;
        }
        window_->showInstructions(study_, trial, position);
        const auto shown = std::chrono::steady_clock::now();
        if (!window_->waitForStart()) {
            return false;
        }
        prepared.record.instructionsSeconds = roundedToMilliseconds(std::chrono::steady_clock::now() - shown);
        window_->show(screen);
        return true;
    }

    // What the viewer reads from the data folder: a replay's path under the
    // recording's name, and "arg", the data set's number.
    void handOff(const PreparedTrial& prepared) const {
        if (prepared.trial.replay) {
            const std::vector<std::uint8_t> path = readFileBytes(*prepared.trial.replay);
            tool::writeFileSafely(prepared.set.directory / prepared.recordingName,
                                  std::string(path.begin(), path.end()));
        }
        const int number = prepared.set.number;
        const std::string arg = {static_cast<char>(number & 0xFF), static_cast<char>((number >> 8) & 0xFF)};
        clearHandOffFiles(study_.dataFolder);
        tool::writeFileSafely(study_.dataFolder / "arg", arg);
    }

    // The viewer run to its end, with what its standard error and its trace
    // told on the way.
    ViewerRun launchViewer(const PreparedTrial& prepared) {
        ProcessLaunch launch = viewerLaunch(prepared);
        ViewerRun run{.end = {}, .cannotRecord = std::nullopt, .trace = ViewerTrace(prepared.recordingName)};
        // The viewer's standard error is read for its word that it cannot
        // record, and passed on.
        launch.onErrorLine = [&run](const std::string& line) {
            if (!run.cannotRecord && saysItCannotRecord(line)) run.cannotRecord = line;
        };
        // The trace tells when the participant's R started the recording, how
        // much of a replay was shown, and whether the time limit ended it.
        if (prepared.trial.mode == TrialMode::replay || !prepared.recordsFromStart ||
            prepared.record.timeLimitSeconds) {
            launch.environment["MOSAIC_TRACE"] = "/dev/fd/" + std::to_string(traceDescriptor);
            launch.onTraceLine = [&run](const std::string& line) { run.trace.take(line); };
        }
        run.end = runProcess(launch, [this] {
            if (window_) window_->pump();
        });
        return run;
    }

    // The viewer's program, arguments, folder and environment for the trial.
    ProcessLaunch viewerLaunch(const PreparedTrial& prepared) const {
        const Trial& trial = prepared.trial;
        ProcessLaunch launch;
        launch.program = options_.viewer;
        launch.arguments = prepared.record.options;
        launch.directory = study_.dataFolder;
        launch.environment = viewerEnvironment(study_, headless_);
        launch.environment["MOSAIC_SCREEN"] =
            std::filesystem::absolute(folder_.path() / prepared.record.screen).string();
        // With the trial's R waiting in the keyboard buffer the viewer records
        // from its first turn.
        if (prepared.recordsFromStart) {
            launch.environment["MOSAIC_START_KEYS"] = "r";
        }
        if (headless_ && trial.script) {
            launch.environment["MOSAIC_SCRIPT"] = std::filesystem::absolute(*trial.script).string();
        }
        if (!headless_) {
            std::cout << "  keys:";
            for (const std::string& line : keyHelp(trial.mode)) std::cout << "  " << line;
            std::cout << '\n';
        }
        // MOSAIC_QUIET in the runner's environment keeps the viewer's
        // standard error from the terminal instead of from the runner.
        if (const char* quiet = std::getenv("MOSAIC_QUIET"); quiet && std::string_view(quiet) == "1") {
            launch.unset = {"MOSAIC_QUIET"};
            launch.passErrorsOn = false;
        }
        if (prepared.record.timeLimitSeconds) {
            launch.environment["MOSAIC_STOP_TICKS"] = stopTicksOf(*prepared.record.timeLimitSeconds);
        } else {
            // A stop tick from the runner's own environment would end the trial unseen.
            launch.unset.emplace_back("MOSAIC_STOP_TICKS");
        }
        return launch;
    }

    // How the trial ended and what of its recording or replay counts, into
    // the record.
    void judgeEnd(const ViewerRun& run, PreparedTrial& prepared) const {
        TrialRecord& record = prepared.record;
        const TrialMode mode = prepared.trial.mode;
        record.endTime = utcNow();
        record.durationSeconds = roundedToMilliseconds(run.end.duration);
        record.status = readStatus(study_.dataFolder / statusFileName);
        const bool ended = run.end.exitCode.has_value() && record.status.has_value();
        if (replayEndedByStop(run.end, mode, run.trace)) {
            std::cout << "  the replay was switched off a second after its Esc, which it reads between records\n";
        } else if (!ended) {
            std::cout << "  the viewer did not end normally: " << run.end.describe() << '\n';
        }
        record.endReason = endReasonOf(run.end, record.status, run.cannotRecord.has_value(), mode, run.trace);
        if (mode == TrialMode::explore) {
            const std::optional<std::int64_t> pressed = run.trace.recordingStartTick();
            record.secondsBeforeRecording = prepared.recordsFromStart ? std::optional(0.0)
                                            : pressed                 ? std::optional(secondsOfTicks(*pressed))
                                                                      : std::nullopt;
        } else if (const std::optional<std::int64_t> ticks = run.trace.replayTicks()) {
            keepShownPath(prepared.set.directory / prepared.recordingName, *ticks, record);
        }
        if (run.cannotRecord) {
            std::cout << "  the viewer could not keep the recording, so the trial is not complete: "
                      << cutForMessage(*run.cannotRecord, 200) << '\n';
        }
        // A trial is complete only as the viewer ended it with its recording
        // whole; the pending file keeps this, so a finish after a cut-off
        // judges the same.
        record.viewerEnded = ended;
        record.recordingFailed = run.cannotRecord.has_value();
    }

    // The judged record in the participant's folder and the trial table.
    TrialRecord keepTrial(const TrialRecord& judged) const {
        folder_.writePending(judged);
        std::cout << "  ended: " << endReasonName(*judged.endReason) << '\n';
        TrialRecord record = folder_.finish(judged);
        addToTrialTable(study_.resultsFolder, record);
        printOutcome(record, folder_);
        return record;
    }

    const RunOptions& options_;
    const Study& study_;
    bool headless_;
    ParticipantFolder folder_;
    ParticipantFile participant_;
    std::unique_ptr<StudyWindow> window_;
};

// The study read and checked; nothing is run when anything is wrong. The
// study file's mistakes and what its data sets and files lack are reported
// together, as far as the file could be read. Each problem that the same
// study online does not have says so, in check and run alike.
std::optional<Study> checkedStudy(const RunOptions& options, bool headless) {
    StudyReading reading = readStudyFile(options.studyFile);
    std::vector<std::string> problems = reading.mistakes;
    if (reading.study) {
        const StudyRunner runner = headless ? StudyRunner::headless : StudyRunner::window;
        for (const StudyProblem& problem : studyProblems(*reading.study, options.viewer, runner)) {
            problems.push_back(problemLine(options.studyFile, problem) +
                               (problem.online ? "" : " (not online: mosaic-serve does not refuse it)"));
        }
    }
    for (const std::string& problem : shownMistakes(problems)) {
        std::cerr << "mosaic-study: " << problem << '\n';
    }
    if (!problems.empty()) {
        return std::nullopt;
    }
    return std::move(reading.study);
}

}  // namespace

int runStudy(const RunOptions& options) {
    requireParticipantId(options.participant);
    const bool headless = runHeadless(options.display);
    const std::optional<Study> study = checkedStudy(options, headless);
    if (!study) {
        return 1;
    }
    const FolderLock lock(study->dataFolder);
    const ParticipantLock participantLock(study->resultsFolder, options.participant);
    RunOptions entered = options;
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    ParticipantFile participant =
        enterParticipant(*study, options, terminal ? Questioning{&std::cin, &std::cout} : Questioning{});
    entered.participant = participant.participant;
    return StudyRun(entered, *study, headless, std::move(participant)).run();
}

// Goes through the same checks as a run but takes no lock, needs no participant id and removes
// nothing: the entries in the way of "arg" and "r" are only listed.
int checkStudy(const RunOptions& options) {
    const std::optional<Study> study = checkedStudy(options, runHeadless(options.display));
    if (study) {
        for (const HandOffEntry& entry : handOffEntries(study->dataFolder)) {
            std::cout << entry.path.string() << ": the viewer would open it as \"" << entry.handOffName
                      << "\"; run removes it before each trial\n";
        }
        for (const std::string& line : designLines(*study)) std::cout << "  " << line << '\n';
        std::cout << options.studyFile.string() << ": " << study->trials.size() << " trials, ready to run\n";
    }
    return study ? 0 : 1;
}

}  // namespace study_runner
