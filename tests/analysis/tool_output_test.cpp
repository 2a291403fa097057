// What mosaic-tool writes, end to end: files that appear whole under their
// names without following links planted beside them, the CSV and JSON
// layouts scripts read, JSON that stays valid whatever bytes a file name
// holds, and the data folder's manifest.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "mosaic_run.h"
#include "test_files.h"
#include "trajectory_bytes.h"

namespace {

using namespace testing_support;

RunResult runTool(const std::vector<std::string>& arguments, const std::filesystem::path& directory) {
    return runProgram(MOSAIC_TOOL_BINARY, directory, arguments, {});
}

// The outer closing brace must stay the last character: the digest test inserts another member
// just before it.
const char* const sidecarText =
    R"({"tile_size": {"width": 320, "height": 200}, "viewport": {"width": 256, "height": 160, "x": 48, "y": 16}})";

// Three records: still, then a zoom step, then a long way at zoom 20.
void writeRecording(const std::filesystem::path& file) {
    // The fields of a record are x, y, zoom level and ticks, as the exported rows below show.
    writeBytes(file, encodeRecords({{100, 59, 0, 0}, {98, 60, 3, 1}, {90, 50, 20, 40}}));
    // The sidecar's name is the whole file name with ".json" added, so R1.TRJ gets R1.TRJ.json.
    // The stream is a temporary, so the file is flushed and closed before the tool can run.
    std::ofstream(file.string() + ".json") << sidecarText;
}

// Links to the file "victim" planted where a careless writer would open its
// temporary file: under the name the tool once used, ".NAME.PID.tmp" (the
// shell's PID, which the tool keeps when the shell becomes it), and under one
// anybody would guess, ".NAME.tmp"; then the tool runs.
RunResult runWithPlantedLinks(const std::vector<std::string>& outputs, const std::vector<std::string>& arguments,
                              const std::filesystem::path& directory) {
    std::string script;
    for (const std::string& output : outputs) {
        // For out.csv the script begins "ln -s victim .out.csv.$$.tmp && ln -s victim .out.csv.tmp
        // && ". The && chain stops at a link that cannot be made, and the shell then exits with a
        // failure instead of starting the tool. Output names go in unquoted, so they must hold no
        // spaces or shell characters.
        for (const char* suffix : {".$$.tmp", ".tmp"}) {
            script.append("ln -s victim .").append(output).append(suffix).append(" && ");
        }
    }
    // After -c and the script, "sh" becomes $0 and the tool's path $1, so "$@" is the tool with
    // its arguments, each passed on whole. The exec is what keeps the PID: without it the tool
    // could run as a child with another number, and the first link would not match.
    std::vector<std::string> shell{"-c", script + "exec \"$@\"", "sh", MOSAIC_TOOL_BINARY};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return runProgram("/bin/sh", directory, shell, {});
}

TEST(ToolOutput, NoLinkPlantedBesideAnOutputIsFollowed) {
    // The outputs must list every file that the arguments make the tool write, since the directory
    // is compared name by name at the end. A heatmap with a grid writes two.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> outputs;
    } cases[] = {
        {"export", {"export", "R1.TRJ", "-o", "out.csv"}, {"out.csv"}},
        {"export json", {"export", "R1.TRJ", "--format", "json", "-o", "out.json"}, {"out.json"}},
        {"stats", {"stats", "R1.TRJ", "--csv", "-o", "stats.csv"}, {"stats.csv"}},
        {"heatmap with CSV grid",
         {"heatmap", "R1.TRJ", "-o", "heat.png", "--grid", "grid.csv"},
         {"heat.png", "grid.csv"}},
        {"heatmap with PNG grid",
         {"heatmap", "R1.TRJ", "-o", "heat.png", "--grid", "grid.png"},
         {"heat.png", "grid.png"}},
        {"path", {"path", "R1.TRJ", "-o", "path.png"}, {"path.png"}},
        {"show", {"show", "SET", "shown.png"}, {"shown.png"}},
    };
    const Bytes victim{'k', 'e', 'e', 'p'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps the links and outputs of one out of the next.
        TempDir dir;
        writeRecording(dir / "R1.TRJ");
        writeDataSet(dir / "SET", plainTile(8, 4, 50, 1));
        writeBytes(dir / "victim", victim);
        // Taken once the inputs are there but before any link is planted, so that links and
        // outputs can be accounted for separately.
        const std::set<std::string> before = namesIn(dir.path());

        const RunResult result = runWithPlantedLinks(c.outputs, c.arguments, dir.path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Had the tool written through a link, these four bytes would have changed.
        EXPECT_EQ(readBytes(dir / "victim"), victim);
        std::set<std::string> expected = before;
        for (const std::string& output : c.outputs) {
            // symlink_status looks at the name itself; plain status would follow a link and report
            // its target as a regular file.
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / output))) << output;
            EXPECT_GT(std::filesystem::file_size(dir / output), 0u) << output;
            expected.insert(output);
        }
        // Each planted link is left as it was, and no temporary file is left.
        std::set<std::string> planted;
        // Links are told from files by their type, not by name, because the shell's PID, and with
        // it half of the links' names, is not known here.
        for (const std::string& name : namesIn(dir.path())) {
            if (std::filesystem::is_symlink(dir / name)) {
                EXPECT_EQ(std::filesystem::read_symlink(dir / name), "victim") << name;
                planted.insert(name);
            }
        }
        // Two links for each output, so four for a heatmap with its grid. Fewer would mean that
        // the tool had removed or replaced one.
        EXPECT_EQ(planted.size(), 2 * c.outputs.size());
        expected.insert(planted.begin(), planted.end());
        // An exact comparison: a leftover temporary file fails it as an extra name.
        EXPECT_EQ(namesIn(dir.path()), expected);
    }
}

