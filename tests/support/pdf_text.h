#pragma once

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QTest>

namespace orvella::test {

// The text of a PDF document as poppler's pdftotext reads it (pages end with a form feed); the
// process's error output when it fails, so comparisons show why.
QString pdfText(const QByteArray& pdf);
// The document information as poppler's pdfinfo prints it ("Author:  Orvella" lines); its error output
// instead when it complains about the file (a broken cross-reference table, for instance).
QString pdfInfo(const QByteArray& pdf);

} // namespace orvella::test

// A test main with a GUI application on the offscreen platform, for tests that draw with fonts
// outside tests/ui.
#define ORVELLA_OFFSCREEN_GUI_TEST_MAIN(TestObject)                                                          \
    int main(int argc, char** argv) {                                                                        \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                         \
        QGuiApplication app(argc, argv);                                                                     \
        TestObject test;                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
