// Imports generated OpenAPI descriptions as the import flow does.
// First, in this process: a description of 7,379 operations in 60 tags, read, parsed and converted,
// written into the workspace and reloaded, without a window and then into the shown main window.
// Then, each in a fresh process (cold), a file dropped on the shown main window until its notice: a
// ~30 MB minified JSON description, the same as block-style YAML, a 58 MB YAML one and a 77 MB JSON one, with
// the time, the peak memory, the longest event-loop stall and the memory still resident once the import is
// over; beside Python's json.load and PyYAML's C loader on the same files, the reading step alone (parse,
// and parse with the conversion, also each in a fresh process), and an older build's import when
// BENCH_BEFORE names its bench_import. Usage: bench_import [--runs N] [--write DIR] (--write only writes
// the files into DIR).
#include "app_window.h"
#include "models/document_json.h"
#include "openapi_description.h"
#include "process_memory.h"
#include "services/interchange/export_service.h"
#include "stall_meter.h"
#include "state/app_notice.h"
#include "support/workspace_fixture.h"
#include "ui/interchange/import_flow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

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
    test::importAndWait(state, document, std::nullopt);
    const double import = ms(timer);
    QApplication::processEvents(); // what the window does with the change
    const double after = ms(timer);
    std::printf(
        "%s: parse and convert %.0f ms, importData (write and reload) %.0f ms, events after it %.0f ms; "
        "total %.0f ms; %lld requests in the workspace\n",
        label, parse, import, after, parse + import + after, static_cast<long long>(state.requests().size()));
}

// One file dropped on the shown main window, in this process: prints the seconds until the import's
// notice, the peak and resident memory (MB) before, the peak after, the resident memory once the
// import is over, the longest event-loop stall (s), the request count and the notice.
int importOnce(const QString& path) {
    test::Workspace workspace;
    AppState& state = *workspace.state;
    state.init();
    QWidget window;
    if (!bench::showAppWindow(window, state))
        return 1;
    const double residentBefore = bench::residentMegabytes();
    const double peakBefore = bench::peakResidentMegabytes();

    QString notice;
    double seconds = 0;
    QElapsedTimer timer;
    QObject::connect(&NoticeCenter::instance(), &NoticeCenter::changed, [&] {
        if (notice.isEmpty() && !NoticeCenter::instance().notices().isEmpty()) {
            seconds = double(timer.nsecsElapsed()) / 1e9;
            notice = NoticeCenter::instance().notices().constLast().message;
        }
    });
    const bench::StallMeter stalls;
    timer.start();
    importDroppedFiles(state, {path});
    while (notice.isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double peakAfter = bench::peakResidentMegabytes();
    QTest::qWait(500); // the freed memory goes back once the run has ended
    const double longestStall = stalls.longestMs() / 1e3;
    std::printf("%.3f %.1f %.1f %.1f %.1f %.3f %lld %s\n", seconds, residentBefore, peakBefore, peakAfter,
                bench::residentMegabytes(), longestStall, static_cast<long long>(state.requests().size()),
                qPrintable(notice));
    return 0;
}

// The reading step alone, in this process: the file read and parsed (JSON only: YAML is parsed and
// converted in one), then read, parsed and converted as the import does it on its worker.
int readOnce(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    double parse = -1;
    if (path.endsWith(QLatin1String(".json"))) {
        const ordered_json parsed = parseBoundedJson(text);
        parse = double(timer.nsecsElapsed()) / 1e9;
    } // freed outside the timing
    timer.restart();
    file.seek(0);
    const QByteArray again = file.readAll();
    const ordered_json converted =
        ExportService::parseUtf8(std::string_view(again.constData(), std::size_t(again.size())));
    std::printf("%.3f %.3f\n", parse, double(timer.nsecsElapsed()) / 1e9);
    return 0;
}

struct Run {
    double seconds = 0;
    double peak = 0;
    QString details;
};

bool readInChild(const QString& self, const QString& path, double& parse, double& converted) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, {QStringLiteral("--read"), path});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return false;
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 2)
        return false;
    parse = fields[0].toDouble();
    converted = fields[1].toDouble();
    return true;
}

bool importInChild(const QString& self, const QString& path, Run& run) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, {QStringLiteral("--one"), path});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return false;
    const QString line = QString::fromUtf8(child.readAllStandardOutput().trimmed());
    const QStringList fields = line.split(u' ');
    if (fields.size() < 8)
        return false;
    run.seconds = fields[0].toDouble();
    run.peak = fields[3].toDouble();
    run.details =
        QStringLiteral("resident %1 MB before, %2 MB once over; longest stall %3 s; %4 requests; \"%5\"")
            .arg(fields[1], fields[4], fields[5], fields[6], fields.mid(7).join(u' '));
    return true;
}

// A Python one-liner on the file through GNU time: wall seconds of the whole process and its peak.
bool pythonOnFile(const QString& code, const QString& path, Run& run) {
    QTemporaryFile report;
    if (!report.open())
        return false;
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    python.start(QStringLiteral("/usr/bin/time"),
                 {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), report.fileName(),
                  QStringLiteral("python3"), QStringLiteral("-c"), code, path});
    if (!python.waitForFinished(-1) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return false;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.peak = report.readAll().trimmed().toDouble() / 1024.0;
    return true;
}

