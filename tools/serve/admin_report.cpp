// The study report (mosaic-tool report's) over the results as they stand:
// the export written into a scratch folder, the report made from it with
// the study's data sets for its pictures, and the folder removed.
#include "common/tool_error.h"
#include "mosaic_tool/study_report.h"
#include "serve/admin_access.h"
#include "serve/export_tree.h"
#include "serve/scratch_folder.h"
#include "serve/server_log.h"

namespace serve {
namespace {

// The report's own policy: its pictures are data: URLs, its style inline,
// and it runs no script and fetches nothing.
constexpr const char* reportPolicy =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; frame-ancestors 'none'";

void answerText(Response& response, int status, const std::string& text) {
    response.status = status;
    response.setHeader("Cache-Control", "no-store");
    response.setContent(text, "text/plain; charset=utf-8");
}

void showReport(ServerContext& context, const Request& request, Response& response) {
    if (!signedIn(context, request)) return answerText(response, 403, "Sign in to the admin to see the report.\n");
    const ScratchFolder scratch("mosaic-report");
    writeExportTree(context.store, scratch.path() / "results", {});
    tool::StudyReportInputs report;
    report.results = scratch.path() / "results";
    report.inputs.geometry.dataRoot = context.study.dataFolder;
    report.name = context.study.file.filename().string();
    bool problems = false;
    try {
        const std::string html = tool::studyReportHtml(report, std::nullopt, problems);
        response.setHeader("Cache-Control", "no-store");
        response.setHeader("Content-Security-Policy", reportPolicy);
        response.setContent(html, "text/html; charset=utf-8");
    } catch (const tool::InputError& problem) {
        logLine(std::string("the study report: ") + problem.what());
        answerText(response, 409, "No report yet: no complete trial has a recording that can be analysed.\n");
    }
}

}  // namespace

std::vector<Route> adminReportRoutes(ServerContext& context) {
    return {contextRoute(context, "GET", "/admin/report", 0, showReport)};
}

}  // namespace serve
