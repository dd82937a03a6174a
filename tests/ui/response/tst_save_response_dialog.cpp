/*
 * Drives the save dialog with simulated clicks and checks the files, notices and widget states
 * that result. Each test gets a fresh window from init(), opens one dialog in it through open(),
 * picks a format and presses the action button. The location chooser is replaced for the whole
 * run: it records each request in m_asked and answers with m_answer, so m_answer has to be set
 * before the click. Saving finishes after the click returns, so the checks on its outcome poll or
 * wait for the thread pool before they look at the disk.
 */
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "i18n/i18n.h"
#include "services/http/request_service.h"
#include "services/report/pdf_request_info.h"
#include "state/app_notice.h"
#include "support/pdf_text.h"
#include "ui/dialogs/file_chooser.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/response/save_response_dialog.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The body is plain ASCII, so the QString length passed as the size equals the UTF-8 byte count.
// It is compact JSON without spaces, which lets a test tell it apart from an indented version of
// the same data.
HttpResult jsonResult() {
    const QString body = s("{\"password\":\"p1\",\"id\":7}");
    return HttpResult(200, s("OK"), {{s("content-type"), s("application/json")}}, body, 1, body.size(),
                      body.toUtf8());
}

} // namespace

class TestSaveResponseDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Lives as long as the test object, so files from one test are still there in the next. Tests
    // that write here use different names, and tests that compare the full directory listing
    // create a directory of their own.
    QTemporaryDir m_dir;
    QList<SaveLocationRequest> m_asked;
    // Empty stands for a cancelled location choice. init() resets it, so a test that sets nothing
    // gets a cancel.
    std::optional<QString> m_answer;

    // Returns the first OverlayDialog under the window, which is unambiguous only while a test
    // opens a single one. The window owns the dialog, so the pointer must not be deleted, and a
    // test that expects the dialog to close should hold it in a QPointer.
    OverlayDialog* open(const HttpResult& result, const QString& shown, const QString& name,
                        const QString& formatted = QString()) {
        PdfRequestInfo summary;
        summary.method = s("GET");
        summary.name = name;
        showSaveResponseDialog(m_window.get(), result, shown, formatted, summary);
        return m_window->findChild<OverlayDialog*>();
    }
    template <typename T> T* child(OverlayDialog* dialog, const QString& name) {
        return dialog->findChild<T*>(name);
    }

