// mosaic-serve run: serves the study to participants until stopped.
#include <memory>

#include "serve/serve_commands.h"
#include "serve/subcommand.h"

namespace serve {

tool::CommandRun addRunCommand(CLI::App& program) {
    auto settings = std::make_shared<RunSettings>();
    CLI::App* command = program.add_subcommand("run", "Serve the study to participants until stopped (Ctrl+C)");
    command->add_option("STUDY", settings->studyFile, "study file (TOML), the one mosaic-study runs")->required();
    command->add_option("--listen", settings->listen, "HOST:PORT to listen on (port 0: any free port)")
        ->capture_default_str();
    command->add_option("--database", settings->databaseUrl,
                        "sqlite:PATH or postgresql://USER@HOST:PORT/DB (default: sqlite: beside the study)");
    command->add_option("--public-url", settings->publicUrl,
                        "the address participants use, for the links printed (default: http://HOST:PORT)");
    command->add_option("--web", settings->webFolder, "the browser build (default: web/ beside this program)");
    command->add_option("--workers", settings->workers, "requests run at once")->capture_default_str();
    command
        ->add_option("--connections-per-address", settings->connectionsPerAddress,
                     "connections open at once from one address")
        ->capture_default_str();
    command->add_option("--connections", settings->connections, "connections open at once from all addresses")
        ->capture_default_str();
    command->add_option("--proxy", settings->proxies,
                        "the reverse proxy's address (repeatable): each request through it counts towards the "
                        "per-address limit of the client it names last in X-Forwarded-For");
    command->add_flag("--create-database", settings->createDatabase,
                      "the study's first start: make its SQLite database if there is none");
    command->add_flag("--accept-changed-study", settings->acceptChangedStudy,
                      "go on although the study's trials changed since participants in the database began; "
                      "recorded with the time for each of them, in the database and the export");
    command
        ->add_option("--sessions-per-address", settings->sessionsPerAddress,
                     "sessions one client address may open in 10 minutes, refilled evenly (0: no limit)")
        ->capture_default_str();
    command->add_flag("--play-scripts-for-tests", settings->playScriptsForTests,
                      "for tests only: the page plays each trial's script instead of the participant; such "
                      "participants are marked scripted and left out of the export unless asked for");
    command->add_option("--lease-seconds", settings->leaseSeconds)->group("");
    command->add_option("--clock-offset-file", settings->clockOffsetFile)->group("");
    command->add_option("--connection-deadlines-ms", settings->connectionDeadlinesMs)->group("");
    return [settings] { return runServer(*settings); };
}

}  // namespace serve
