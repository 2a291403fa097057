// mosaic-serve: runs a study online. It serves the browser build and the
// study's data, hands each participant an order and a session, and keeps
// every result in a database until it is exported as mosaic-study's tree.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "serve/serve_commands.h"

int main(int argc, char** argv) {
    try {
        CLI::App app{"mosaic-serve: runs a study online and keeps its results"};
        app.require_subcommand(1);
        app.failure_message([](const CLI::App*, const CLI::Error& error) {
            return "mosaic-serve: " + std::string(error.what()) + " (see --help)\n";
        });

        serve::RunSettings run;
        CLI::App* runCommand = app.add_subcommand("run", "Serve the study to participants until stopped (Ctrl+C)");
        runCommand->add_option("STUDY", run.studyFile, "study file (TOML), the one mosaic-study runs")->required();
        runCommand->add_option("--listen", run.listen, "HOST:PORT to listen on (port 0: any free port)")
            ->capture_default_str();
        runCommand->add_option("--database", run.databaseUrl,
                               "sqlite:PATH or postgresql://USER@HOST:PORT/DB (default: sqlite: beside the study)");
        runCommand->add_option("--public-url", run.publicUrl,
                               "the address participants use, for the links printed (default: http://HOST:PORT)");
        runCommand->add_option("--web", run.webFolder, "the browser build (default: web/ beside this program)");
        runCommand->add_option("--workers", run.workers, "connections served at once")->capture_default_str();
        runCommand->add_flag("--create-database", run.createDatabase,
                             "the study's first start: make its SQLite database if there is none");
        runCommand->add_option("--lease-seconds", run.leaseSeconds)->group("");

        std::string database;
        std::filesystem::path out;
        CLI::App* exportCommand =
            app.add_subcommand("export", "Write every result as the folder tree mosaic-study writes");
        exportCommand->add_option("--database", database, "the study's database URL")->required();
        exportCommand->add_option("OUT", out, "a new or empty folder")->required();

        CLI::App* tokenCommand =
            app.add_subcommand("admin-token", "Make a new admin token, printed once; the old one stops working");
        tokenCommand->add_option("--database", database, "the study's database URL")->required();

        CLI11_PARSE(app, argc, argv);
        if (*runCommand) return serve::runServer(run);
        if (*exportCommand) return serve::exportResults(database, out);
        return serve::makeAdminToken(database);
    } catch (const std::exception& error) {
        std::cerr << "mosaic-serve: " << error.what() << '\n';
        return 1;
    }
}