bool pyYamlCLoaderPresent() {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import yaml; yaml.CSafeLoader")});
    return python.waitForFinished(-1) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

bool writeFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

struct Input {
    QString path;
    QString label;
    QString reference; // Python code reading sys.argv[1], or empty for none
    QString referenceLabel;
};

// The inputs; the JSON and YAML forms of the 30 MB description must convert alike.
QList<Input> writeInputs(const QString& dir) {
    const QString jsonPath = dir + QStringLiteral("/openapi-30mb.json");
    const QString yamlPath = dir + QStringLiteral("/openapi-30mb.yaml");
    const QString largeYamlPath = dir + QStringLiteral("/openapi-58mb.yaml");
    const QString largePath = dir + QStringLiteral("/openapi-77mb.json");
    {
        const ordered_json document = bench::openApiDescription(30u * 1000 * 1000);
        const std::string json = document.dump();
        const std::string yaml = bench::blockYaml(document);
        if (!writeFile(jsonPath, json) || !writeFile(yamlPath, yaml))
            return {};
        const bool alike = ExportService::parse(QString::fromStdString(json)) ==
                           ExportService::parse(QString::fromStdString(yaml));
        std::printf("30 MB description: %zu paths, %.1f MB of JSON, %.1f MB of YAML; the two convert %s\n",
                    document["paths"].size(), double(json.size()) / 1e6, double(yaml.size()) / 1e6,
                    alike ? "alike" : "DIFFERENTLY");
    }
    {
        // Block YAML takes about 1.2 times the bytes of minified JSON.
        const std::string yaml = bench::blockYaml(bench::openApiDescription(48u * 1000 * 1000));
        if (!writeFile(largeYamlPath, yaml))
            return {};
        std::printf("58 MB description: %.1f MB of YAML\n", double(yaml.size()) / 1e6);
    }
    {
        const std::string json = bench::openApiDescription(77u * 1000 * 1000).dump();
        if (!writeFile(largePath, json))
            return {};
        std::printf("77 MB description: %.1f MB of JSON\n", double(json.size()) / 1e6);
    }
    const QString jsonLoad = QStringLiteral("import json, sys; json.load(open(sys.argv[1]))");
    const QString yamlLoad =
        QStringLiteral("import sys, yaml; yaml.load(open(sys.argv[1]), Loader=yaml.CSafeLoader)");
    return {{jsonPath, QStringLiteral("30 MB JSON"), jsonLoad, QStringLiteral("json.load")},
            {yamlPath, QStringLiteral("30 MB description as YAML"),
             pyYamlCLoaderPresent() ? yamlLoad : QString(), QStringLiteral("PyYAML CSafeLoader")},
            {largeYamlPath, QStringLiteral("58 MB YAML"), pyYamlCLoaderPresent() ? yamlLoad : QString(),
             QStringLiteral("PyYAML CSafeLoader")},
            {largePath, QStringLiteral("77 MB JSON"), jsonLoad, QStringLiteral("json.load")}};
}

int compareImports(const QString& self, int runs) {
    QTemporaryDir dir;
    const QList<Input> inputs = writeInputs(dir.path());
    if (inputs.isEmpty())
        return 1;
    const QString before = qEnvironmentVariable("BENCH_BEFORE");
    std::printf("each import a fresh process dropping the file on the shown main window, %d runs%s\n", runs,
                before.isEmpty() ? "" : qPrintable(QStringLiteral(", beside ") + before));
    for (const Input& input : inputs) {
        for (int i = 0; i < runs; ++i) {
            Run ours;
            if (!importInChild(self, input.path, ours)) {
                std::printf("%s: the import process failed\n", qPrintable(input.label));
                return 1;
            }
            std::printf("%s: import %.2f s, peak %.0f MB; %s\n", qPrintable(input.label), ours.seconds,
                        ours.peak, qPrintable(ours.details));
            double parse = 0;
            double converted = 0;
            if (readInChild(self, input.path, parse, converted))
                std::printf("  reading alone: %s%.2f s with the conversion\n",
                            parse < 0 ? "" : qPrintable(QStringLiteral("parse %1 s, ").arg(parse, 0, 'f', 2)),
                            converted);
            Run older;
            if (!before.isEmpty() && importInChild(before, input.path, older))
                std::printf("  older build: import %.2f s, peak %.0f MB; %s\n", older.seconds, older.peak,
                            qPrintable(older.details));
            else if (!before.isEmpty())
                std::printf("  older build: failed\n");
            Run reference;
            if (input.reference.isEmpty())
                std::printf("  %s: skipped\n", qPrintable(input.referenceLabel));
            else if (pythonOnFile(input.reference, input.path, reference))
                std::printf("  %s: %.2f s, peak %.0f MB\n", qPrintable(input.referenceLabel),
                            reference.seconds, reference.peak);
            else
                std::printf("  %s: failed\n", qPrintable(input.referenceLabel));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--one") == 0) {
        QApplication app(argc, argv);
        return importOnce(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && std::strcmp(argv[1], "--read") == 0)
        return readOnce(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        QApplication app(argc, argv);
        return writeInputs(QString::fromLocal8Bit(argv[2])).isEmpty() ? 1 : 0;
    }
    const int runs = argc == 3 && std::strcmp(argv[1], "--runs") == 0 ? std::max(1, std::atoi(argv[2])) : 3;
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
    return compareImports(QString::fromLocal8Bit(argv[0]), runs);
}
