/*
 * Drives the variable editing dialog through its widgets and checks what ends up in the
 * application state. The helper functions find the scope box, the two text fields and the action
 * button by object name, so renaming any of these in the dialog breaks the tests. Each test works
 * on a fresh workspace and a shown window: it opens the dialog directly or through a context menu
 * entry, fills it in, clicks the button, then reads the stored variable back by name. The later
 * tests also cover the text field the value was taken from, which receives a {{name}} placeholder
 * in place of the selection.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "models/ids.h"
#include "state/app_state.h"
#include "support/workspace_fixture.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/panels/variable_dialog.h"
#include "ui/panels/variable_menus.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

// Returns an empty list when the dialog has no scope box at all, which is how the row without a
// request expresses that no choice is offered.
QStringList scopeChoices(const OverlayDialog* dialog) {
    QStringList texts;
    if (auto* scope = dialog->findChild<QComboBox*>(QStringLiteral("scopeChoice")))
        for (int i = 0; i < scope->count(); ++i)
            texts.append(scope->itemText(i));
    return texts;
}

// A missing scope box yields an empty string, matching the empty "current" column of the row that
// expects no choice.
QString currentScope(const OverlayDialog* dialog) {
    auto* scope = dialog->findChild<QComboBox*>(QStringLiteral("scopeChoice"));
    return scope ? scope->currentText() : QString();
}

// Without a value the value field is left alone, so whatever the dialog prefilled is what gets
// saved; tests of prefilling depend on this. The click is delivered synchronously, so callers can
// check the callback and the stored variables right after this returns.
void fillAndSave(OverlayDialog* dialog, const QString& name,
                 const std::optional<QString>& value = std::nullopt) {
    dialog->findChild<QLineEdit*>(QStringLiteral("nameField"))->setText(name);
    if (value)
        dialog->findChild<QLineEdit*>(QStringLiteral("valueField"))->setText(*value);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("actionButton")), Qt::LeftButton);
}

// Needed where the dialog is opened by a menu action or helper whose result is not at hand. It
// searches the window's descendants and returns the first match, so a test should have only one
// dialog open at that moment.
OverlayDialog* openDialog(const QWidget& window) {
    return window.findChild<OverlayDialog*>();
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so no variables
// or widgets carry over from one to the next.
class TestVariableDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<test::Workspace> m_workspace;
    // Parent of the fields and dialogs in the tests, which it deletes along with itself.
    std::unique_ptr<QWidget> m_window;
    QString m_collection;
    // Set only by openRequestInFolder(). The same test object serves all tests, so the value is
    // meaningful only in a test that has called that method.
    QString m_folder;

    // Valid only between init() and cleanup(), while the workspace exists.
    AppState& state() { return *m_workspace->state; }

    // Opens a request that lies in a folder of the default collection (the folder is written
    // straight to the database; creating the request reloads it).
    void openRequestInFolder() {
        Folder folder;
        folder.id = newId();
        folder.collectionId = m_collection;
        folder.name = QStringLiteral("F");
        state().db().saveFolder(folder);
        m_folder = folder.id;
        state().createRequest(m_collection, m_folder);
    }

    // A missing variable ends the whole test program through qFatal() instead of failing one test,
    // which is also why no return is needed after the loop.
    const Variable& variableNamed(const QString& name) {
        for (const Variable& v : state().variables())
            if (v.name == name)
                return v;
        qFatal("no variable named %s", qPrintable(name));
    }

private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }

    void init() {
        m_workspace = std::make_unique<test::Workspace>();
        state().init();
        m_collection = state().collections().first().id;
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 600);
        m_window->show();
        // Waits until the window is really on screen, since startingScope() checks keyboard focus
        // inside it.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() {
        // The window goes first because its child dialogs were given a reference to the state
        // reached through the workspace.
        m_window.reset();
        m_workspace.reset();
    }

    void startingScope_data() {
        QTest::addColumn<bool>("withCollection");
        QTest::addColumn<bool>("requestInFolder");
        QTest::addColumn<QString>("existingScope"); // "", "global", "collection", "folder"
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("current");
        // The choices depend on where the active request lies: Folder is offered only when the
        // request is in a folder. A new variable starts at Collection even then, while an existing
        // one starts at its own scope.
        const QStringList three = {QStringLiteral("Global"), QStringLiteral("Collection"),
                                   QStringLiteral("Folder")};
        const QStringList two = {QStringLiteral("Global"), QStringLiteral("Collection")};
        QTest::newRow("no request: no choice") << false << false << "" << QStringList() << "";
        QTest::newRow("new, collection given") << true << false << "" << two << "Collection";
        QTest::newRow("new, request in folder") << true << true << "" << three << "Collection";
        QTest::newRow("existing global") << true << true << "global" << three << "Global";
        QTest::newRow("existing collection") << true << false << "collection" << two << "Collection";
        QTest::newRow("existing folder") << true << true << "folder" << three << "Folder";
    }
    void startingScope() {
        QFETCH(bool, withCollection);
        QFETCH(bool, requestInFolder);
        QFETCH(QString, existingScope);
        QFETCH(QStringList, choices);
        QFETCH(QString, current);
        if (requestInFolder)
            openRequestInFolder();
        else if (withCollection)
            state().createRequest(m_collection, std::nullopt);
        std::optional<Variable> existing;
        if (!existingScope.isEmpty()) {
            // A global variable has neither id, a collection variable only the collection id, and
            // a folder variable both.
            const std::optional<QString> collection = existingScope == QStringLiteral("global")
                                                          ? std::nullopt
                                                          : std::optional<QString>(m_collection);
            const std::optional<QString> folder =
                existingScope == QStringLiteral("folder") ? std::optional<QString>(m_folder) : std::nullopt;
            state().saveVariable(collection, folder, std::nullopt, QStringLiteral("v"), QStringLiteral("1"));
            existing = variableNamed(QStringLiteral("v"));
        }
        OverlayDialog* dialog = editVariable(
            m_window.get(), state(), withCollection ? std::optional<QString>(m_collection) : std::nullopt,
            existing, std::nullopt);
        QCOMPARE(scopeChoices(dialog), choices);
        QCOMPARE(currentScope(dialog), current);
        QCOMPARE(QApplication::focusWidget(), dialog->findChild<QLineEdit*>(QStringLiteral("nameField")));
        dialog->cancel();
    }

    // The name is trimmed before it is stored and reported, so "  token " becomes "token", while
    // the spaces around the value are kept because they may be significant.
    void newVariableWithoutRequestIsGlobalWithTrimmedNameAndExactValue() {
        std::optional<QString> result;
        OverlayDialog* dialog =
            editVariable(m_window.get(), state(), std::nullopt, std::nullopt, QStringLiteral("proposed"),
                         [&](std::optional<QString> name) { result = name; });
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("valueField"))->text(),
                 QStringLiteral("proposed"));
        fillAndSave(dialog, QStringLiteral("  token "), QStringLiteral("  spaced value "));
        QCOMPARE(result, std::optional<QString>(QStringLiteral("token")));
        const Variable& saved = variableNamed(QStringLiteral("token"));
        QCOMPARE(saved.value, QStringLiteral("  spaced value "));
        QCOMPARE(saved.collectionId, std::nullopt);
        QCOMPARE(saved.folderId, std::nullopt);
    }

    void blankNameSavesNothing() {
        int calls = 0;
        // Starts with a real value so that the later comparison with nullopt proves the callback
        // ran and reported that nothing was saved.
        std::optional<QString> result = QStringLiteral("unset");
        OverlayDialog* dialog = editVariable(m_window.get(), state(), std::nullopt, std::nullopt,
                                             std::nullopt, [&](std::optional<QString> name) {
                                                 ++calls;
                                                 result = name;
                                             });
        fillAndSave(dialog, QStringLiteral("   "), QStringLiteral("x"));
        QCOMPARE(calls, 1);
        QCOMPARE(result, std::nullopt);
        QVERIFY(state().variables().isEmpty());
    }

    void switchingScopeKeepsTheId() {
        state().createRequest(m_collection, std::nullopt);
        state().saveVariable(m_collection, std::nullopt, std::nullopt, QStringLiteral("base"),
                             QStringLiteral("u"));
        // A copy, not a reference, so the id from before the edit stays available for comparison
        // after the save.
        const Variable before = variableNamed(QStringLiteral("base"));
        OverlayDialog* dialog = editVariable(m_window.get(), state(), m_collection, before, std::nullopt);
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("nameField"))->text(), QStringLiteral("base"));
        auto* scope = dialog->findChild<QComboBox*>(QStringLiteral("scopeChoice"));
        scope->setCurrentIndex(scope->findText(QStringLiteral("Global")));
        fillAndSave(dialog, QStringLiteral("base"));
        // One variable with the old id shows that the scope change updated the entry instead of
        // adding a second one.
        QCOMPARE(state().variables().size(), 1);
        const Variable& after = variableNamed(QStringLiteral("base"));
        QCOMPARE(after.id, before.id);
        QCOMPARE(after.collectionId, std::nullopt);
    }

    // The call passes only the collection, so the folder id that is saved has to come from the
    // active request.
    void folderScopeSavesTheActiveRequestsFolder() {
        openRequestInFolder();
        OverlayDialog* dialog =
            editVariable(m_window.get(), state(), m_collection, std::nullopt, std::nullopt);
        auto* scope = dialog->findChild<QComboBox*>(QStringLiteral("scopeChoice"));
        scope->setCurrentIndex(scope->findText(QStringLiteral("Folder")));
        fillAndSave(dialog, QStringLiteral("deep"), QStringLiteral("1"));
        const Variable& saved = variableNamed(QStringLiteral("deep"));
        QCOMPARE(saved.collectionId, std::optional<QString>(m_collection));
        QCOMPARE(saved.folderId, std::optional<QString>(m_folder));
    }

    void setVariableReplacesTheSelection() {
        auto* field = new QLineEdit(QStringLiteral("https://api.example.com/v1/items"), m_window.get());
        field->show();
        field->setSelection(8, static_cast<int>(QStringLiteral("api.example.com").size()));
        QStringList changes;
        std::unique_ptr<QMenu> menu(
            variableContextMenu(field, state(), [&](const QString& text) { changes.append(text); }));
        QAction* entry = menu->findChild<QAction*>(QStringLiteral("set_variable"));
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("Set variable"));
        entry->trigger();
        OverlayDialog* dialog = openDialog(*m_window);
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("valueField"))->text(),
                 QStringLiteral("api.example.com"));
        fillAndSave(dialog, QStringLiteral("host"));
        QCOMPARE(field->text(), QStringLiteral("https://{{host}}/v1/items"));
        QCOMPARE(field->cursorPosition(), 16);
        QVERIFY(!field->hasSelectedText());
        // The callback must run exactly once, with the complete new text and not just the inserted
        // part.
        QCOMPARE(changes, QStringList{field->text()});
        QCOMPARE(variableNamed(QStringLiteral("host")).value, QStringLiteral("api.example.com"));
    }

    void selectionOutsideTheChangedTextLeavesTheField() {
        auto* field = new QLineEdit(QStringLiteral("abcdef"), m_window.get());
        int changes = 0;
        setVariableFromText(m_window.get(), state(), QStringLiteral("ef"), fieldAccess(field),
                            TextSelection{4, 6}, [&](const QString&) { ++changes; });
        field->setText(QStringLiteral("ab")); // shortened while the dialog is open
        fillAndSave(openDialog(*m_window), QStringLiteral("tail"));
        QCOMPARE(field->text(), QStringLiteral("ab"));
        QCOMPARE(changes, 0);
        QCOMPARE(variableNamed(QStringLiteral("tail")).value, QStringLiteral("ef"));
    }

    // A cursor position alone is not a selection. The menu for an editable field then lacks only
    // the variable entry, while the read-only variant, given no text, adds nothing to the menu
    // passed in.
    void noEntryWithoutASelection() {
        auto* field = new QLineEdit(QStringLiteral("text"), m_window.get());
        field->setCursorPosition(2);
        std::unique_ptr<QMenu> menu(variableContextMenu(field, state()));
        QVERIFY(!menu->findChild<QAction*>(QStringLiteral("set_variable")));
        QVERIFY(!menu->actions().isEmpty()); // the usual entries stay

        QMenu readOnly;
        saveVariableContextMenu(&readOnly, m_window.get(), state(), QString());
        QVERIFY(readOnly.actions().isEmpty());
    }

    // No field or change callback is involved here, so the selected text serves only as the
    // prefilled value.
    void readOnlyTextSavesTheVariableOnly() {
        QMenu menu;
        saveVariableContextMenu(&menu, m_window.get(), state(), QStringLiteral("abc123"));
        menu.findChild<QAction*>(QStringLiteral("set_variable"))->trigger();
        OverlayDialog* dialog = openDialog(*m_window);
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("valueField"))->text(),
                 QStringLiteral("abc123"));
        fillAndSave(dialog, QStringLiteral("token"));
        QCOMPARE(variableNamed(QStringLiteral("token")).value, QStringLiteral("abc123"));
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestVariableDialog)
#include "tst_variable_dialog.moc"
