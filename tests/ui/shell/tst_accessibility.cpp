/*
 * Verifies that the application can be used from the keyboard and read by a screen reader. The
 * keyboard tests send keys to whichever widget has the focus and then check the focus, the tree's
 * current row and the open tabs. The screen reader tests walk the accessibility interfaces of the
 * page and of ten dialogs and list controls without a name. Both kinds run on a main window with a
 * small known collection, and that window must be active, because otherwise no widget in it has
 * the focus.
 */
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include "services/interchange/export_service.h"
#include "support/account_machine.h"
#include "ui/account/account_controllers.h"
#include "ui/account/auth_dialog.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/interchange/curl_import_dialog.h"
#include "ui/interchange/export_dialog.h"
#include "ui/panels/variable_dialog.h"
#include "ui/request/auth_editor.h"
#include "ui/request/request_editor_tabs.h"
#include "ui/settings/about_dialog.h"
#include "ui/settings/settings_dialog.h"
#include "ui/shell/orvella_app.h"
#include "ui/sidebar/sidebar_tree_view.h"
#include "ui/sidebar/style_dialog.h"
#include "ui/tabs/open_tabs.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The main window with a collection "Shop" holding the folder "Orders" with the request "List
// orders", and the request "Ping" open in a tab.
struct Page : test::AccountMachine {
    std::unique_ptr<OrvellaApp> app;

    // Builds the data before the window. last() after each create call picks up the id of the item
    // just added, so these calls must keep their order. "Ping" is added last and is the active
    // request that the tests start from.
    Page() {
        state->createCollection(s("Shop"));
        const QString shopId = state->collections().last().id;
        state->createFolder(shopId, std::nullopt, s("Orders"));
        const QString ordersId = state->folders().last().id;
        state->addRequest(SavedRequest::blank(shopId, ordersId, s("List orders")));
        state->addRequest(SavedRequest::blank(shopId, std::nullopt, s("Ping")));
        app = std::make_unique<OrvellaApp>(*state, nullptr, AccountControllers{auth.get(), sync.get()});
        app->resize(1500, 900);
        app->show();
        app->activateWindow();
        // Keyboard focus exists only in the active window, so the tests can't go on without it. A
        // constructor has no way to end the test that calls it, so the whole run is aborted.
        if (!QTest::qWaitForWindowActive(app.get()))
            qFatal("window not active");
    }
    template <typename T = QWidget> T* find(const char* name) const {
        return app->findChild<T*>(QString::fromLatin1(name));
    }
    SidebarTreeView* tree() const { return find<SidebarTreeView>("collectionsTree"); }
    QString activeName() const {
        return state->activeTab() ? state->activeTab()->request()->name : QString();
    }
    // "Ping" lies inside "Shop" and is still found among the top-level indexes: the model is a
    // flat list of rows. Gives an invalid index when no row has the name, and the first match when
    // several do.
    QModelIndex rowNamed(const QString& name) const {
        SidebarTreeModel* model = tree()->treeModel();
        for (int i = 0; i < model->rowCount(); ++i)
            if (model->rowOf(model->index(i))->name == name)
                return model->index(i);
        return {};
    }
    // Empty when the tree has no current row.
    QString currentRowName() const {
        const SidebarRow* row = tree()->treeModel()->rowOf(tree()->currentIndex());
        return row ? row->name : QString();
    }
};

// The focused widget's name, or the name of the nearest parent that has one.
QString focusName() {
    // The focus can rest on an unnamed inner part of a control, so the search climbs until it
    // reaches a name the tests can compare.
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (!w->objectName().isEmpty())
            return w->objectName();
    return {};
}

// What a user acts on or types into; each needs a name a screen reader can say.
bool isControl(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::List:
    case QAccessible::ListItem:
    case QAccessible::Tree:
    case QAccessible::TreeItem:
    case QAccessible::PageTab:
    case QAccessible::PageTabList:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
        return true;
    // Roles not listed above, such as plain text and containers, are left out of the check. A
    // control with a new role goes unchecked until the role is added here.
    default:
        return false;
    }
}

