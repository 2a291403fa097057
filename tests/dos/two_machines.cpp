// Runs a case on the host build and on the DOS build in DOSBox.
#include "two_machines.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "mosaic_run.h"
#include "png_image.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// Wall-clock seconds for one DOSBox run, start-up included.
constexpr int dosBoxSecondsAllowed = 120;

// The lambda takes unsigned char because toupper is undefined for negative char values.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// A file that cannot be opened gives an empty string, not an error. runInDosBox relies on this
// when the DOS run left no CODE.TXT. Carriage returns are kept.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string withoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Splits text so that both line ending styles give the same list: "a\r\nb\n" and "a\nb" both
// become a, b. Empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(withoutCarriageReturns(text));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Keys are paths relative to root, in upper case with '/' between names, such as SET1/T1.DMP. This
// lets a name written in lower case on the host match the DOS one. Directories are not entries, so
// an empty one leaves no trace in the comparison.
std::map<std::string, Bytes> filesBelow(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[upper(fs::relative(entry.path(), root).generic_string())] = readBytes(entry.path());
        }
    }
    return files;
}

void prepareDrive(const MachineCase& machineCase, const fs::path& drive) {
    machineCase.fillDrive(drive);
    // Comes after fillDrive, which may have made the directory already; create_directories then
    // leaves it as it is.
    if (!machineCase.currentDirectory.empty()) {
        fs::create_directories(drive / machineCase.currentDirectory);
    }
}

// Writes one text line for an event, for example "2 key 27" or "36 mouse 300 190". Field b appears
// for pointer events alone. dosScript encodes the same events in binary, so a new kind has to be
// added to both.
std::string hostScript(const std::vector<InputEvent>& input) {
    std::ostringstream script;
    for (const InputEvent& event : input) {
        script << event.tick << ' ';
        switch (event.kind) {
            case InputEvent::Kind::pointer:
                script << "mouse " << event.a << ' ' << event.b << '\n';
                break;
            case InputEvent::Kind::buttons:
                script << "buttons " << event.a << '\n';
                break;
            case InputEvent::Kind::key:
                script << "key " << event.a << '\n';
                break;
        }
    }
    return script.str();
}

