// Opens generated pretty-printed JSON bodies of growing size in the code editor and prints how long
// opening (with colouring), the first paint, typing one character at the end and at the start, and a
// Format-style replacement of the whole text take.
#include "support/workspace_fixture.h"
#include "ui/request/code_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

using namespace orvella;

namespace {

// Appends whole records until the target is reached, so the result runs over by up to one record
// and the closing lines. For 100 it adds two records of 59 characters to the 2 opening ones and
// ends at 128 with the 8-character tail.
QString jsonBody(qsizetype targetChars) {
    QString body = QStringLiteral("[\n");
    for (int i = 0; body.size() < targetChars; ++i)
        body += QStringLiteral("  {\n    \"id\": %1,\n    \"name\": \"item %1\",\n    \"ok\": true\n  },\n")
                    .arg(i);
    // Each record ends in a comma, so a final null keeps the JSON valid.
    body += QStringLiteral("  null\n]");
    return body;
}

double millisecondsOf(const std::function<void()>& action) {
    QElapsedTimer timer;
    timer.start();
    action();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is made, which picks the platform then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::Workspace workspace;
    workspace.state->init();
    std::printf("%10s %8s %10s %12s %12s %12s %12s\n", "chars", "lines", "open ms", "paint ms", "type end ms",
                "type start ms", "replace ms");
    for (const qsizetype size :
         {qsizetype(10'000), qsizetype(100'000), qsizetype(1'000'000), qsizetype(5'000'000)}) {
        const QString body = jsonBody(size);
        // Declared outside the timed lambda because the editor's callback refers to it until the
        // editor is deleted.
        QString reported;
        CodeEditor* editor = nullptr;
        const double open = millisecondsOf([&] {
            editor = new CodeEditor(*workspace.state, body, QStringLiteral("json"),
                                    [&](const QString& text) { reported = text; });
        });
        editor->resize(900, 700);
        const double paint = millisecondsOf([&] {
            editor->show();
            editor->repaint();
        });
        editor->setFocus();
        editor->moveCaret(editor->text().size());
        const double typeEnd = millisecondsOf([&] { QTest::keyClick(editor, Qt::Key_A); });
        editor->moveCaret(0);
        const double typeStart = millisecondsOf([&] { QTest::keyClick(editor, Qt::Key_B); });
        // By now a character has been typed at each end, so body replaces a text that differs from
        // it.
        const double replace = millisecondsOf([&] { editor->setText(body); });
        std::printf("%10lld %8d %10.1f %12.1f %12.2f %12.2f %12.1f\n", static_cast<long long>(body.size()),
                    editor->lineCount(), open, paint, typeEnd, typeStart, replace);
        // Deleted by hand in each round, while the state and the string that the editor's callback
        // refers to still exist.
        delete editor;
    }
    return 0;
}
