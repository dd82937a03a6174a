/*
 * Writes export, Postman, OpenAPI and Swagger documents to disk, imports them through the real
 * dialogs and checks the resulting state and notices. Files enter through importDroppedFiles,
 * pickAndImport or a simulated drop; the helpers then find the open dialog under the window and
 * press its buttons. Requests and collections are stored on a worker, so those tests wait for a
 * notice or a changed count before they read the state. Workspace and window are new for every
 * test, but the notices and the file chooser are global and have to be reset around each one.
 */
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include "i18n/i18n.h"
#include "services/interchange/export_service.h"
#include "state/app_notice.h"
#include "state/app_state.h"
#include "support/await.h"
#include "support/workspace_fixture.h"
#include "ui/dialogs/app_navigator.h"
#include "ui/dialogs/file_chooser.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/interchange/import_dialogs.h"
#include "ui/interchange/import_drop_zone.h"
#include "ui/interchange/import_flow.h"

using namespace orvella;
using nlohmann::ordered_json;

namespace {

// Shares host and region with kPlainEnvironment and adds pin, so importing it second into the same
// scope gives three variables of which two are updates. The "secret" type of pin is what brings up
// the emptySecrets box.
constexpr auto kSecretEnvironment =
    "{"
    "  \"name\": \"Staging\","
    "  \"values\": ["
    "    {\"key\": \"host\", \"value\": \"https://staging.test\", \"type\": \"default\"},"
    "    {\"key\": \"pin\", \"value\": \"1234\", \"type\": \"secret\"},"
    "    {\"key\": \"region\", \"value\": \"eu\", \"type\": \"default\"}"
    "  ],"
    "  \"_postman_variable_scope\": \"environment\""
    "}";

// Holds no entry of type "secret", so its dialog must come without the emptySecrets box.
constexpr auto kPlainEnvironment =
    "{"
    "  \"name\": \"Local\","
    "  \"values\": ["
    "    {\"key\": \"host\", \"value\": \"http://localhost\", \"type\": \"default\"},"
    "    {\"key\": \"region\", \"value\": \"us\", \"type\": \"default\"}"
    "  ],"
    "  \"_postman_variable_scope\": \"environment\""
    "}";

// A notice without its id, copied by value, so that tests can compare what the user would read and
// keep it after the notice is gone.
struct NoticeSeen {
    QString message;
    NoticeKind kind;
};

QList<NoticeSeen> notices() {
    QList<NoticeSeen> seen;
    for (const Notice& notice : NoticeCenter::instance().notices())
        seen.append({notice.message, notice.kind});
    return seen;
}

void clearNotices() {
    // A copy is walked, so the loop does not depend on what dismiss() does to the centre's own
    // list.
    const QList<Notice> live = NoticeCenter::instance().notices();
    for (const Notice& notice : live)
        NoticeCenter::instance().dismiss(notice.id);
}

// Gives an empty string when the file can't be opened, so a missing fixture looks like an empty
// document unless the caller checks for it.
QString fixture(const char* name) {
    QFile file(QFINDTESTDATA(QStringLiteral("services/fixtures/") + QString::fromUtf8(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The import writes on a worker: its notice comes once the records are stored.
bool awaitImportNotice() {
    // Errors do not end the wait: in a run that rejects some files, it goes on until one is
    // imported. A success or warning left from an earlier import would satisfy it at once, so it
    // serves for the first import after clearNotices().
    return test::awaitTrue([] {
        const QList<NoticeSeen> seen = notices();
        return std::any_of(seen.cbegin(), seen.cend(), [](const NoticeSeen& notice) {
            return notice.kind == NoticeKind::success || notice.kind == NoticeKind::warning;
        });
    });
}

// The expected text goes through t() as well, so the comparison does not depend on the wording of
// the translation.
QString requestsDone(int n) {
    return t("im.done", {{QStringLiteral("n"), QString::number(n)}});
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so no row sees
// the collections another one created.
class TestImportFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<test::Workspace> m_workspace;
    // Parent of the dialogs under test. The navigator ties it to the state that m_workspace owns,
    // so the window has to be destroyed before the workspace; cleanup() and the declaration order
    // both keep to that.
    std::unique_ptr<QWidget> m_window;

    AppState& state() { return *m_workspace->state; }

    QString writeFile(const QString& name, const QString& text) {
        const QString path = m_workspace->home.path() + u'/' + name;
        QFile file(path);
        // QVERIFY contains a bare return and can't be used in a function that returns a value, so
        // a failed open aborts the whole program. Truncate lets a test write the same name twice.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(text.toUtf8());
        return path;
    }

    // A request exported from the workspace, as plain text or encrypted with `password`.
    QString exportedRequest(const QString& name, const std::optional<QString>& password = std::nullopt) {
        // The exported request stays in the first collection of the workspace. Tests that compare
        // request counts must therefore take their starting count after calling this.
        const QString collection = state().collections().constFirst().id;
        state().createRequest(collection, std::nullopt);
        // createRequest leaves the new request in the active tab, and this shared pointer is the
        // stored object itself, so name and URL are set on it before saveTab.
        SavedRequestPtr request = state().activeTab()->request();
        request->name = name;
        request->url = QStringLiteral("https://api.test/") + name;
        state().saveTab(state().activeTab());
        const ordered_json document = ExportService::build(state(), ExportKind::request, request->id, false);
        QFuture<QString> text = ExportService::render(document, password);
        // result() would block without a time limit if the render never ended; awaiting it first
        // turns that into a clear abort.
        if (!test::awaitFuture(text))
            qFatal("render did not finish");
        state().closeTab(state().activeTab());
        // The ending follows the content: "secret-call" with a password becomes
        // secret-call.orvella, while "orders" without one becomes orders.json.
        return writeFile(name + (password ? QStringLiteral(".orvella") : QStringLiteral(".json")),
                         text.result());
    }

    // Gives null when nothing opens within five seconds. The outcome of the wait can be ignored
    // because the second lookup answers the same question.
    OverlayDialog* waitForDialog() {
        test::awaitTrue([this] { return openDialog() != nullptr; }, std::chrono::seconds(5));
        return openDialog();
    }

    // findChildren also returns hidden dialogs, so visibility decides which one counts as open. If
    // several were visible, the first one found would win.
    OverlayDialog* openDialog() const {
        for (OverlayDialog* dialog : m_window->findChildren<OverlayDialog*>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }

    // Buttons are found by object name, so the caller must pass a non-null dialog that has a
    // button of that name.
    static void press(OverlayDialog* dialog, const char* button) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    }

    // Chooses a destination in the open destination dialog ("" = a new collection) and imports.
    void importInto(const QString& target) {
        // A failing QVERIFY returns from this helper only. The calling test carries on with the
        // failure already recorded.
        OverlayDialog* dialog = waitForDialog();
        QVERIFY(dialog);
        auto* choice = dialog->findChild<QComboBox*>(QStringLiteral("destinationChoice"));
        QVERIFY(choice);
        // Items carry the collection id as data, and the new-collection item carries an empty
        // string, which QString() matches. A target that is not on offer gives -1.
        const int index = choice->findData(target);
        QVERIFY(index >= 0);
        choice->setCurrentIndex(index);
        // setCurrentIndex does not emit activated(), which Qt reserves for a choice made by the
        // user, so the signal is sent by hand for code that listens to it.
        emit choice->activated(index);
        press(dialog, "actionButton");
    }

    // Counts for the first collection of that name. The -1 keeps a missing collection apart from
    // an empty one, so a failed comparison tells which it was.
    int requestsIn(const QString& collectionName) const {
        for (const Collection& collection : m_workspace->state->collections())
            if (collection.name == collectionName)
                return static_cast<int>(std::count_if(
                    m_workspace->state->requests().begin(), m_workspace->state->requests().end(),
                    [&](const SavedRequestPtr& r) { return r->collectionId == collection.id; }));
        return -1;
    }

private slots:
    void init() {
        m_workspace = std::make_unique<test::Workspace>();
        state().init();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The import calls receive no window. Mounting the navigator here is what links their
        // dialogs to m_window, where openDialog() searches, so it has to come before any import.
        appNavigatorKey().mount(m_window.get(), &state());
        clearNotices();
    }

    void cleanup() {
        // The chooser is global: without the reset, the lambda of one test would answer the file
        // dialog of the next.
        setOpenFileChooser({});
        m_window.reset();
        m_workspace.reset();
        clearNotices();
    }

    void pickedNativeRequestGoesToChosenCollection() {
        const QString path = exportedRequest(QStringLiteral("orders"));
        state().createCollection(QStringLiteral("Target"));
        // The new collection is expected at the end of the list. The source request lives in the
        // first one, so "Target" starts empty and a count of 1 can only be the import.
        const QString target = state().collections().constLast().id;
        // Stands in for the system file dialog. It hands out the path only if the request carries
        // the expected label and offers yml; otherwise it answers as a cancelled dialog would,
        // nothing is imported and the wait below fails. The path is captured by value because the
        // function stays installed until cleanup().
        setOpenFileChooser([path](QWidget*, const OpenFileRequest& request) -> std::optional<QString> {
            if (request.typeLabel != QStringLiteral("Orvella") ||
                !request.extensions.contains(QStringLiteral("yml")))
                return std::nullopt;
            return path;
        });

        pickAndImport(state());
        importInto(target);
        QVERIFY(awaitImportNotice());

        QCOMPARE(requestsIn(QStringLiteral("Target")), 1);
        const auto imported =
            std::find_if(state().requests().begin(), state().requests().end(),
                         [&](const SavedRequestPtr& r) { return r->collectionId == target; });
        QCOMPARE((*imported)->url, QStringLiteral("https://api.test/orders"));
        QCOMPARE(notices().size(), 1);
        QCOMPARE(notices().first().message, requestsDone(1));
        QCOMPARE(notices().first().kind, NoticeKind::success);
    }

    void encryptedFileAsksPasswordUntilRightThenDestination() {
        const QString path = exportedRequest(QStringLiteral("secret-call"), QStringLiteral("correct horse"));
        const qsizetype collectionsBefore = state().collections().size();

        // An encrypted file has to be unlocked before its type is known, so the password dialog
        // comes first and the destination dialog after it.
        importDroppedFiles(state(), {path});
        OverlayDialog* dialog = waitForDialog();
        QVERIFY(dialog);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("passwordField"));
        QVERIFY(field);
        QCOMPARE(field->echoMode(), QLineEdit::Password);

        // Pressing outside does not dismiss it.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(dialog->isVisible());

        field->setText(QStringLiteral("wrong horse"));
        QTest::keyClick(field, Qt::Key_Return);
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("dialogError"));
        // The label exists from the start and only becomes visible after a refused password, so
        // its visibility is polled instead of its presence.
        QVERIFY(test::awaitTrue([&] { return error->isVisible(); }));
        QCOMPARE(error->text(), t("im.wrong_password"));
        // After a refusal the dialog stays usable: the field is enabled and keeps what was typed,
        // so a slip can be corrected without typing it all again.
        QVERIFY(field->isEnabled());
        QCOMPARE(field->text(), QStringLiteral("wrong horse"));
        QVERIFY(dialog->isVisible());

        // The first attempt was sent with Return and this one goes through the button, so both
        // ways of submitting are covered.
        field->setText(QStringLiteral("correct horse"));
        press(dialog, "actionButton");
        // A request asks for its destination once unlocked.
        QVERIFY(test::awaitTrue([&] {
            // For a while the password dialog may still be the visible one, or none may be.
            // Waiting for the destination box keeps importInto() from picking up the wrong dialog.
            OverlayDialog* next = openDialog();
            return next && next->findChild<QComboBox*>(QStringLiteral("destinationChoice"));
        }));
        importInto(QString());
        QVERIFY(awaitImportNotice());

        // The empty target asked for a new collection, hence exactly one more than before.
        QCOMPARE(state().collections().size(), collectionsBefore + 1);
        QCOMPARE(notices().size(), 1);
        QCOMPARE(notices().first().message, requestsDone(1));
    }

    // Each row names a fixture, the name it gets on disk and the message key expected for it.
    // "petstore.YAML" also shows that the ending is matched without regard to case.
    void convertedDocumentsReportSkippedItems_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("key");
        QTest::newRow("postman collection") << "postman_collection.json"
                                            << "export.postman_collection.json"
                                            << "im.done_skipped";
        QTest::newRow("openapi yaml") << "openapi3.yaml"
                                      << "petstore.YAML"
                                      << "im.done_partial";
        QTest::newRow("swagger json") << "swagger2.json"
                                      << "legacy.json"
                                      << "im.done_partial";
    }

    void convertedDocumentsReportSkippedItems() {
        QFETCH(QString, file);
        QFETCH(QString, fileName);
        QFETCH(QString, key);
        const QString text = fixture(file.toUtf8().constData());
        QVERIFY(!text.isEmpty());
        const qsizetype collectionsBefore = state().collections().size();
        const qsizetype requestsBefore = state().requests().size();

        importDroppedFiles(state(), {writeFile(fileName, text)});

        // A collection needs no destination: it becomes a new collection at once.
        QVERIFY(!openDialog());
        QVERIFY(awaitImportNotice());
        QCOMPARE(state().collections().size(), collectionsBefore + 1);
        // The number of requests is measured rather than written down, so fixtures may gain
        // requests without breaking the test. The "s" value is fixed at 1, so each fixture must
        // keep exactly one skipped item.
        const qsizetype added = state().requests().size() - requestsBefore;
        QVERIFY(added > 0);
        QCOMPARE(notices().size(), 1);
        QCOMPARE(notices().first().kind, NoticeKind::warning);
        QCOMPARE(notices().first().message,
                 t(key.toUtf8().constData(), {{QStringLiteral("n"), QString::number(added)},
                                              {QStringLiteral("s"), QStringLiteral("1")}}));
    }

    void unreadableFilesSkipThemselvesAndOtherEndingsAreIgnored() {
        const QString collection = fixture("postman_collection.json");
        // The order matters twice: entries 2 and 3 are altered by index below, and the notices are
        // expected in the order the files are handled.
        const QStringList paths = {
            writeFile(QStringLiteral("notes.txt"), collection),
            writeFile(QStringLiteral("broken.JSON"), QStringLiteral("{\"format\": \"orvella-export\", ")),
            writeFile(QStringLiteral("latin1.json"), QString()),
            writeFile(QStringLiteral("huge.json"), collection), // valid, but beyond the size limit
            m_workspace->home.path() + QStringLiteral("/missing.json"),
            writeFile(QStringLiteral("good.JSON"), collection),
        };
        {
            // writeFile() always encodes as UTF-8, so the raw byte has to be written separately.
            // 0xE9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence, which the closing
            // quote breaks off.
            QFile latin1(paths[2]);
            QVERIFY(latin1.open(QIODevice::WriteOnly));
            latin1.write("{\"name\": \"caf\xe9\"}");
            // Sparse: the size is checked before anything is read.
            QVERIFY(QFile::resize(paths[3], ExportService::maxFileBytes + 50 * 1024 * 1024));
        }
        const qsizetype collectionsBefore = state().collections().size();

        importDroppedFiles(state(), paths);
        QVERIFY(awaitImportNotice());

        // Only the last file is imported; the .txt file is passed over without a word.
        QCOMPARE(state().collections().size(), collectionsBefore + 1);
        // Step by step: broken.JSON and latin1.json raise the invalid notice, huge.json adds the
        // size error behind it, missing.json raises the invalid one again and so moves it last,
        // and good.JSON adds its warning.
        const QList<NoticeSeen> seen = notices();
        // Equal notices replace each other and move to the end: too large, invalid (the missing file),
        // imported.
        QCOMPARE(seen.size(), 3);
        // The file was resized to the limit plus 50 * 1024 * 1024 bytes, so 512 + 50 gives the
        // 562.0 MB shown.
        QCOMPARE(seen[0].message,
                 QStringLiteral("The file is too large to import: 562.0 MB, the limit is 512.0 MB."));
        QCOMPARE(seen[0].kind, NoticeKind::error);
        QCOMPARE(seen[1].message, t("im.invalid_file"));
        QCOMPARE(seen[1].kind, NoticeKind::error);
        // A warning rather than a success, because the Postman fixture contains an item that is
        // skipped, as in convertedDocumentsReportSkippedItems().
        QCOMPARE(seen[2].kind, NoticeKind::warning);
    }

    // Well beyond the old 64 MiB limit.
    void hundredMegabyteExportImports() {
        const QByteArray body(100 * 1000 * 1000, 'a');
        const QString path = m_workspace->home.path() + QStringLiteral("/big.json");
        {
            // The inner scope closes the file, which flushes it before its size is read and the
            // import opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The document is written around the body in three parts. The body is nothing but the
            // letter a, so it needs no JSON escaping.
            file.write(R"({"format": "orvella-export", "version": 1, "type": "collection", "collection": )"
                       R"({"name": "Big", "requests": [{"name": "big", "body_type": "raw", "raw_body": ")");
            file.write(body);
            file.write(R"("}]}})");
        }
        QVERIFY(QFileInfo(path).size() > 100 * 1000 * 1000);

        importDroppedFiles(state(), {path});
        QVERIFY(awaitImportNotice());

        QCOMPARE(notices().size(), 1);
        QCOMPARE(notices().first().message, requestsDone(1));
        QCOMPARE(requestsIn(QStringLiteral("Big")), 1);
        const auto big =
            std::find_if(state().requests().begin(), state().requests().end(),
                         [](const SavedRequestPtr& r) { return r->name == QStringLiteral("big"); });
        QVERIFY(big != state().requests().end());
        // The left side counts UTF-16 units and the right side bytes. They agree because the body
        // is plain ASCII.
        QCOMPARE((*big)->rawBody.size(), body.size());
    }

    void cancellingADialogEndsTheRun() {
        const QStringList paths = {exportedRequest(QStringLiteral("first")),
                                   exportedRequest(QStringLiteral("second")),
                                   exportedRequest(QStringLiteral("third"))};
        // Taken after the three exports, which add requests of their own.
        const qsizetype requestsBefore = state().requests().size();

        importDroppedFiles(state(), paths);
        importInto(QString());
        QVERIFY(awaitImportNotice());
        QCOMPARE(state().requests().size(), requestsBefore + 1);
        OverlayDialog* second = waitForDialog();
        QVERIFY(second);
        // Cancelling the second dialog must also drop the third file, not just skip the second
        // one.
        second->cancel();
        // That no dialog opens can't be waited for, so a third one is given 50 ms in which it
        // could wrongly appear.
        QTest::qWait(50);

        QVERIFY(!openDialog());
        QCOMPARE(state().requests().size(), requestsBefore + 1);
        // The one notice belongs to the first import; cancelling adds none.
        QCOMPARE(notices().size(), 1);
    }

    void destinationPreselection_data() {
        // Only zero or non-zero matters in "collections": zero uses the unloaded state, anything
        // else adds "Second" to the loaded one. The other two columns are indexes into the list of
        // collections.
        QTest::addColumn<int>("collections");
        QTest::addColumn<int>("openInCollection"); // -1: no open tab
        QTest::addColumn<int>("expected");         // -1: a new collection
        QTest::newRow("no collections") << 0 << -1 << -1;
        QTest::newRow("no tab: first collection") << 2 << -1 << 0;
        QTest::newRow("active request's collection") << 2 << 1 << 1;
    }

    void destinationPreselection() {
        QFETCH(int, collections);
        QFETCH(int, openInCollection);
        QFETCH(int, expected);
        // A state that never loaded has no collections at all.
        std::unique_ptr<AppState> empty = m_workspace->makeState();
        AppState& subject = collections == 0 ? *empty : state();
        if (collections > 0)
            state().createCollection(QStringLiteral("Second"));
        if (openInCollection >= 0)
            state().createRequest(state().collections()[openInCollection].id, std::nullopt);

        // Stays empty if the callback never runs, and also if it delivers no target, so the check
        // below covers both. The callback writes to this local, so the dialog must be answered
        // before the test returns.
        std::optional<QString> chosen;
        askImportDestination(m_window.get(), subject,
                             [&](std::optional<QString> target) { chosen = target; });
        OverlayDialog* dialog = waitForDialog();
        auto* choice = dialog->findChild<QComboBox*>(QStringLiteral("destinationChoice"));
        QCOMPARE(choice->itemText(choice->count() - 1), t("sb.new_collection"));
        press(dialog, "actionButton");

        QVERIFY(chosen);
        // A new collection is reported as an empty id, not as a missing value.
        QCOMPARE(*chosen, expected < 0 ? QString() : subject.collections()[expected].id);
    }

    void variablesAskScopeAndReportUpdates() {
        const QString plain = writeFile(QStringLiteral("local.json"), QString::fromUtf8(kPlainEnvironment));
        const QString secret =
            writeFile(QStringLiteral("staging.json"), QString::fromUtf8(kSecretEnvironment));
        const QString collection = state().collections().constFirst().id;

        importDroppedFiles(state(), {plain});
        OverlayDialog* dialog = waitForDialog();
        QVERIFY(dialog);
        QVERIFY(!dialog->findChild<QCheckBox*>(QStringLiteral("emptySecrets")));
        auto* scope = dialog->findChild<QComboBox*>(QStringLiteral("scopeChoice"));
        QCOMPARE(scope->itemText(0), t("im.vars_global"));
        scope->setCurrentIndex(scope->findData(collection));
        press(dialog, "actionButton");
        // Read straight after the click, without awaitImportNotice(): unlike requests, variables
        // are stored before the button press returns.
        QCOMPARE(state().collectionVariables(collection).size(), 2);
        QCOMPARE(notices().last().message, t("im.done_vars", {{QStringLiteral("n"), QStringLiteral("2")}}));

        // Two names exist already in that scope; the secret one is emptied on request.
        importDroppedFiles(state(), {secret});
        dialog = waitForDialog();
        QVERIFY(dialog);
        auto* empty = dialog->findChild<QCheckBox*>(QStringLiteral("emptySecrets"));
        QVERIFY(empty);
        // The click lands 4 pixels from the right edge, away from the box itself, so the whole
        // width of the control has to toggle it.
        QTest::mouseClick(empty, Qt::LeftButton, {}, QPoint(empty->width() - 4, empty->height() / 2));
        QVERIFY(empty->isChecked());
        scope = dialog->findChild<QComboBox*>(QStringLiteral("scopeChoice"));
        scope->setCurrentIndex(scope->findData(collection));
        press(dialog, "actionButton");

        // All three variables count in "n"; "u" counts host and region, which the first import had
        // already put in this collection. Only pin is new.
        QCOMPARE(notices().last().message,
                 t("im.done_vars_updated",
                   {{QStringLiteral("n"), QStringLiteral("3")}, {QStringLiteral("u"), QStringLiteral("2")}}));
        const QList<Variable> variables = state().collectionVariables(collection);
        const auto pin = std::find_if(variables.begin(), variables.end(),
                                      [](const Variable& v) { return v.name == QStringLiteral("pin"); });
        QVERIFY(pin != variables.end());
        // The name is kept while the value 1234 is not, which is the effect of the ticked box.
        QCOMPARE(pin->value, QString());
        QVERIFY(state().globalVariables().isEmpty());
    }

    void variablesDocumentWithoutVariablesIsInvalid() {
        // Well-formed JSON of a recognised kind, but with an empty list of values. The error is
        // raised before importDroppedFiles() returns, and awaitImportNotice() would ignore it
        // anyway, so the result is checked directly.
        const QString path =
            writeFile(QStringLiteral("none.json"),
                      QStringLiteral(
                          "{\"name\": \"E\", \"values\": [], \"_postman_variable_scope\": \"environment\"}"));
        importDroppedFiles(state(), {path});
        QVERIFY(!openDialog());
        QCOMPARE(notices().size(), 1);
        QCOMPARE(notices().first().message, t("im.invalid_file"));
    }

    void dropOverAControlImportsTheFiles() {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* field = new QLineEdit(page);
        column->addWidget(field);
        // The zone wraps the page, and the drag events below are sent to the field inside it. The
        // test passes only if the zone sees them before the control does.
        auto* zone = new ImportDropZone(state(), page, m_window.get());
        zone->setGeometry(m_window->rect());
        zone->show();
        auto* overlay = zone->findChild<QWidget*>(QStringLiteral("importDropOverlay"));
        QVERIFY(overlay && !overlay->isVisible());

        const QString path = writeFile(QStringLiteral("dropped.json"), fixture("postman_collection.json"));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        // The same drag carries text too, which a line edit would normally insert. The field being
        // empty after the drop shows that the zone kept the event from it.
        mime.setText(path);
        const QPoint at = field->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(zone->isDragging());
        QVERIFY(overlay->isVisible());

        const qsizetype collectionsBefore = state().collections().size();
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &drop);
        QVERIFY(!zone->isDragging());
        QVERIFY(!overlay->isVisible());
        QVERIFY(field->text().isEmpty());
        // The drop only starts the import, so the new collection is waited for.
        QVERIFY(test::awaitTrue([&] { return state().collections().size() == collectionsBefore + 1; }));

        // Text drags still reach the control.
        QMimeData text;
        text.setText(QStringLiteral("plain"));
        QDragEnterEvent textEnter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &textEnter);
        QVERIFY(!zone->isDragging());
    }
};

QTEST_MAIN(TestImportFlow)
#include "tst_import_flow.moc"