// Low byte first: 600 becomes 58 02. Bits above the sixteenth are dropped.
void appendWord(Bytes& bytes, int value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The script file of MOUSEKEY.COM: the reset status, then tick, kind, a, b.
Bytes dosScript(const MachineCase& machineCase) {
    Bytes bytes;
    // In the mouse driver's reset call, FFFFh means that a driver is installed and 0 that there is
    // none.
    appendWord(bytes, machineCase.mouseResetFails ? 0 : 0xFFFF);
    for (const InputEvent& event : machineCase.input) {
        // An event takes four words. The pointer at (300, 190) at tick 36 becomes 24 00, 01 00, 58
        // 02, BE 00.
        appendWord(bytes, event.tick);
        switch (event.kind) {
            case InputEvent::Kind::pointer:
                // Two driver units per pixel column in mode 13h.
                appendWord(bytes, 1);
                appendWord(bytes, 2 * event.a);
                appendWord(bytes, event.b);
                break;
            case InputEvent::Kind::buttons:
                appendWord(bytes, 2);
                appendWord(bytes, event.a);
                // Fills the unused fourth word, to keep events at eight bytes.
                appendWord(bytes, 0);
                break;
            case InputEvent::Kind::key:
                appendWord(bytes, 3);
                appendWord(bytes, event.a);
                appendWord(bytes, 0);
                break;
        }
    }
    // Closes the list with an event-sized block of zeros. Its kind word is 0, which none of the
    // cases above writes.
    bytes.insert(bytes.end(), 8, 0);
    return bytes;
}

// DAYS/WEEK1 becomes DAYS\WEEK1. An empty path stays empty, so the batch file's "cd \" then goes
// to the root.
std::string dosPath(const std::string& relative) {
    std::string path = relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return upper(path);
}

// DOSBox's shell reads ERRORLEVEL only through "if errorlevel N", true for N
// and above, and it opens a redirection even when the condition is false: so
// a chain of jumps leads to one line that writes the code.
std::string batchFile(const MachineCase& machineCase) {
    std::ostringstream batch;
    // Logs, the screen dump and redirected output go to D:, the tools directory. On C: they would
    // appear among the drive's files and differ from the host's.
    batch << "@echo off\r\n"
          << "set MOSAIC_LOG=D:\\ERR.TXT\r\n"
          << "set MOSAIC_SCREEN_DUMP=D:\\SCREEN.BIN\r\n";
    // Has to run before MOSAIC.COM, which is to find the reduced memory.
    if (machineCase.memoryKiB > 0) {
        batch << "D:\\MEMTAKE.COM " << machineCase.memoryKiB << "\r\n";
    }
    batch << "D:\\MOUSEKEY.COM D:\\SCRIPT.BIN\r\n"
          << "C:\r\n"
          << "cd \\" << dosPath(machineCase.currentDirectory) << "\r\n"
          << "D:\\MOSAIC.COM";
    // Arguments are joined by plain spaces without quoting, so one holding a space or a
    // redirection sign would not arrive whole.
    for (const std::string& argument : machineCase.arguments) {
        batch << ' ' << argument;
    }
    batch << " > D:\\OUT.TXT\r\n";
    // Counts down because the test is true for N and above: with code 105 the lines for 255 to 106
    // fail and the one for 105 jumps. Code 0 passes no test and falls through to the first label,
    // so the loop below must start at 0.
    for (int code = 255; code >= 1; --code) {
        batch << "if errorlevel " << code << " goto code" << code << "\r\n";
    }
    for (int code = 0; code <= 255; ++code) {
        batch << ":code" << code << "\r\necho " << code << " > D:\\CODE.TXT\r\ngoto done\r\n";
    }
    batch << ":done\r\n";
    return batch.str();
}

// Drive C is the case's own drive and D the tools. XMS, EMS and upper memory are off, which leaves
// the program conventional memory. The closing exit ends DOSBox once the batch file returns.
std::string dosBoxConfiguration(const fs::path& drive, const fs::path& tools) {
    std::ostringstream conf;
    conf << "[sdl]\noutput=surface\n"
         << "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
         << "[cpu]\ncore=normal\ncputype=386\ncycles=fixed 100000\n"
         << "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
         << "[dos]\nxms=false\nems=false\numb=false\n"
         << "[autoexec]\n"
         << "mount c \"" << drive.string() << "\"\n"
         << "mount d \"" << tools.string() << "\"\n"
         << "call d:\\run.bat\n"
         << "exit\n";
    return conf.str();
}

std::optional<ScreenPicture> readScreenDump(const fs::path& file) {
    if (!fileExists(file)) {
        return std::nullopt;
    }
    const Bytes bytes = readBytes(file);
    constexpr std::size_t screenBytes = 320 * 200;
    // A dump of unexpected size still counts as a screen, with its bytes as they are and no
    // palette, so it is not mistaken for a run that left none.
    if (bytes.size() != screenBytes + 768) {
        return ScreenPicture{bytes, {}};
    }
    ScreenPicture picture;
    picture.pixels.assign(bytes.begin(), bytes.begin() + screenBytes);
    // The 768 bytes after the 64,000 pixels are DAC values for 256 colours. They are converted to
    // eight bits to be comparable with the palette of the host's PNG.
    for (std::size_t i = screenBytes; i < bytes.size(); ++i) {
        picture.palette8bit.push_back(dacToEightBit(bytes[i]));
    }
    return picture;
}

std::optional<ScreenPicture> readScreenshot(const fs::path& file) {
    if (!fileExists(file)) {
        return std::nullopt;
    }
    const IndexedImage image = readIndexedPng(file);
    ScreenPicture picture{image.pixels, {}};
    // Flattens the entries into one list, the layout readScreenDump produces.
    for (const auto& entry : image.palette) {
        picture.palette8bit.insert(picture.palette8bit.end(), entry.begin(), entry.end());
    }
    return picture;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ObservedRun runOnHost(const MachineCase& machineCase) {
    TempDir drive;
    // Script and screenshot stay out of the drive directory, or filesBelow would report them as
    // files left by the program.
    TempDir outputs;
    prepareDrive(machineCase, drive.path());
    outputs.writeFile("script.txt", hostScript(machineCase.input));
    std::map<std::string, std::string> environment = {
        {"MOSAIC_DISPLAY", "headless"},
        {"MOSAIC_CLOCK", "virtual"},
        {"MOSAIC_DRIVE", drive.path().string()},
        {"MOSAIC_SCRIPT", outputs.at("script.txt")},
        {"MOSAIC_SCREENSHOT", outputs.at("screen.png")},
        {"MOSAIC_MAX_TICKS", "20000"},
    };
    // For 284 KiB the buffers get (284 - 64) * 1024 - 32 = 225,248 bytes.
    if (machineCase.memoryKiB > 0) {
        // What DOS leaves for the buffers once the program's own 64 KiB block
        // and the memory control blocks in front of it are counted.
        environment["MOSAIC_MEMORY"] = std::to_string((machineCase.memoryKiB - 64) * 1024 - 32);
    }
    if (machineCase.mouseResetFails) {
        environment["MOSAIC_MOUSE"] = "reset-fails";
    }
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = runMosaic(drive.path() / machineCase.currentDirectory, machineCase.arguments, environment);
    ObservedRun observed;
    observed.seconds = secondsSince(start);
    observed.exitCode = result.exitCode;
    observed.out = result.out;
    // The host build's diagnostics come from standard error; the DOS run collects its own from
    // ERR.TXT.
    observed.diagnostics = linesOf(result.err);
    observed.files = filesBelow(drive.path());
    observed.screen = readScreenshot(outputs / "screen.png");
    return observed;
}

// Looks for DOSBox first, then for the three programs that runInDosBox copies, and names the first
// one missing.
std::string dosBoxMissing() {
    if (std::string(DOSBOX_PROGRAM).empty()) {
        return "dosbox is not installed (scripts/install-deps.sh installs it)";
    }
    for (const char* name : {"MOSAIC.COM", "mousekey.com", "memtake.com"}) {
        if (!fileExists(fs::path(DOS_BUILD_DIRECTORY) / name)) {
            return std::string("the DOS build has no ") + name + ": run make dos";
        }
    }
    return "";
}

ObservedRun runInDosBox(const MachineCase& machineCase) {
    TempDir drive;
    TempDir tools;
    prepareDrive(machineCase, drive.path());
    for (const char* name : {"MOSAIC.COM", "mousekey.com", "memtake.com"}) {
        // Copied under upper-case names, the form in which the batch file calls them.
        fs::copy_file(fs::path(DOS_BUILD_DIRECTORY) / name, tools / upper(name));
    }
    writeBytes(tools / "SCRIPT.BIN", dosScript(machineCase));
    tools.writeFile("RUN.BAT", batchFile(machineCase));
    tools.writeFile("dosbox.conf", dosBoxConfiguration(drive.path(), tools.path()));
    // With HOME in the tools directory, a user's own DOSBox settings stay out of the run. The
    // dummy drivers need neither a display nor a sound device.
    const std::map<std::string, std::string> environment = {
        {"HOME", tools.path().string()},
        {"SDL_VIDEODRIVER", "dummy"},
        {"SDL_AUDIODRIVER", "dummy"},
    };
    const auto start = std::chrono::steady_clock::now();
    // A hung DOSBox may ignore a plain SIGTERM; -k follows it with SIGKILL.
    const RunResult result = runProgram(
        "/usr/bin/timeout", tools.path(),
        {"-k", "5", std::to_string(dosBoxSecondsAllowed), DOSBOX_PROGRAM, "-conf", tools.at("dosbox.conf"), "-exit"},
        environment);
    ObservedRun observed;
    observed.seconds = secondsSince(start);
    // The status here is that of timeout or DOSBox, not of the DOS program: 124 when the time ran
    // out. Adding 1000 keeps it apart from program codes, and the remaining fields stay empty.
    if (result.exitCode != 0) {
        observed.exitCode = 1000 + result.exitCode;
        return observed;
    }
    const std::string code = withoutCarriageReturns(readText(tools / "CODE.TXT"));
    // The batch file writes "105 " with a space before the redirection, which stoi ignores. No
    // code at all gives -1, outside the 0 to 255 it can write.
    observed.exitCode = code.empty() ? -1 : std::stoi(code);
    observed.out = withoutCarriageReturns(readText(tools / "OUT.TXT"));
    observed.diagnostics = linesOf(readText(tools / "ERR.TXT"));
    observed.files = filesBelow(drive.path());
    observed.screen = readScreenDump(tools / "SCREEN.BIN");
    return observed;
}

}  // namespace testing_support