private slots:
    void initTestCase() {
        applyAppTheme(AppThemeId::light);
        // The lambda captures this, so the chooser must not outlive the test object;
        // cleanupTestCase() replaces it with an empty one.
        setSaveLocationChooser([this](QWidget*, const SaveLocationRequest& request) {
            m_asked.append(request);
            return m_answer;
        });
    }
    void cleanupTestCase() { setSaveLocationChooser({}); }
    void init() {
        m_asked.clear();
        m_answer.reset();
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        m_window->show();
        // The mouse clicks need a window that is really on screen. If this check fails, Qt Test
        // skips the test function instead of letting it run on.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    // The suggested format is selected; only its protect box reacts, and each format keeps its own flag.
    void formatsAndTheirProtectFlags() {
        OverlayDialog* dialog = open(jsonResult(), s("{}"), s("R"));
        QVERIFY(child<QRadioButton>(dialog, s("format-json"))->isChecked());
        QVERIFY(child<QRadioButton>(dialog, s("format-pdf"))); // a report of any response
        QVERIFY(child<QCheckBox>(dialog, s("protect-json"))->isEnabled());
        QVERIFY(!child<QCheckBox>(dialog, s("protect-txt"))->isEnabled());

        // click() does nothing on a disabled box, so this works only because JSON is the selected
        // format at this point.
        child<QCheckBox>(dialog, s("protect-json"))->click();
        QTest::mouseClick(child<QRadioButton>(dialog, s("format-txt")), Qt::LeftButton);
        QVERIFY(child<QRadioButton>(dialog, s("format-txt"))->isChecked());
        // Switching to text disables the JSON box but keeps its tick, while the text box becomes
        // enabled and stays unticked: the two flags do not affect each other.
        QVERIFY(!child<QCheckBox>(dialog, s("protect-json"))->isEnabled());
        QVERIFY(child<QCheckBox>(dialog, s("protect-json"))->isChecked());
        QVERIFY(child<QCheckBox>(dialog, s("protect-txt"))->isEnabled());
        QVERIFY(!child<QCheckBox>(dialog, s("protect-txt"))->isChecked());
        QCOMPARE(child<QCheckBox>(dialog, s("protect-txt"))->toolTip(), t("ex.protect_hint"));
    }

    void pdfResponseOffersPdf() {
        const QByteArray bytes("%PDF-1.4 x");
        OverlayDialog* dialog = open(HttpResult(200, s("OK"), {{s("content-type"), s("application/pdf")}},
                                                QString::fromLatin1(bytes), 1, bytes.size(), bytes),
                                     s("x"), s("R"));
        QVERIFY(child<QRadioButton>(dialog, s("format-pdf"))->isChecked());
    }

    // Export asks for a location named after the request, writes the shown text (redacted when asked)
    // under the format's extension, reports the file and closes.
    void exportWritesTheChosenFile() {
        const QString shown = s("{\n  \"password\": \"p1\",\n  \"id\": 7\n}");
        // The QPointer turns null when the dialog is destroyed, which is how the test notices the
        // close without touching a dead object. The spaces around the name are there to show that
        // the suggestion is trimmed to "Get users".
        QPointer<OverlayDialog> dialog = open(jsonResult(), shown, s("  Get users  "));
        child<QCheckBox>(dialog, s("protect-json"))->click();
        // Given without an extension, so the file is expected as "out.json".
        m_answer = m_dir.filePath(s("out"));
        QTest::mouseClick(child<QPushButton>(dialog, s("actionButton")), Qt::LeftButton);

        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked[0].suggestedName, s("Get users"));
        QCOMPARE(m_asked[0].typeLabel, s("JSON"));
        QCOMPARE(m_asked[0].extension, s("json"));
        // Runs the event loop until the dialog is gone. Reading the file earlier could find it
        // missing.
        QTRY_VERIFY(dialog.isNull());
        QFile file(m_dir.filePath(s("out.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        // The space in "id": 7 exists only in the shown text, since the response body has "id":7.
        // Finding it proves that the shown text was written and that redaction kept the layout.
        QVERIFY2(written.contains(s("[HIDDEN]")) && !written.contains(s("p1")) &&
                     written.contains(s("\"id\": 7")),
                 qPrintable(written));
        // The notice centre is one shared instance that is not emptied between tests, so only the
        // newest entry belongs to this export.
        QCOMPARE(NoticeCenter::instance().notices().last().message, s("Export saved: out.json"));
        QCOMPARE(NoticeCenter::instance().notices().last().kind, NoticeKind::success);
    }

    // PDF writes the report of the formatted body in one step over an existing file, secrets hidden
    // when asked, and leaves nothing else behind.
    void pdfExportWritesTheReport() {
        // A directory of its own, because the listing below must contain exactly one file.
        QTemporaryDir dir;
        const QString target = dir.filePath(s("report.pdf"));
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old contents") > 0);
        old.close();
        // The shown text is just "shown", so the id found later in the report can only come from
        // the response or its formatted body.
        QPointer<OverlayDialog> dialog =
            open(jsonResult(), s("shown"), s("Report"), s("{\n  \"password\": \"p1\",\n  \"id\": 7\n}"));
        QTest::mouseClick(child<QRadioButton>(dialog, s("format-pdf")), Qt::LeftButton);
        // Must follow the format click, as the box is disabled until PDF is selected.
        child<QCheckBox>(dialog, s("protect-pdf"))->click();
        // The save-location dialog confirmed the existing file itself.
        m_answer = target;
        QTest::mouseClick(child<QPushButton>(dialog, s("actionButton")), Qt::LeftButton);

        QCOMPARE(m_asked.last().extension, s("pdf"));
        QTRY_VERIFY(dialog.isNull());
        // Hidden files are listed too, so a leftover temporary file with a leading dot would also
        // fail the comparison.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("report.pdf")});
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = test::pdfText(file.readAll());
        QVERIFY2(text.contains(s("\"id\": 7")) && text.contains(s("[HIDDEN]")) && !text.contains(s("p1")),
                 qPrintable(text));
        QCOMPARE(NoticeCenter::instance().notices().last().message, s("Export saved: report.pdf"));
    }

    // The file is made and written aside: the dialog works when the click returns. Closing the window
    // meanwhile leaves the whole file, the old one or nothing, never a part or a temporary file.
    void closingWhileSavingLeavesTheWholeFile_data() {
        // Qt Test pairs this function with the test of the same name by the _data suffix. QFETCH
        // looks the columns up by these names, and the types must match.
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<bool>("existing");
        QTest::newRow("hidden text") << s("txt") << true << false;
        QTest::newRow("report over an old file") << s("pdf") << false << true;
    }
    void closingWhileSavingLeavesTheWholeFile() {
        QFETCH(QString, format);
        QFETCH(bool, hide);
        QFETCH(bool, existing);
        QString body = s("[");
        // Large enough that the save is still running when the click returns. Both %1 markers take
        // the same number, so i = 0 gives {"password":"p0","id":0}, and the closing {}] keeps the
        // JSON valid after the last comma.
        for (int i = 0; i < 20000; ++i)
            body += QString::fromLatin1("{\"password\":\"p%1\",\"id\":%1},").arg(i);
        body += s("{}]");
        const HttpResult result(200, s("OK"), {{s("content-type"), s("application/json")}}, body, 1,
                                body.size(), body.toUtf8());
        QTemporaryDir dir;
        const QString target = dir.filePath(s("out.") + format);
        if (existing) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old contents") > 0);
        }
        QPointer<OverlayDialog> dialog = open(result, body, s("R"), body);
        QTest::mouseClick(child<QRadioButton>(dialog, s("format-") + format), Qt::LeftButton);
        if (hide)
            child<QCheckBox>(dialog, s("protect-") + format)->click();
        m_answer = target;
        QTest::mouseClick(child<QPushButton>(dialog, s("actionButton")), Qt::LeftButton);
        // Checked directly, without polling: the dialog has to be in its working state, with the
        // button blocked against a second export, as soon as the click returns.
        QVERIFY(dialog->isWorking());
        QVERIFY(!child<QPushButton>(dialog, s("actionButton"))->isEnabled());

        // Destroys the dialog together with its parent window while the save may still be running.
        // cleanup() resets the same pointer again later, which is harmless when it is already
        // null.
        m_window.reset();
        QVERIFY(dialog.isNull());
        // Without this wait the directory could be examined while a pool thread is still writing.
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("out.") + format});
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        if (format == s("pdf")) {
            // Checks both ends of the file: the old contents would fail at the start, a cut-off
            // report at the end. trimmed() allows for a line break after the end marker.
            QVERIFY(written.startsWith("%PDF") && written.trimmed().endsWith("%%EOF"));
        } else {
            // One marker for each of the 20000 passwords, and the original last characters, so
            // neither a partly redacted nor a shortened text passes.
            QCOMPARE(written.count("[HIDDEN]"), 20000);
            QVERIFY(written.endsWith("{}]"));
        }
    }

    // The chosen name gets the format's extension; a file already there under the longer name was not
    // confirmed by the user, so it is left alone and the dialog says why.
    void neverWritesOverAnUnconfirmedFile() {
        // JSON is the preselected format and its extension is added, not swapped in: choosing
        // "victim.txt" leads to "victim.txt.json", the file created here.
        const QString victim = m_dir.filePath(s("victim.txt.json"));
        QFile existing(victim);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("keep") == 4);
        existing.close();
        QPointer<OverlayDialog> dialog = open(jsonResult(), s("{}"), s("R"));
        m_answer = m_dir.filePath(s("victim.txt"));
        QTest::mouseClick(child<QPushButton>(dialog, s("actionButton")), Qt::LeftButton);

        QTRY_COMPARE(dialog->findChild<QLabel*>(s("dialogError"))->text(),
                     s("victim.txt.json already exists. Choose another name."));
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("keep"));
        QVERIFY(!QFile::exists(m_dir.filePath(s("victim.txt"))));

        // Confirming the longer name itself replaces it.
        m_answer = victim;
        // The name already ends in .json, so nothing is added and the path written is exactly the
        // one chosen.
        QTest::mouseClick(child<QPushButton>(dialog, s("actionButton")), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        // The QFile is still open from the earlier read and cannot be opened twice. Reopening also
        // makes sure that the new contents are read, not those behind the old handle.
        existing.close();
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("{}"));
    }

    // No location: nothing written, the dialog stays with its choices. A failed write: the error line,
    // the dialog stays and can try again.
    void cancelledLocationAndFailureKeepTheDialog() {
        // A name of only spaces leaves nothing after trimming, so the suggestion falls back to
        // "response". m_answer is still empty here, which makes the first click a cancel.
        OverlayDialog* dialog = open(jsonResult(), s("body"), s("   "));
        QTest::mouseClick(child<QRadioButton>(dialog, s("format-txt")), Qt::LeftButton);
        auto* exportButton = child<QPushButton>(dialog, s("actionButton"));
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QCOMPARE(m_asked.last().suggestedName, s("response"));
        QVERIFY(dialog->isVisible() && exportButton->isEnabled());
        QVERIFY(child<QRadioButton>(dialog, s("format-txt"))->isChecked());
        QVERIFY(!dialog->findChild<QLabel*>(s("dialogError"))->isVisible());

        // The parent directories do not exist, so the file cannot be created and the write fails.
        m_answer = m_dir.filePath(s("no/such/dir/out"));
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QTRY_COMPARE(dialog->findChild<QLabel*>(s("dialogError"))->text(), s("Export failed."));
        QVERIFY(dialog->isVisible());
        // The controls must come back after the failure, including the protect box of the format
        // that is still selected.
        QVERIFY(exportButton->isEnabled());
        QVERIFY(child<QCheckBox>(dialog, s("protect-txt"))->isEnabled());

        m_answer = m_dir.filePath(s("retry"));
        QTest::mouseClick(exportButton, Qt::LeftButton);
        // Waits for the file and leaves the dialog alone, because a successful export closes it
        // and the raw pointers held here may then be dangling.
        QTRY_VERIFY(QFile::exists(m_dir.filePath(s("retry.txt"))));
    }
};

// Q_OBJECT is used in a class defined in a .cpp file, so the generated moc code has to be included
// after that class for the test to link.
QTEST_MAIN(TestSaveResponseDialog)
#include "tst_save_response_dialog.moc"