// The visible controls under `root` without an accessible name, with the items of lists and tab
// bars; each with its class and object name. `checked` counts the controls looked at.
QStringList unnamedControls(QWidget* root, int& checked) {
    QStringList missing;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    const auto check = [&](QAccessibleInterface* control, const QWidget* widget) {
        if (!control || !isControl(control->role()))
            return;
        // Never reset here, so the caller must start it at 0 and can add up several calls.
        ++checked;
        // A name made only of spaces counts as missing. The report ends with the role in
        // hexadecimal: an unnamed push button called "send" would end in "#send/2b".
        if (control->text(QAccessible::Name).trimmed().isEmpty())
            missing.append(QString::fromLatin1(widget->metaObject()->className()) + u'#' +
                           widget->objectName() + u'/' + QString::number(control->role(), 16));
    };
    for (QWidget* widget : widgets) {
        // Also skips widgets whose parent is hidden, such as those on tab pages not showing.
        if (!widget->isVisible())
            continue;
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
        if (!control)
            continue;
        check(control, widget);
        // List entries and single tabs have no widget of their own, so findChildren() can't return
        // them; they are reached as accessible children. Children that are widgets are skipped
        // because the outer loop visits them already, and they would be counted twice. Only direct
        // children are looked at.
        for (int i = 0; i < control->childCount(); ++i) {
            QAccessibleInterface* item = control->child(i);
            if (item && !qobject_cast<QWidget*>(item->object()))
                check(item, widget);
        }
    }
    return missing;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }

    void tabWalksThePageInReadingOrder() {
        Page page;
        // The walk needs a known first stop, because coming back to its name is what ends the
        // loop.
        page.find("languageSelector")->setFocus(Qt::TabFocusReason);
        QStringList walk{focusName()};
        // The limit of 200 ends the test even if the focus gets stuck and never returns to the
        // start.
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (focusName() == walk.first())
                break;
            walk.append(focusName());
        }
        // The top bar, the sidebar from its header down, the centre from the tabs down, the right panel.
        const QStringList landmarks{
            s("languageSelector"), s("toggleLeft"),   s("toggleResponse"), s("toggleRight"),
            s("settingsButton"),   s("aboutButton"),  s("accountButton"),  s("collapseAll"),
            s("expandAll"),        s("importButton"), s("newCollection"),  s("collectionsTree"),
            s("sidebarSearch"),    s("openTab"),      s("closeTab"),       s("requestName"),
            s("method"),           s("url"),          s("send"),           s("save"),
            s("rightPanelTabs"),   s("copyCurl")};
        // Only the relative order counts, so other stops may lie between two landmarks. The first
        // landmark is at 0, which is above -1. A landmark that is absent gives -1 and fails the
        // same check as one out of order.
        qsizetype last = -1;
        for (const QString& landmark : landmarks) {
            const qsizetype at = walk.indexOf(landmark);
            QVERIFY2(at > last, qPrintable(landmark + s(" out of order in: ") + walk.join(u' ')));
            last = at;
        }

        // One stop for the open tabs however many there are: the active tab, then its close button.
        QCOMPARE(walk.count(s("openTab")), 1);
        // A close button for each tab in the tab order would give a higher count.
        QCOMPARE(walk.count(s("closeTab")), 1);

        // Shift+Tab walks back the same way.
        page.tree()->setFocus(Qt::TabFocusReason);
        // "newCollection" comes just before "collectionsTree" in the list above, so one step back
        // from the tree must land on it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(focusName(), s("newCollection"));
    }

    // Ctrl+W closes the tab that has the keyboard focus, else the active one.
    void ctrlWClosesTheFocusedTab() {
        Page page;
        page.state->addRequest(
            SavedRequest::blank(page.state->collections().last().id, std::nullopt, s("Other")));
        const QList<RequestTabPtr> tabs = page.state->tabs();
        QVERIFY(tabs.size() >= 2);
        const RequestTabPtr active = page.state->activeTab();
        // Picks a tab that is not the active one, so that closing the focused tab and closing the
        // active tab have different results.
        const RequestTabPtr other = tabs.first() == active ? tabs.last() : tabs.first();
        // Lets the tab bar catch up with the added request before it is asked for the view of a
        // tab.
        QApplication::processEvents();
        auto* bar = page.find<OpenTabsBar>("openTabsBar");
        // Focusing a tab must not activate it: the check below expects the active tab to be the
        // same as before.
        bar->viewOf(other)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        QApplication::processEvents();
        QVERIFY(!page.state->tabs().contains(other));
        QCOMPARE(page.state->activeTab(), active);
        // Back in the request, Ctrl+W closes the active tab.
        page.find("url")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        QApplication::processEvents();
        QVERIFY(!page.state->tabs().contains(active));
    }

    void rightPanelTabsFollowTheArrowKeys() {
        Page page;
        auto* tabs = page.find<QTabBar>("rightPanelTabs");
        tabs->setFocus(Qt::TabFocusReason);
        // Two steps to the right end at index 2, so the bar starts at index 0. The panel's content
        // has to follow at once, with the variables at index 2 and the code at index 1.
        QTest::keyClick(tabs, Qt::Key_Right);
        QTest::keyClick(tabs, Qt::Key_Right);
        QCOMPARE(tabs->currentIndex(), 2);
        QVERIFY(page.find("variablesView")->isVisible());
        QTest::keyClick(tabs, Qt::Key_Left);
        QCOMPARE(tabs->currentIndex(), 1);
        QVERIFY(page.find("codeView")->isVisible());
    }

    void treeKeys_data() {
        QTest::addColumn<bool>("collapsed");   // every node closed first
        QTest::addColumn<QString>("search");   // typed in the search field, where the keys start
        QTest::addColumn<QString>("startRow"); // else the keys start in the tree on this row
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("currentRow"); // empty: the focus stays in the search field
        QTest::addColumn<QString>("opened");

        // With all nodes closed, four Rights from "Shop" open it, step to "Orders", open that and
        // step to "List orders". Three Lefts then lead from the request to "Orders", close it and
        // lead to "Shop". Moving the current row opens nothing, so "Ping" stays the active request
        // unless Return is pressed.
        const int right = Qt::Key_Right, left = Qt::Key_Left, down = Qt::Key_Down, enter = Qt::Key_Return;
        // From the search field Down lands on the first request the search lists ("Ping" is open).
        QTest::newRow("search, Down, Return") << false << s("list") << QString() << QList<int>{down, enter}
                                              << s("List orders") << s("List orders");
        // With no row to move to, Down must leave the focus in the field and the active request as
        // it was.
        QTest::newRow("search without results")
            << false << s("zzz") << QString() << QList<int>{down} << QString() << s("Ping");
        // Right opens a closed node, then steps into it; Return opens the request.
        QTest::newRow("Right into the tree")
            << true << QString() << s("Shop") << QList<int>{right, right, right, right, enter}
            << s("List orders") << s("List orders");
        // Left closes an open node and leads from a closed one (or a request) to its parent.
        QTest::newRow("Left closes, then leads up")
            << true << QString() << s("Shop") << QList<int>{right, right, right, right, left, left, left}
            << s("Shop") << s("Ping");
        // "Ping" lies directly in "Shop" and a request has nothing to close, so a single Left
        // reaches the collection.
        QTest::newRow("Left from a request")
            << false << QString() << s("Ping") << QList<int>{left} << s("Shop") << s("Ping");
    }
    void treeKeys() {
        QFETCH(bool, collapsed);
        QFETCH(QString, search);
        QFETCH(QString, startRow);
        QFETCH(QList<int>, keys);
        QFETCH(QString, currentRow);
        QFETCH(QString, opened);
        Page page;
        if (collapsed)
            page.state->collapseAllNodes();
        auto* field = page.find<QLineEdit>("sidebarSearch");
        // An empty start row means that the keys start in the search field. The rows of the table
        // that name a start row leave the search text empty.
        if (startRow.isEmpty()) {
            field->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(field, search);
        } else {
            page.tree()->setFocus(Qt::TabFocusReason);
            page.tree()->setCurrentIndex(page.rowNamed(startRow));
        }
        // The receiver is looked up again for every key because the focus can move on the way:
        // Down goes to the search field, and the Return after it goes to the tree.
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // An empty `currentRow` stands for focus in the search field, so exactly one of the two
        // widgets is expected to have it.
        QCOMPARE(page.tree()->hasFocus(), !currentRow.isEmpty());
        QCOMPARE(field->hasFocus(), currentRow.isEmpty());
        if (!currentRow.isEmpty())
            QCOMPARE(page.currentRowName(), currentRow);
        QCOMPARE(page.activeName(), opened);
        // Both collapsed rows of the table open "Orders" with Right. The one without Left must
        // leave it open, and the one with three Lefts must leave it closed.
        if (collapsed) // Left closed the folder again
            QCOMPARE(page.state->isNodeCollapsed(s("folder-") + page.state->folders().last().id),
                     keys.count(int(Qt::Key_Left)) > 0);
    }

    void menuKeysOpenTheRowMenu_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void menuKeysOpenTheRowMenu() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Page page;
        page.tree()->setFocus(Qt::TabFocusReason);
        page.tree()->setCurrentIndex(page.rowNamed(s("Shop")));
        QTest::keyClick(page.tree(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The menu has to be open without blocking, as the code goes on with it right after the
        // key press.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        // The entries are told apart by the data of their actions, so the check does not depend on
        // the UI language.
        QStringList entries;
        for (QAction* action : menu->actions())
            entries.append(action->data().toString());
        QVERIFY2(entries.contains(s("rename")), qPrintable(entries.join(u' ')));
        // The menu stands at the row, not wherever the pointer is.
        const QRect row = page.tree()->visualRect(page.tree()->currentIndex());
        // visualRect() is relative to the tree's viewport, so the viewport and not the tree does
        // the mapping to the screen.
        const QPoint rowBottom = page.tree()->viewport()->mapToGlobal(row.bottomLeft());
        // bottomLeft() is the last pixel row inside the row, so a menu placed directly under it is
        // already 1 off; 2 is the allowed distance.
        QVERIFY(qAbs(menu->pos().y() - rowBottom.y()) <= 2);
        // Has to be closed before F10 is tried alone, since the last check expects no popup at
        // all.
        menu->close();
        // F10 alone is not the menu key.
        QTest::keyClick(page.tree(), Qt::Key_F10);
        QVERIFY(!QApplication::activePopupWidget());
    }

    void everyVisibleControlOfThePageHasAName() {
        Page page;
        auto* tabs = page.find<QTabBar>("rightPanelTabs");
        // Each right panel tab and each request editor tab shows other controls.
        QTabBar* editorTabs = page.app->findChild<RequestEditorTabs*>()->tabWidget()->tabBar();
        // Adds up over all pairs of tabs, so a control that stays visible is counted once for each
        // pair.
        int checked = 0;
        for (int right = 0; right < tabs->count(); ++right) {
            tabs->setCurrentIndex(right);
            for (int editor = 0; editor < editorTabs->count(); ++editor) {
                editorTabs->setCurrentIndex(editor);
                // Lets the newly selected tab pages settle before their visible controls are
                // collected.
                QApplication::processEvents();
                const QStringList missing = unnamedControls(page.app.get(), checked);
                QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
            }
        }
        // Guards against an empty pass: if the search found few controls or none, the list of
        // missing names would be empty too.
        QVERIFY(checked > 100);
    }

    void everyVisibleControlOfTheDialogsHasAName_data() {
        QTest::addColumn<int>("dialog");
        // The position in this list is the index into the `open` array of the test below, from 0
        // for "settings" to 9 for "sign in". A new dialog needs an entry at the same place in
        // both.
        const char* names[] = {"settings", "about",       "ask text", "confirm delete", "variable",
                               "style",    "cURL import", "export",   "request auth",   "sign in"};
        for (int i = 0; i < int(std::size(names)); ++i)
            QTest::newRow(names[i]) << i;
    }
    void everyVisibleControlOfTheDialogsHasAName() {
        QFETCH(int, dialog);
        Page page;
        QWidget* context = page.find("homePage");
        AppState& state = *page.state;
        const QString collectionId = state.collections().last().id;
        // The openers are stored as functions so that a row shows only its own dialog. The
        // callbacks do nothing, as the dialogs are inspected and never answered. The two
        // showAuthDialog() calls are different overloads: the one with an AuthConfig edits a
        // request's authorization, the one with the account services signs in.
        const std::function<OverlayDialog*()> open[] = {
            [&] { return showSettingsDialog(context, state); },
            [&] { return showAboutAppDialog(context); },
            [&] { return askText(context, s("Title"), s("Name"), {}, [](std::optional<QString>) {}); },
            [&] { return confirmDelete(context, s("Delete it?"), s("Delete"), [](bool) {}); },
            [&] { return editVariable(context, state, collectionId, std::nullopt, std::nullopt); },
            [&] {
                return showNodeStyleDialog(context, {}, true, {}, s("Style"),
                                           [](std::optional<NodeStyleChoice>) {});
            },
            [&] { return showCurlImportDialog(context, state, collectionId); },
            [&] { return showExportDialog(context, state, collectionId, ExportKind::collection, s("Shop")); },
            [&] {
                return showAuthDialog(context, state, false, AuthConfig(AuthType::bearer), s("Auth"),
                                      std::nullopt, [](std::optional<AuthConfig>) {});
            },
            [&] { return showAuthDialog(context, *page.auth, *page.sync); },
        };
        OverlayDialog* shown = open[dialog]();
        QVERIFY(shown);
        QApplication::processEvents();
        int checked = 0;
        const QStringList missing = unnamedControls(shown, checked);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
        // A dialog in which no control was found would otherwise pass with nothing checked.
        QVERIFY(checked > 0);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
