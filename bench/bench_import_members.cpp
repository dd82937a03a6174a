// Reads import files whose objects have very many members: a request object as JSON, a specification
// extension as YAML, and a specification whose operations each refer to one of as many schemas. Prints
// the time each read takes, which should grow in proportion to the member count.
#include "services/interchange/export_service.h"

#include <QElapsedTimer>

#include <cstdio>

using namespace orvella;

namespace {

QString jsonDocument(int members) {
    QString text =
        QStringLiteral(R"({"format": "orvella-export", "version": 1, "type": "request", "request": {)");
    for (int i = 0; i < members; ++i)
        text += QStringLiteral(R"("member%1": %1, )").arg(i);
    return text + QStringLiteral(R"("name": "last"}})");
}

QString yamlSpecification(int members) {
    QString text = QStringLiteral("openapi: 3.0.0\ninfo:\n  title: t\npaths: {}\nx-extra:\n");
    for (int i = 0; i < members; ++i)
        text += QStringLiteral("  member%1: %1\n").arg(i);
    return text;
}

QString referringSpecification(int members) {
    QString paths;
    QString schemas;
    for (int i = 0; i < members; ++i) {
        paths += QStringLiteral(R"("/p%1": {"post": {"requestBody": {"content": {"application/json": )"
                                R"({"schema": {"$ref": "#/components/schemas/S%1"}}}}}}, )")
                     .arg(i);
        schemas += QStringLiteral(R"("S%1": {"type": "integer"}, )").arg(i);
    }
    return QStringLiteral(R"({"openapi": "3.0.0", "paths": {)") + paths + QStringLiteral(R"("/": {}}, )") +
           QStringLiteral(R"("components": {"schemas": {)") + schemas + QStringLiteral(R"("last": {}}}})");
}

void measure(const char* form, int members, const QString& text) {
    QElapsedTimer timer;
    timer.start();
    ExportService::parse(text);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%-5s %7d members  %6.1f MB  %8.3f s  %6.2f us/member\n", form, members,
                double(text.size()) / 1e6, seconds, seconds * 1e6 / members);
}

} // namespace

int main() {
    for (int members : {10000, 30000, 100000, 300000}) {
        measure("json", members, jsonDocument(members));
        measure("yaml", members, yamlSpecification(members));
        measure("refs", members, referringSpecification(members));
    }
    return 0;
}