TEST(ToolOutput, ExportWritesEachLayoutAsScriptsReadIt) {
    const char* const object0 =
        R"({"file": "R1.TRJ", "record": 0, "ticks": 0, "ticks_unwrapped": 0, "seconds": 0, "view_x": 100, )"
        R"("view_y": 59, "zoom_level": 0, "zoom_scale": 1, "window_width": 256, "window_height": 160, )"
        R"("centre_x": 228, "centre_y": 139, "dwell_seconds": 0.05492540115422458)"
        R"(, "participant": null, "trial": null, "attempt": null, "data_set": null, "mode": null, "complete": null, )"
        R"("end_reason": null, "position": null, "block": null, "group": null})";
    const char* const object1 =
        R"({"file": "R1.TRJ", "record": 1, "ticks": 1, "ticks_unwrapped": 1, "seconds": 0.05492540115422458, )"
        R"("view_x": 98, "view_y": 60, "zoom_level": 3, "zoom_scale": 0.9399999976158142, "window_width": 240, )"
        R"("window_height": 150, "centre_x": 218, "centre_y": 135, "dwell_seconds": 2.1420906450147585)"
        R"(, "participant": null, "trial": null, "attempt": null, "data_set": null, "mode": null, "complete": null, )"
        R"("end_reason": null, "position": null, "block": null, "group": null})";
    const char* const object2 =
        R"({"file": "R1.TRJ", "record": 2, "ticks": 40, "ticks_unwrapped": 40, "seconds": 2.1970160461689834, )"
        R"("view_x": 90, "view_y": 50, "zoom_level": 20, "zoom_scale": 0.6000000238418579, "window_width": 153, )"
        R"("window_height": 96, "centre_x": 166.5, "centre_y": 98, "dwell_seconds": 0)"
        R"(, "participant": null, "trial": null, "attempt": null, "data_set": null, "mode": null, "complete": null, )"
        R"("end_reason": null, "position": null, "block": null, "group": null})";
    const std::string csv =
        "file,record,ticks,ticks_unwrapped,seconds,view_x,view_y,zoom_level,zoom_scale,window_width,window_height,"
        "centre_x,centre_y,dwell_seconds,participant,trial,attempt,data_set,mode,complete,end_reason,position,block,"
        "group\n"
        "R1.TRJ,0,0,0,0,100,59,0,1,256,160,228,139,0.05492540115422458,,,,,,,,,,\n"
        "R1.TRJ,1,1,1,0.05492540115422458,98,60,3,0.9399999976158142,240,150,218,135,2.1420906450147585,,,,,,,,,,\n"
        "R1.TRJ,2,40,40,2.1970160461689834,90,50,20,0.6000000238418579,153,96,166.5,98,0,,,,,,,,,,\n";
    const struct {
        std::vector<std::string> options;
        std::string written;
    } cases[] = {
        {{}, csv},
        {{"--format", "json"}, std::string("[\n") + object0 + ",\n" + object1 + ",\n" + object2 + "\n]\n"},
        {{"--format", "jsonl"}, std::string(object0) + "\n" + object1 + "\n" + object2 + "\n"},
    };
    TempDir dir;
    writeRecording(dir / "R1.TRJ");
    writeBytes(dir / "EMPTY", {});
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"export", "R1.TRJ"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(arguments, dir.path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.written);

        // "-" is standard output, and nothing is written under that name.
        arguments.insert(arguments.end(), {"-o", "-"});
        EXPECT_EQ(runTool(arguments, dir.path()).out, c.written);
        EXPECT_FALSE(std::filesystem::exists(dir / "-"));
    }
    // No records at all: an empty array, and no line at all.
    EXPECT_EQ(runTool({"export", "EMPTY", "--format", "json", "--viewport", "256x160+48+16"}, dir.path()).out, "[]\n");
    EXPECT_EQ(runTool({"export", "EMPTY", "--format", "jsonl", "--viewport", "256x160+48+16"}, dir.path()).out, "");
}

