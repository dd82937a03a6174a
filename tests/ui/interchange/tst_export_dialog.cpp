/*
 * Exports a prepared collection through the dialog and checks the file that results, the notice
 * and the dialog's own state. A replaced save location chooser records what it was asked and
 * returns the answer a test has set, so no system dialog opens. A successful export writes its
 * file in the background; tests therefore wait until the dialog closes or shows an error before
 * they read the outcome. The notice center and the chooser are shared by the whole process, so
 * init() and cleanup() reset them around each test.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThreadPool>

#include "i18n/i18n.h"
#include "services/interchange/export_service.h"
#include "state/app_notice.h"
#include "state/app_state.h"
#include "support/await.h"
#include "support/workspace_fixture.h"
#include "ui/dialogs/app_navigator.h"
#include "ui/dialogs/file_chooser.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/interchange/export_dialog.h"
#include "ui/interchange/import_flow.h"

using namespace orvella;
using nlohmann::ordered_json;

namespace {

// The bearer token of the prepared request. Finding it in an export shows that secrets were kept,
// and its absence that they were hidden.
constexpr auto kToken = "tok-4711-secret";

// A missing or unreadable file gives an empty string, so a test that looks for absent text must
// first check that there is any text.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void clearNotices() {
    // The loop runs over its own copy of the list, because dismiss() removes entries from the
    // center.
    const QList<Notice> live = NoticeCenter::instance().notices();
    for (const Notice& notice : live)
        NoticeCenter::instance().dismiss(notice.id);
}

} // namespace

class TestExportDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<test::Workspace> m_workspace;
    // Declared after the workspace and so destroyed before it, the same order that cleanup()
    // follows.
    std::unique_ptr<QWidget> m_window;
    QString m_collection;
    // What the save dialog was asked and what it answers.
    SaveLocationRequest m_asked;
    // No value stands for a cancelled save dialog.
    std::optional<QString> m_saveAnswer;

    AppState& state() { return *m_workspace->state; }

    QString pathIn(const QString& name) const { return m_workspace->home.path() + u'/' + name; }

    // The dialog is looked up in the window, which init() creates anew, so the one found is the
    // one just opened.
    OverlayDialog* openExport() {
        showExportDialog(m_window.get(), state(), m_collection, ExportKind::collection,
                         state().collections().constFirst().name);
        return m_window->findChild<OverlayDialog*>();
    }

    static void press(OverlayDialog* dialog, const char* button) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    }

    static QString errorText(OverlayDialog* dialog) {
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("dialogError"));
        return error->isVisible() ? error->text() : QString();
    }

    // Takes a QPointer because a closed dialog may already be deleted; one that is merely hidden
    // counts as closed too.
    static bool closed(const QPointer<OverlayDialog>& dialog) { return !dialog || !dialog->isVisible(); }

private slots:
    // The prepared request has a name, a query, a header and a token, so that an export has
    // something to compare, to lose or to redact.
    void init() {
        m_workspace = std::make_unique<test::Workspace>();
        state().init();
        m_collection = state().collections().constFirst().id;
        state().createRequest(m_collection, std::nullopt);
        SavedRequestPtr request = state().activeTab()->request();
        request->name = QStringLiteral("Orders");
        request->url = QStringLiteral("https://api.test/orders?page=2");
        request->headers = {{QStringLiteral("Accept"), QStringLiteral("application/json"), true}};
        AuthConfigChanges bearer;
        bearer.type = AuthType::bearer;
        bearer.token = QString::fromLatin1(kToken);
        request->auth = request->auth.copyWith(bearer);
        // Saved before the tab closes, so that the edits made on its request are stored by the
        // time an export reads the workspace.
        state().saveTab(state().activeTab());
        state().closeTab(state().activeTab());

        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        appNavigatorKey().mount(m_window.get(), &state());
        // Qt Test runs all functions on one object, so the answer and the recorded question of the
        // previous test would otherwise carry over. The password test relies on an empty m_asked
        // to prove that nobody was asked.
        m_saveAnswer.reset();
        m_asked = {};
        setSaveLocationChooser([this](QWidget*, const SaveLocationRequest& asked) {
            m_asked = asked;
            return m_saveAnswer;
        });
        clearNotices();
    }

    // The chooser captures this object, so it is taken out of the global hook before the window
    // and the workspace go.
    void cleanup() {
        setSaveLocationChooser({});
        m_window.reset();
        m_workspace.reset();
        clearNotices();
    }

    void plainExportImportsBackEqual() {
        // The answer has no extension, and the export must add it: "backup" is written as
        // backup.json.
        m_saveAnswer = pathIn(QStringLiteral("backup"));
        QPointer<OverlayDialog> dialog = openExport();
        QVERIFY(dialog);
        press(dialog, "actionButton");
        QVERIFY(test::awaitTrue([&] { return closed(dialog); }));

        QCOMPARE(m_asked.typeLabel, QStringLiteral("JSON"));
        QCOMPARE(m_asked.extension, QStringLiteral("json"));
        const QString written = pathIn(QStringLiteral("backup.json"));
        QVERIFY(QFile::exists(written));
        QCOMPARE(NoticeCenter::instance().notices().constLast().message,
                 t("ex.saved", {{QStringLiteral("file"), QStringLiteral("backup.json")}}));
        QVERIFY(readFile(written).contains(QString::fromLatin1(kToken)));
        // It keeps its secrets, so only its owner may read it.
        QCOMPARE(QFileInfo(written).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());

        // The written file becomes a second collection equal to the first.
        importDroppedFiles(state(), {written});
        // The import finishes later. The workspace starts with one collection, so a count of two
        // means that the copy has arrived.
        QVERIFY(test::awaitTrue([this] { return state().collections().size() == 2; }));
        // Only the "collection" parts are compared, as indented text: a failure then shows
        // readable values, and since ordered_json keeps the order of its keys, a changed order
        // fails as well.
        const ordered_json original =
            ExportService::build(state(), ExportKind::collection, m_collection, false);
        const ordered_json copy = ExportService::build(state(), ExportKind::collection,
                                                       state().collections().constLast().id, false);
        QCOMPARE(QString::fromStdString(copy["collection"].dump(2)),
                 QString::fromStdString(original["collection"].dump(2)));
    }

    // A click on an option's subtitle chooses the option, as a click on its title does.
    void clickingASubtitleChoosesItsOption_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::newRow("encrypted") << QString() << QStringLiteral("encrypted");
        // Plain is the initial choice, so encrypted is chosen first; otherwise the click on the
        // plain subtitle would prove nothing.
        QTest::newRow("back to plain") << QStringLiteral("encrypted") << QStringLiteral("plain");
    }
    void clickingASubtitleChoosesItsOption() {
        QFETCH(QString, first);
        QFETCH(QString, then);
        OverlayDialog* dialog = openExport();
        if (!first.isEmpty())
            QTest::mouseClick(dialog->findChild<QLabel*>(first + QStringLiteral("Hint")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QLabel*>(then + QStringLiteral("Hint")), Qt::LeftButton);
        QVERIFY(dialog->findChild<QRadioButton*>(then + QStringLiteral("Option"))->isChecked());
        QCOMPARE(dialog->findChild<QWidget*>(QStringLiteral("passwords"))->isVisible(),
                 then == QStringLiteral("encrypted"));
    }

    // Each row isolates one rule. In the first the two entries match, so only the length can fail:
    // seven characters where eight are needed. In the last, "1234567 " has eight with its blank
    // and passes the length rule, then differs from the repeat; with trimming the two would be
    // equal and the error would be the short one. The error column holds translation keys,
    // resolved in the test itself.
    void encryptedPasswordRules_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("error");
        QTest::newRow("seven characters, repeated") << "1234567"
                                                    << "1234567"
                                                    << "ex.err_short";
        QTest::newRow("repeat differs") << "12345678"
                                        << "12345679"
                                        << "ex.err_mismatch";
        QTest::newRow("not trimmed: a blank counts") << "1234567 "
                                                     << "1234567"
                                                     << "ex.err_mismatch";
    }

    void encryptedPasswordRules() {
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(QString, error);
        // A usable answer is set on purpose: if a rule let the password through, the export would
        // leave a file for the last check to find.
        m_saveAnswer = pathIn(QStringLiteral("never"));
        OverlayDialog* dialog = openExport();
        dialog->findChild<QRadioButton*>(QStringLiteral("encryptedOption"))->click();
        dialog->findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(password);
        auto* repeatField = dialog->findChild<QLineEdit*>(QStringLiteral("repeatField"));
        repeatField->setText(repeat);
        // The password fields have just appeared, so the layout must settle before the position is
        // recorded.
        QApplication::processEvents();
        const QPoint fieldAt = repeatField->mapTo(m_window.get(), QPoint());
        // Return in the field submits the dialog as the button would.
        QTest::keyClick(repeatField, Qt::Key_Return);
        QApplication::processEvents();

        QCOMPARE(errorText(dialog), t(error.toUtf8().constData()));
        // The error line grows the card downwards: what is above it stays where it was.
        QCOMPARE(repeatField->mapTo(m_window.get(), QPoint()), fieldAt);
        QVERIFY(m_asked.suggestedName.isEmpty()); // the save dialog never opened
        QVERIFY(!QFile::exists(pathIn(QStringLiteral("never.orvella"))));
    }

    // The document is built, printed and written aside: the dialog works when the click returns, and
    // closing the window and its workspace meanwhile leaves the whole file, never a part of it or a
    // temporary file.
    void closingWhileExportingLeavesTheWholeFile() {
        m_saveAnswer = pathIn(QStringLiteral("backup"));
        QPointer<OverlayDialog> dialog = openExport();
        press(dialog, "actionButton");
        // The click has only started the work; the dialog is still open and busy.
        QVERIFY(dialog->isWorking());

        // Only the state is destroyed, not the workspace object, because its home directory is
        // still needed for the checks. waitForDone() blocks without running events, so the file
        // has to be completed without the dialog, the state or this thread's event loop.
        m_window.reset();
        m_workspace->state.reset();
        QThreadPool::globalInstance()->waitForDone();
        // The pattern also matches any longer name that begins with "backup", and hidden files are
        // listed too, so a temporary file of that kind would show up here.
        QCOMPARE(
            QDir(m_workspace->home.path()).entryList({QStringLiteral("backup*")}, QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("backup.json")});
        // A file cut off in the middle would not parse as JSON.
        const ordered_json document = ExportService::parse(readFile(pathIn(QStringLiteral("backup.json"))));
        QVERIFY(QString::fromStdString(document.dump()).contains(QString::fromLatin1(kToken)));
    }

    // The file holds the workspace as it was when Export was pressed, whatever is edited meanwhile.
    void editsDuringTheExportStayOut() {
        m_saveAnswer = pathIn(QStringLiteral("before"));
        QPointer<OverlayDialog> dialog = openExport();
        // This points to the request held by the state, so the edits below change the live
        // workspace and not a copy.
        const SavedRequestPtr request = state().requests().constFirst();
        press(dialog, "actionButton");
        // No events have run since the press, so these edits come while the dialog still waits for
        // the export to finish.
        request->url = QStringLiteral("https://api.test/edited");
        request->headers.append({QStringLiteral("X-Later"), QStringLiteral("1"), true});
        state().markChanged();
        QVERIFY(test::awaitTrue([&] { return closed(dialog); }));

        const QString text = readFile(pathIn(QStringLiteral("before.json")));
        QVERIFY(text.contains(QStringLiteral("https://api.test/orders?page=2")));
        QVERIFY(!text.contains(QStringLiteral("edited")));
        QVERIFY(!text.contains(QStringLiteral("X-Later")));
    }

    void encryptedExportKeepsEachOptionsHideFlag() {
        m_saveAnswer = pathIn(QStringLiteral("locked"));
        QPointer<OverlayDialog> dialog = openExport();
        auto* plainHide = dialog->findChild<QCheckBox*>(QStringLiteral("plainHide"));
        auto* encryptedHide = dialog->findChild<QCheckBox*>(QStringLiteral("encryptedHide"));
        QVERIFY(!encryptedHide->isEnabled());
        // The plain option's box is ticked before switching, to show that its tick neither moves
        // to the encrypted option nor affects that export.
        plainHide->click();
        QVERIFY(plainHide->isChecked());
        dialog->findChild<QRadioButton*>(QStringLiteral("encryptedOption"))->click();
        QVERIFY(!plainHide->isEnabled());
        QVERIFY(encryptedHide->isEnabled());
        QVERIFY(!encryptedHide->isChecked());
        // Eight characters is the shortest password the dialog accepts.
        dialog->findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(QStringLiteral("12345678"));
        dialog->findChild<QLineEdit*>(QStringLiteral("repeatField"))->setText(QStringLiteral("12345678"));
        press(dialog, "actionButton");
        QVERIFY(test::awaitTrue([&] { return closed(dialog); }));

        QCOMPARE(m_asked.suggestedName, ExportService::fileName(state().collections().constFirst().name));
        QCOMPARE(m_asked.typeLabel, QStringLiteral("Orvella"));
        QCOMPARE(m_asked.extension, QStringLiteral("orvella"));
        const QString text = readFile(pathIn(QStringLiteral("locked.orvella")));
        const ordered_json envelope = ExportService::parse(text);
        QVERIFY(ExportService::isEncrypted(envelope));
        // Decryption delivers its result through a future, so the test waits for it before
        // reading.
        QFuture<ordered_json> opened = ExportService::decrypt(envelope, QStringLiteral("12345678"));
        QVERIFY(test::awaitFuture(opened));
        // The encrypted option's own flag was not ticked: nothing is hidden.
        QVERIFY(QString::fromStdString(opened.result().dump()).contains(QString::fromLatin1(kToken)));
    }

    void hiddenPlainExportRedactsSecrets() {
        m_saveAnswer = pathIn(QStringLiteral("shared.JSON"));
        QPointer<OverlayDialog> dialog = openExport();
        dialog->findChild<QCheckBox*>(QStringLiteral("plainHide"))->click();
        press(dialog, "actionButton");
        QVERIFY(test::awaitTrue([&] { return closed(dialog); }));
        // An extension in another letter case is kept as chosen.
        const QString text = readFile(pathIn(QStringLiteral("shared.JSON")));
        // Checked first, because the text of a missing file would be empty and would pass the next
        // check.
        QVERIFY(!text.isEmpty());
        QVERIFY(!text.contains(QString::fromLatin1(kToken)));
        QVERIFY(!QFile::exists(pathIn(QStringLiteral("shared.JSON.json"))));
    }

    // "backup" becomes backup.json: an existing backup.json was not confirmed, so it stays as it was
    // and the dialog names it.
    void unconfirmedFileIsKeptAndNamed() {
        const QString existing = pathIn(QStringLiteral("backup.json"));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("keep") == 4);
        file.close();
        m_saveAnswer = pathIn(QStringLiteral("backup"));
        QPointer<OverlayDialog> dialog = openExport();
        press(dialog, "actionButton");
        QVERIFY(test::awaitTrue([&] { return !errorText(dialog).isEmpty(); }));
        // The message is written out here instead of looked up by its key, so this check depends
        // on English being the active language.
        QCOMPARE(errorText(dialog), QStringLiteral("backup.json already exists. Choose another name."));
        QCOMPARE(readFile(existing), QStringLiteral("keep"));
        QVERIFY(dialog->isVisible());
    }

    void cancelledSaveAndFailedWriteKeepTheDialog() {
        // No answer is set, so the first press is a cancelled save. Nothing runs in the background
        // then, and the dialog must be usable as soon as the click returns.
        OverlayDialog* dialog = openExport();
        press(dialog, "actionButton");
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isWorking());
        QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("actionButton"))->isEnabled());
        QCOMPARE(errorText(dialog), QString());

        // The directory does not exist, so the write itself fails; that becomes known only later,
        // hence the wait for the error.
        m_saveAnswer = pathIn(QStringLiteral("missing-directory/out.json"));
        press(dialog, "actionButton");
        QVERIFY(test::awaitTrue([&] { return !errorText(dialog).isEmpty(); }));
        QCOMPARE(errorText(dialog), t("ex.failed"));
        QVERIFY(dialog->isVisible());
        // After the failure the dialog can be left again, or the export tried once more with
        // another location.
        QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->isEnabled());
    }
};

QTEST_MAIN(TestExportDialog)
#include "tst_export_dialog.moc"
