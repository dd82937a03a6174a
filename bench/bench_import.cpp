// Imports a generated OpenAPI description of 7,379 operations in 60 tags, as the import flow does:
// read, parse and convert, write into the workspace, reload. Prints the time of each step, first into
// a workspace with no window, then into one shown in the main window (sidebar included).
#include "app_window.h"
#include "services/interchange/export_service.h"
#include "support/workspace_fixture.h"
#include "ui/shell/orvella_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

using namespace orvella;
using nlohmann::ordered_json;

namespace {

constexpr int kOperations = 7379;
constexpr int kTags = 60;

// Paths of up to four operations each, with parameters, a JSON request body from a schema and tags.
QString description() {
    ordered_json paths = ordered_json::object();
    const char* methods[] = {"get", "post", "put", "delete"};
    int made = 0;
    for (int p = 0; made < kOperations; ++p) {
        const std::string path = "/resource" + std::to_string(p % 400) + "/{id}/items" + std::to_string(p);
        ordered_json item = ordered_json::object();
        for (int m = 0; m < 4 && made < kOperations; ++m, ++made) {
            ordered_json operation = {
                {"tags", {"tag" + std::to_string(made % kTags)}},
                {"summary", "Operation " + std::to_string(made)},
                {"parameters",
                 {{{"name", "id"}, {"in", "path"}, {"required", true}, {"schema", {{"type", "integer"}}}},
                  {{"name", "limit"}, {"in", "query"}, {"schema", {{"type", "integer"}, {"example", 20}}}},
                  {{"name", "X-Trace"}, {"in", "header"}, {"schema", {{"type", "string"}}}}}}};
            if (m == 1 || m == 2)
                operation["requestBody"] = {
                    {"content",
                     {{"application/json",
                       {{"schema",
                         {{"type", "object"},
                          {"properties",
                           {{"name", {{"type", "string"}}},
                            {"count", {{"type", "integer"}}},
                            {"tags", {{"type", "array"}, {"items", {{"type", "string"}}}}}}}}}}}}}};
            item[methods[m]] = operation;
        }
        paths[path] = item;
    }
    const ordered_json spec = {{"openapi", "3.0.3"},
                               {"info", {{"title", "Large API"}, {"version", "1.0"}}},
                               {"servers", {{{"url", "https://api.example.com/v1"}}}},
                               {"paths", paths}};
    return QString::fromStdString(spec.dump(2));
}

double ms(QElapsedTimer& timer) {
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return elapsed;
}

void importInto(AppState& state, const QString& text, const char* label) {
    QElapsedTimer timer;
    timer.start();
    const ordered_json document = ExportService::parse(text);
    const double parse = ms(timer);
    state.importData(document, std::nullopt);
    const double import = ms(timer);
    QApplication::processEvents(); // what the window does with the change
    const double after = ms(timer);
    std::printf(
        "%s: parse and convert %.0f ms, importData (write and reload) %.0f ms, events after it %.0f ms; "
        "total %.0f ms; %lld requests in the workspace\n",
        label, parse, import, after, parse + import + after, static_cast<long long>(state.requests().size()));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString text = description();
    std::printf("OpenAPI description: %d operations in %d tags, %.1f MB of JSON (goal: whole import < 3 s)\n",
                kOperations, kTags, double(text.toUtf8().size()) / (1024 * 1024));
    {
        test::Workspace workspace;
        workspace.state->init();
        importInto(*workspace.state, text, "no window");
    }
    test::Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    QWidget window;
    if (!bench::showAppWindow(window, state))
        return 1;
    importInto(state, text, "main window shown");
    return 0;
}