TEST(ToolOutput, ExportJsonStaysValidWhenAFileNameIsNotUtf8) {
    TempDir dir;
    const std::string name = "R\xff.TRJ";
    writeRecording(dir / name);
    const std::string replaced = "R\xef\xbf\xbd.TRJ";
    // Held as a std::string so that the comparison with "json" below is by content and not by
    // pointer.
    for (const std::string format : {"json", "jsonl"}) {
        SCOPED_TRACE(format);
        const RunResult result = runTool({"export", name, "--format", format}, dir.path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::vector<nlohmann::json> objects;
        // The parser throws on malformed text, bytes that are not UTF-8 included. Catching it here
        // puts the tool's whole output into the failure message.
        try {
            if (format == "json") {
                for (const auto& object : nlohmann::json::parse(result.out)) objects.push_back(object);
            } else {
                std::istringstream lines(result.out);
                // getline yields no extra empty line after the last line feed, so each line it
                // reads has to be a complete object.
                for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
            }
        } catch (const nlohmann::json::exception& error) {
            FAIL() << "not valid JSON: " << error.what() << "\n" << result.out;
        }
        ASSERT_EQ(objects.size(), 3u);
        for (const auto& object : objects) EXPECT_EQ(object["file"], replaced);
    }
    // CSV has no rule on encodings: the name goes out as it is.
    const RunResult csv = runTool({"export", name}, dir.path());
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    // The leading line feed ties the match to the start of a row, and the numbers are those of the
    // first record.
    EXPECT_NE(csv.out.find("\n" + name + ",0,0,0,0,100,59,"), std::string::npos) << csv.out;
}

TEST(ToolOutput, CsvFieldsWithLineBreaksOrCommasAreQuoted) {
    TempDir dir;
    // The name has both a comma and a lone carriage return, and both commands must wrap it in one
    // quoted field.
    const std::string name = "a,b\rc.TRJ";
    writeRecording(dir / name);
    const struct {
        std::vector<std::string> arguments;
        const char* row;
    } cases[] = {{{"export", name}, "\n\"a,b\rc.TRJ\",0,0,0,0,100,59,"},
                 {{"stats", name, "--csv"}, "\n\"a,b\rc.TRJ\",3,"}};
    for (const auto& c : cases) {
        const RunResult result = runTool(c.arguments, dir.path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find(c.row), std::string::npos) << result.out;
    }
}

TEST(ToolOutput, TheSidecarsDigestIsHeldAgainstTheFileInEitherCase) {
    // The SHA-256 of the one record's 8 bytes in capitals and in small
    // letters, and one digit off.
    const struct {
        const char* digest;
        bool matches;
    } cases[] = {{"B0FBBE07BACC6D0A48E35746D06FE3715BDBCF67F70ECE3C3C1CCFDDB075C13B", true},
                 {"b0fbbe07bacc6d0a48e35746d06fe3715bdbcf67f70ece3c3c1ccfddb075c13b", true},
                 {"b0fbbe07bacc6d0a48e35746d06fe3715bdbcf67f70ece3c3c1ccfddb075c13c", false}};
    for (const auto& c : cases) {
        TempDir dir;
        writeBytes(dir / "R1.TRJ", encodeRecords({{100, 59, 0, 0}}));
        std::string sidecar = sidecarText;
        // Inserting at size() - 1 lands just before the outer closing brace, which makes the
        // digest a top-level member next to "viewport".
        sidecar.insert(sidecar.size() - 1, std::string(R"(, "sha256": ")") + c.digest + "\"");
        std::ofstream(dir / "R1.TRJ.json") << sidecar;
        const RunResult result = runTool({"stats", "R1.TRJ"}, dir.path());
        EXPECT_EQ(result.exitCode, c.matches ? 0 : 2) << c.digest << ": " << result.err;
        // This works both ways: the message must be absent when the digests agree and present when
        // they differ, so an exit status of 2 for some other reason does not pass.
        EXPECT_EQ(result.err.find("gives another SHA-256 than the file's") == std::string::npos, c.matches)
            << c.digest << ": " << result.err;
    }
}

}  // namespace
