// A study for measuring the admin export: RESULTS results with recordings of KIB KiB each,
// posted to the real mosaic-serve (two per participant), then the study
// folder with its database copied to OUT and the admin token written to
// OUT/admin-token. scripts/export-benchmark.sh measures any server binary
// on it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "serve_harness.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: export_study_setup RESULTS KIB OUT\n");
        return 2;
    }
    const int results = std::stoi(argv[1]);
    const int records = std::stoi(argv[2]) * 1024 / 8;
    const std::filesystem::path out = argv[3];
    serve_test::OnlineStudy study;
    std::string token;
    {
        const serve_test::RunningServer server(study);
        token = server.adminToken();
        const serve_test::Bytes recording = serve_test::trajectory(records);
        for (int posted = 0; posted < results;) {
            const serve_test::Session session = serve_test::openSession(server, "P" + std::to_string(1000 + posted));
            for (int position = 1; position <= 2 && posted < results; ++position, ++posted) {
                const serve_test::Attempt attempt = serve_test::startAttempt(server, session, position);
                const serve_test::Answer answer =
                    serve_test::postResult(server, session, serve_test::resultBody(session, attempt, recording));
                if (answer.status != 201) {
                    std::fprintf(stderr, "result refused: %d %s\n", answer.status, answer.body.c_str());
                    return 1;
                }
            }
        }
    }
    std::filesystem::copy(study.folder.path(), out, std::filesystem::copy_options::recursive);
    std::ofstream(out / "admin-token") << token << '\n';
    return 0;
}
