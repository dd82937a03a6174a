/*
 * Drives the dialog that turns a pasted curl command into a saved request. Each test starts with a
 * fresh workspace and an exposed window, opens the dialog over it, fills the command field and
 * clicks the action button. The outcome is read from the error label, the number of requests in
 * the state and the request of the active tab. Counts are taken before the dialog opens, so a
 * refused command must leave them equal and an import must add exactly one.
 */
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "i18n/i18n.h"
#include "models/ids.h"
#include "state/app_state.h"
#include "support/workspace_fixture.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/interchange/curl_import_dialog.h"

using namespace orvella;

class TestCurlImportDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<test::Workspace> m_workspace;
    std::unique_ptr<QWidget> m_window;

    // Valid only between init() and cleanup(), which create and destroy the workspace.
    AppState& state() { return *m_workspace->state; }

    // A hidden label counts as no error, even if it still holds an earlier text.
    static QString errorText(OverlayDialog* dialog) {
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("dialogError"));
        return error->isVisible() ? error->text() : QString();
    }

private slots:
    void init() {
        m_workspace = std::make_unique<test::Workspace>();
        state().init();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The window goes first: the dialogs opened over it were given a reference to the state that
    // the workspace owns.
    void cleanup() {
        m_window.reset();
        m_workspace.reset();
    }

    void pastedCommandBecomesLastRequestOfTheFolder() {
        const QString collection = state().collections().constFirst().id;
        Folder folder;
        folder.id = newId();
        folder.collectionId = collection;
        folder.name = QStringLiteral("Admin");
        state().db().saveFolder(folder);
        state().createRequest(collection, folder.id); // also loads the folder
        // With this tab closed, the active tab read after the import cannot be the one opened for
        // the request created here.
        state().closeTab(state().activeTab());
        const qsizetype requestsBefore = state().requests().size();

        // The dialog may be deleted once it closes; QPointer then turns null, so the check after
        // the click accepts either a deleted or a hidden dialog.
        QPointer<OverlayDialog> dialog = showCurlImportDialog(m_window.get(), state(), collection, folder.id);
        auto* command = dialog->findChild<QPlainTextEdit*>(QStringLiteral("commandField"));
        QVERIFY(command->hasFocus());
        command->setPlainText(
            QStringLiteral("curl -X POST 'https://api.test/users' -H 'Content-Type: application/json' "
                           "-d '{\"name\":\"Ada\"}'"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("actionButton")), Qt::LeftButton);

        QVERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(state().requests().size(), requestsBefore + 1);
        QVERIFY(state().activeTab());
        const SavedRequestPtr request = state().activeTab()->request();
        QCOMPARE(request->method, QStringLiteral("POST"));
        QCOMPARE(request->url, QStringLiteral("https://api.test/users"));
        QCOMPARE(request->folderId, std::optional<QString>(folder.id));
        const QList<SavedRequestPtr> inFolder = state().requestsIn(collection, folder.id);
        // The request created during the setup is the first of the two, so the import must come
        // last.
        QCOMPARE(inFolder.size(), 2);
        QCOMPARE(inFolder.constLast(), request);
    }

    void unusableCommandIsSaidUntilEdited_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        const QString noUrl = t("cu.invalid");
        QTest::newRow("empty") << QString() << noUrl;
        QTest::newRow("no url") << QStringLiteral("curl -X GET -H 'Accept: */*'") << noUrl;
    }

    void unusableCommandIsSaidUntilEdited() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        const qsizetype requestsBefore = state().requests().size();
        OverlayDialog* dialog =
            showCurlImportDialog(m_window.get(), state(), state().collections().constFirst().id);
        auto* command = dialog->findChild<QPlainTextEdit*>(QStringLiteral("commandField"));
        command->setPlainText(text);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("actionButton")), Qt::LeftButton);

        QVERIFY(dialog->isVisible());
        QCOMPARE(errorText(dialog), error);
        QCOMPARE(state().requests().size(), requestsBefore);
        // Even a blank, which leaves the command just as unusable, counts as an edit and clears
        // the message.
        QTest::keyClicks(command, QStringLiteral(" "));
        QCOMPARE(errorText(dialog), QString());
    }

    // A command that reads files or standard input is imported on the second press, after the dialog has
    // named them; an edit asks again.
    void unreadInputsAreNamedBeforeImport() {
        const qsizetype requestsBefore = state().requests().size();
        OverlayDialog* dialog =
            showCurlImportDialog(m_window.get(), state(), state().collections().constFirst().id);
        auto* command = dialog->findChild<QPlainTextEdit*>(QStringLiteral("commandField"));
        auto* import = dialog->findChild<QPushButton*>(QStringLiteral("actionButton"));
        // Three kinds of input that the import does not read: a data file, a file in a form field,
        // and standard input, here fed by a here-document. The message must list them in this
        // order, with standard input as a translated phrase instead of a name.
        command->setPlainText(QStringLiteral(
            "curl https://api.test/x --data-binary @payload.json -F note=@notes.txt -d @- <<EOF\n{}\nEOF"));
        const QString told =
            t("cu.unread",
              {{QStringLiteral("names"), QStringLiteral("payload.json, notes.txt, ") + t("cu.stdin")}});
        QTest::mouseClick(import, Qt::LeftButton);
        QCOMPARE(errorText(dialog), told);
        QCOMPARE(state().requests().size(), requestsBefore);

        // The edit clears the message and also withdraws the confirmation, so the next press names
        // the inputs again instead of importing.
        QTest::keyClicks(command, QStringLiteral(" "));
        QCOMPARE(errorText(dialog), QString());
        QTest::mouseClick(import, Qt::LeftButton);
        QCOMPARE(errorText(dialog), told);
        QCOMPARE(state().requests().size(), requestsBefore);

        // No edit lies between this press and the previous one, so it counts as the confirmation.
        QTest::mouseClick(import, Qt::LeftButton);
        QCOMPARE(state().requests().size(), requestsBefore + 1);
        const SavedRequestPtr request = state().activeTab()->request();
        // The command has no -X, so POST follows from the data and form options.
        QCOMPARE(request->method, QStringLiteral("POST"));
        // Only the -F option becomes a form field, and its value stays empty because notes.txt was
        // not read.
        QCOMPARE(request->formBody.size(), 1);
        QVERIFY(request->formBody.constFirst().value.isEmpty());
    }
};

QTEST_MAIN(TestCurlImportDialog)
#include "tst_curl_import_dialog.moc"
