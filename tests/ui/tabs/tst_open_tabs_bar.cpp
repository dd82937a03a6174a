/*
 * Drives the bar of open request tabs with mouse, key, drag and context menu events and checks the
 * tab list, the stored tab order and the widgets against each other. TabsWindow opens one tab per
 * given name and hosts the bar together with the layer in which the unsaved-changes dialogs
 * appear. The bar measures itself while events are processed, so tests call settle before they
 * read geometry or the hidden tabs. An index passed to tab refers to the current order, so a test
 * that still needs a tab after closing or moving others holds on to its pointer first.
 */
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "i18n/i18n.h"
#include "services/platform/settings_service.h"
#include "support/workspace_fixture.h"
#include "ui/dialogs/app_navigator.h"
#include "ui/dialogs/app_notice_layer.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/tabs/open_tabs.h"
#include "ui/theme/theme.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The first three press a button of the dialog; dismiss clicks beside its box.
enum class Choice { save, discard, cancel, dismiss };

// Open tabs of requests with the given names, in a bar at the top of a window whose notice layer is
// the navigator's context.
struct TabsWindow : test::Workspace {
    QWidget window;
    QVBoxLayout* column = nullptr;
    OpenTabsBar* bar = nullptr;

    // Each addRequest opens a tab and the last one ends up active, so a test that wants another
    // active tab has to activate it. Names are passed on unchanged, including blank ones.
    explicit TabsWindow(const QStringList& names, int width = 900) {
        state->init();
        for (const QString& name : names)
            state->addRequest(SavedRequest::blank(state->collections().first().id, std::nullopt, name));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* layer = new AppNoticeLayer(NoticeCenter::instance(), &window);
        layout->addWidget(layer);
        auto* content = new QWidget;
        column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        bar = new OpenTabsBar(*state, content);
        column->addWidget(bar);
        column->addStretch(1);
        layer->setContent(content);
        // Has to happen before a changed tab is closed, because the dialogs are expected inside
        // this window, where dialog searches for them.
        appNavigatorKey().mount(layer, state.get());
        window.resize(width, 300);
        window.show();
        // A QVERIFY would only leave the constructor and let the test go on with an unusable
        // window, so this ends the whole run.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
        settle();
    }

    // A new bar in place of the old one, as a page built anew for another language has.
    void rebuildBar() {
        // Fetched first, because the old bar can no longer be asked once it is deleted.
        QWidget* content = bar->parentWidget();
        delete bar;
        bar = new OpenTabsBar(*state, content);
        // Position 0 puts the bar back above the stretch. The new bar has not been measured yet,
        // so the caller has to settle.
        column->insertWidget(0, bar);
    }

    // Lets the bar measure after its update.
    void settle() {
        // Several passes, because handling one round of layout events or timers can cause work
        // that is done only in the next.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    RequestTabPtr tab(int index) const { return state->tabs().at(index); }
    QStringList order() const {
        QStringList names;
        for (const RequestTabPtr& tab : state->tabs())
            names.append(tab->request()->name);
        return names;
    }
    // Follows the order of the ids in the settings and turns them into names. An id without a
    // matching request is left out, so a stale id shows up as a missing name only if the test
    // expects one.
    QStringList storedOrder() const {
        QStringList names;
        for (const QString& id : settings.openTabs())
            for (const SavedRequestPtr& request : state->requests())
                if (request->id == id)
                    names.append(request->name);
        return names;
    }
    // Reads the database instead of the requests in memory, so an edit that was not saved does not
    // show. An unknown id gives an empty name.
    QString storedName(const QString& id) const {
        for (const SavedRequest& request : state->db().loadRequests())
            if (request.id == id)
                return request.name;
        return {};
    }
    // Hidden dialogs are skipped, because a closed one can remain a child of the window until it
    // is deleted. The result is null when no dialog is showing.
    OverlayDialog* dialog() const {
        const auto dialogs = window.findChildren<OverlayDialog*>();
        for (OverlayDialog* dialog : dialogs)
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }
    // Needs an open dialog. If there is none, the failure is recorded but QVERIFY leaves only this
    // method and the calling test carries on.
    void answer(Choice choice) {
        OverlayDialog* open = dialog();
        QVERIFY(open);
        switch (choice) {
        case Choice::save:
            QTest::mouseClick(open->findChild<QPushButton*>(s("saveButton")), Qt::LeftButton);
            break;
        case Choice::discard:
            QTest::mouseClick(open->findChild<QPushButton*>(s("discardButton")), Qt::LeftButton);
            break;
        case Choice::cancel:
            QTest::mouseClick(open->findChild<QPushButton*>(s("cancelButton")), Qt::LeftButton);
            break;
        case Choice::dismiss:
            // A point close to the corner of the overlay, which fills the area around the box.
            QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(3, 3));
            break;
        }
        // When several tabs are being closed, this also gives the dialog for the next one time to
        // appear before the caller looks for it.
        settle();
    }
    // Whether the view of the tab lies wholly inside the visible part of the strip.
    bool fullyVisible(const RequestTabPtr& tab) const {
        // Works from widget geometry alone and does not ask the bar, so it can serve as an
        // independent check of hiddenTabs.
        QWidget* view = bar->viewOf(tab);
        const QRect area(view->mapTo(bar, QPoint(0, 0)), view->size());
        const int visibleWidth = bar->strip()->width();
        // QRect::right is left plus width minus one. A tab at 600 that is 100 wide has its right
        // at 699 and still counts as visible in a strip of 700.
        return area.left() >= 0 && area.right() < visibleWidth;
    }
};

// Drops the dragged tab onto the view of the target as a drag and drop would.
void dropTabOn(OpenTabsBar* bar, const RequestTabPtr& dragged, const RequestTabPtr& target) {
    QWidget* view = bar->viewOf(target);
    // Lives on the stack until both events have been handled, as they only point to it.
    TabDragData data(dragged);
    const QPoint at = view->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view, &enter);
    // A refused drag enter is not followed by a drop, so a refused move leaves the order as it
    // was.
    if (!enter.isAccepted())
        return;
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view, &drop);
}

// Works only because the bar opens the menu without waiting for a choice: sendEvent returns while
// the popup is still showing. Returns null if the active popup is missing or is not a menu.
QMenu* contextMenuOf(TabsWindow& w, int index) {
    QWidget* view = w.bar->viewOf(w.tab(index));
    QContextMenuEvent event(QContextMenuEvent::Mouse, view->rect().center(),
                            view->mapToGlobal(view->rect().center()));
    QApplication::sendEvent(view, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Finds the action by its object name, not by its visible text, so the tests do not depend on the
// language. An unknown name gives null.
QAction* entry(QMenu* menu, const char* value) {
    return menu->findChild<QAction*>(QString::fromLatin1(value));
}

} // namespace

// Has to stand outside the namespaces and before the table that uses Choice as a column type.
Q_DECLARE_METATYPE(Choice)

class TestOpenTabs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }
    // Runs after every test, even a failed one. A menu left open would otherwise be returned as
    // the active popup in the next test.
    void cleanup() {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    void blankNamesShowAsNewRequest_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << s("") << t("c.new_request");
        QTest::newRow("blanks") << s("   ") << t("c.new_request");
        // A name with visible characters keeps its surrounding blanks; only a name made of nothing
        // else is replaced.
        QTest::newRow("kept untrimmed") << s(" Users ") << s(" Users ");
    }
    void blankNamesShowAsNewRequest() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        TabsWindow w({name});
        QCOMPARE(openTabName(*w.tab(0)->request()), shown);
        QCOMPARE(w.bar->viewOf(w.tab(0))->findChild<QLabel*>(s("tabName"))->text(), shown);
        // The edit makes the tab dirty, so the close button opens the dialog, whose message has to
        // quote the same name as the tab shows.
        w.tab(0)->request()->url = s("http://edited");
        // The request was changed directly, so the state has to be told before the bar can react.
        w.state->markChanged();
        QTest::mouseClick(w.bar->viewOf(w.tab(0))->findChild<QToolButton*>(s("closeTab")), Qt::LeftButton);
        QVERIFY(w.dialog());
        QVERIFY(w.dialog()->findChild<QLabel*>(s("message"))->text().contains(u'"' + shown + u'"'));
    }

    void clicksActivateAndMiddleClickCloses() {
        TabsWindow w({s("A"), s("B"), s("C")});
        // The tab opened last starts out active.
        QCOMPARE(w.state->activeTab(), w.tab(2));
        QVERIFY(w.bar->viewOf(w.tab(2))->isActive());
        QTest::mouseClick(w.bar->viewOf(w.tab(0)), Qt::LeftButton);
        QCOMPARE(w.state->activeTab(), w.tab(0));
        QVERIFY(w.bar->viewOf(w.tab(0))->isActive());
        QVERIFY(!w.bar->viewOf(w.tab(2))->isActive());
        // B is clean and not active, so it closes without a dialog and A stays active.
        QTest::mouseClick(w.bar->viewOf(w.tab(1)), Qt::MiddleButton);
        QCOMPARE(w.order(), (QStringList{s("A"), s("C")}));
        QCOMPARE(w.storedOrder(), (QStringList{s("A"), s("C")}));
        QCOMPARE(w.state->activeTab(), w.tab(0));
    }

    // The column closed says whether the tab is gone after the answer, and stored is the name the
    // database then holds. Both ways of backing out keep the tab and store nothing.
    void closingADirtyTabAsks_data() {
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("save") << Choice::save << true << s("Edited");
        QTest::newRow("don't save") << Choice::discard << true << s("A");
        QTest::newRow("cancel") << Choice::cancel << false << s("A");
        QTest::newRow("click outside") << Choice::dismiss << false << s("A");
    }
    void closingADirtyTabAsks() {
        QFETCH(Choice, choice);
        QFETCH(bool, closed);
        QFETCH(QString, stored);
        TabsWindow w({s("A"), s("B")});
        // Held on to, since after a close index 0 would mean B.
        const RequestTabPtr tab = w.tab(0);
        const QString id = tab->request()->id;
        tab->request()->name = s("Edited");
        w.state->markChanged();
        QTest::mouseClick(w.bar->viewOf(tab)->findChild<QToolButton*>(s("closeTab")), Qt::LeftButton);
        QVERIFY(w.dialog());
        QCOMPARE(w.dialog()->findChild<QLabel*>(s("dialogTitle"))->text(), t("w.unsaved_title"));
        QCOMPARE(w.state->tabs().size(), 2);

        w.answer(choice);
        QVERIFY(!w.dialog());
        QCOMPARE(w.state->tabs().contains(tab), !closed);
        QCOMPARE(w.storedName(id), stored);
        if (!closed) {
            // Backing out has to keep the edit and its dirty mark, not merely the tab.
            QVERIFY(tab->dirty());
            QCOMPARE(tab->request()->name, s("Edited"));
            return;
        }
        // Opening the request again shows what is stored.
        for (const SavedRequestPtr& request : w.state->requests())
            if (request->id == id)
                w.state->openRequest(request);
        // After a discard this is "A" again, so the edit must not have remained in the request
        // that the state keeps in memory.
        QCOMPARE(w.state->activeTab()->request()->name, stored);
        QVERIFY(!w.state->activeTab()->dirty());
    }

    void cleanTabClosesWithoutAsking() {
        TabsWindow w({s("A"), s("B"), s("C")});
        w.state->activateTab(w.tab(1));
        QTest::mouseClick(w.bar->viewOf(w.tab(1))->findChild<QToolButton*>(s("closeTab")), Qt::LeftButton);
        QVERIFY(!w.dialog());
        QCOMPARE(w.order(), (QStringList{s("A"), s("C")}));
        // Index 1 now means C: when the active tab closes, its right neighbour becomes active.
        QCOMPARE(w.state->activeTab(), w.tab(1));
        // Retried while events run, because the view of a closed tab may be deleted later than the
        // tab leaves the list.
        QTRY_VERIFY(w.bar->findChildren<DraggableTab*>().size() == 2);
    }

    // The entries for one side are enabled only if there is a tab on that side, and "others" needs
    // at least a second tab. For index 1 of 3 there is one tab on each side, so all three are
    // enabled.
    void contextMenuEntriesFollowThePosition_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("others");
        QTest::newRow("only tab") << 1 << 0 << false << false << false;
        QTest::newRow("first of three") << 3 << 0 << true << false << true;
        QTest::newRow("middle") << 3 << 1 << true << true << true;
        QTest::newRow("last") << 3 << 2 << false << true << true;
    }
    void contextMenuEntriesFollowThePosition() {
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(bool, right);
        QFETCH(bool, left);
        QFETCH(bool, others);
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(QString::number(i));
        TabsWindow w(names);
        QMenu* menu = contextMenuOf(w, index);
        QVERIFY(menu);
        QVERIFY(entry(menu, "close")->isEnabled());
        QCOMPARE(entry(menu, "right")->isEnabled(), right);
        QCOMPARE(entry(menu, "left")->isEnabled(), left);
        QCOMPARE(entry(menu, "others")->isEnabled(), others);
        QVERIFY(entry(menu, "all")->isEnabled());
        QCOMPARE(entry(menu, "all")->text(), t("tab.close_all"));
        menu->close();
    }

    // Each dirty tab asks in turn; a Cancel keeps it and every tab after it without asking again.
    void closingToTheRightStopsAtCancel() {
        TabsWindow w({s("A"), s("B"), s("C"), s("D")});
        for (int i = 1; i < 4; ++i)
            w.tab(i)->request()->url = s("http://edited");
        w.state->markChanged();
        // Taken before anything closes, because saving B shifts the indices of C and D.
        const RequestTabPtr b = w.tab(1);
        const RequestTabPtr c = w.tab(2);
        const RequestTabPtr d = w.tab(3);

        QMenu* menu = contextMenuOf(w, 0);
        QVERIFY(menu);
        entry(menu, "right")->trigger();
        // Triggering an action from code does not close the menu, and an open popup would be in
        // the way of the clicks on the dialog.
        menu->close();
        w.settle();
        QVERIFY(w.dialog()->findChild<QLabel*>(s("message"))->text().contains(s("\"B\"")));
        w.answer(Choice::save);
        QVERIFY(!w.state->tabs().contains(b));
        // The tab has left the list, but the pointer held here still shows that it was saved and
        // not just dropped.
        QVERIFY(!b->dirty());
        QVERIFY(w.dialog()->findChild<QLabel*>(s("message"))->text().contains(s("\"C\"")));
        w.answer(Choice::cancel);
        QVERIFY(!w.dialog());
        QCOMPARE(w.state->tabs(), (QList<RequestTabPtr>{w.tab(0), c, d}));
        // D was never asked about, so its edit is still unsaved.
        QVERIFY(d->dirty());
    }

    void closingAllClosesCleanTabs() {
        TabsWindow w({s("A"), s("B"), s("C")});
        QMenu* menu = contextMenuOf(w, 1);
        entry(menu, "all")->trigger();
        menu->close();
        // Clean tabs close while the action is being triggered, so no settling is needed before
        // this check.
        QVERIFY(w.state->tabs().isEmpty());
        QVERIFY(!w.state->activeTab());
        QVERIFY(w.settings.openTabs().isEmpty());
    }

    // The dragged tab takes the index of the target. Moving A from 0 to 2 leaves B C and puts A
    // behind them, while moving C from 2 to 0 puts it in front; so a move to the right lands after
    // the target and a move to the left before it.
    void draggingATabOntoAnotherMovesIt_data() {
        QTest::addColumn<int>("dragged");
        QTest::addColumn<int>("target");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("first onto third") << 0 << 2 << QStringList{s("B"), s("C"), s("A")};
        QTest::newRow("third onto first") << 2 << 0 << QStringList{s("C"), s("A"), s("B")};
        QTest::newRow("onto itself") << 1 << 1 << QStringList{s("A"), s("B"), s("C")};
    }
    void draggingATabOntoAnotherMovesIt() {
        QFETCH(int, dragged);
        QFETCH(int, target);
        QFETCH(QStringList, order);
        TabsWindow w({s("A"), s("B"), s("C")});
        dropTabOn(w.bar, w.tab(dragged), w.tab(target));
        w.settle();
        QCOMPARE(w.order(), order);
        QCOMPARE(w.storedOrder(), order);
        // The views follow the new order from left to right.
        for (int i = 1; i < 3; ++i)
            QVERIFY(w.bar->viewOf(w.tab(i - 1))->x() < w.bar->viewOf(w.tab(i))->x());
    }

    void hiddenTabsAreListedInTheOverflowMenu() {
        QStringList names;
        for (int i = 0; i < 12; ++i)
            names.append(s("Request number %1").arg(i));
        TabsWindow w(names, 700);
        // The last tab is active at first and keeps the strip scrolled to the end, so the first is
        // activated to begin from the left.
        w.state->activateTab(w.tab(0));
        w.settle();
        QVERIFY(w.bar->overflowing());
        QVERIFY(w.bar->overflowButton()->isVisible());
        // The overflow button takes its width from the strip, so tabs are never counted as visible
        // behind it.
        QCOMPARE(w.bar->strip()->width(), w.bar->width() - OpenTabsBar::overflowWidth);
        // Evaluated anew on each call, because the set depends on the current scroll position. It
        // keeps the order of the tabs, which the comparison with hiddenTabs also checks.
        const auto expectedHidden = [&w] {
            QList<RequestTabPtr> hidden;
            for (const RequestTabPtr& tab : w.state->tabs())
                if (!w.fullyVisible(tab))
                    hidden.append(tab);
            return hidden;
        };
        QVERIFY(!w.bar->hiddenTabs().isEmpty());
        QVERIFY(!w.bar->hiddenTabs().contains(w.tab(0)));
        QCOMPARE(w.bar->hiddenTabs(), expectedHidden());

        // Scrolling changes the list.
        w.bar->strip()->horizontalScrollBar()->setValue(w.bar->strip()->horizontalScrollBar()->maximum());
        // The bar updates its hidden tabs after the scroll, when events are processed.
        w.settle();
        QVERIFY(w.bar->hiddenTabs().contains(w.tab(0)));
        QVERIFY(!w.bar->hiddenTabs().contains(w.tab(11)));
        QCOMPARE(w.bar->hiddenTabs(), expectedHidden());

        QMenu* menu = w.bar->showHiddenMenu();
        // One scrolling column, however many tabs are hidden.
        QVERIFY(menu->style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, menu));
        const auto labels = menu->findChildren<TabMenuLabel*>();
        QCOMPARE(labels.size(), w.bar->hiddenTabs().size());
        QStringList listed;
        // Goes through the actions, because their order is the order the user sees; the labels
        // found above only give the number.
        for (const QAction* action : menu->actions())
            listed.append(qobject_cast<const QWidgetAction*>(action)
                              ->defaultWidget()
                              ->findChild<QLabel*>(s("tabName"))
                              ->text());
        QStringList hiddenNames;
        for (const RequestTabPtr& tab : w.bar->hiddenTabs())
            hiddenNames.append(tab->request()->name);
        QCOMPARE(listed, hiddenNames);

        // Choosing an entry activates that tab and scrolls it into view.
        const RequestTabPtr chosen = w.bar->hiddenTabs().at(1);
        auto* label = qobject_cast<QWidgetAction*>(menu->actions().at(1))->defaultWidget();
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(60, 16));
        QCOMPARE(w.state->activeTab(), chosen);
        w.settle();
        QVERIFY(w.fullyVisible(chosen));
        QVERIFY(!w.bar->hiddenTabs().contains(chosen));
    }

    // However it became active, the active tab ends wholly inside the strip, clear of the overflow
    // button, and so is not among the hidden tabs.
    void activeTabIsScrolledIntoView_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("at start-up") << s("start");
        QTest::newRow("opened from the tree") << s("open");
        QTest::newRow("after a language change") << s("language");
        QTest::newRow("chosen from the overflow menu") << s("menu");
    }
    // The "start" row takes none of the branches and checks the state right after construction,
    // when the last of the twelve tabs is active.
    void activeTabIsScrolledIntoView() {
        QFETCH(QString, how);
        QStringList names;
        for (int i = 0; i < 12; ++i)
            names.append(s("Request number %1").arg(i));
        TabsWindow w(names, 700);
        if (how == s("open")) {
            // Scrolls to the left end first, so that the strip is not already at the end when the
            // new tab opens.
            w.state->activateTab(w.tab(0));
            w.settle();
            w.state->createRequest(w.state->collections().first().id, std::nullopt);
        } else if (how == s("language")) {
            w.state->setLanguage(s("de"));
            // The new bar starts without the scroll position of the old one and has to find the
            // active tab by itself.
            w.rebuildBar();
        } else if (how == s("menu")) {
            w.state->activateTab(w.tab(0));
            w.settle();
            QMenu* menu = w.bar->showHiddenMenu();
            QVERIFY(!menu->actions().isEmpty());
            menu->actions().constLast()->trigger();
            menu->close();
            // With the first tab active the hidden ones lie at the right end, so the last entry is
            // tab 11.
            QCOMPARE(w.state->activeTab(), w.tab(11));
        }
        w.settle();
        QVERIFY(w.bar->overflowing());
        const RequestTabPtr active = w.state->activeTab();
        QVERIFY(w.fullyVisible(active));
        QVERIFY(!w.bar->hiddenTabs().contains(active));
        // Some tab must still be hidden, otherwise the checks above would hold without any
        // scrolling.
        QVERIFY(!w.bar->hiddenTabs().isEmpty());
    }

    void overflowMenuClosesADirtyTabAfterAsking() {
        QStringList names;
        for (int i = 0; i < 12; ++i)
            names.append(s("Request number %1").arg(i));
        TabsWindow w(names, 700);
        // The last tab is active and in view, so the first hidden one is at the left end.
        const RequestTabPtr hidden = w.bar->hiddenTabs().first();
        hidden->request()->url = s("http://edited");
        w.state->markChanged();
        w.settle();
        QMenu* menu = w.bar->showHiddenMenu();
        auto* label = qobject_cast<QWidgetAction*>(menu->actions().first())->defaultWidget();
        QVERIFY(label->findChild<QWidget*>(s("dirtyDot")));
        QTest::mouseClick(label->findChild<QToolButton*>(s("closeTab")), Qt::LeftButton);
        // The menu has to be gone before the dialog is answered, and it may close only after
        // further events.
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY(w.dialog());
        w.answer(Choice::discard);
        QVERIFY(!w.state->tabs().contains(hidden));
    }

    // The button only appears once the tabs are wider than the whole bar.
    void aRowJustNarrowerThanTheBarShowsEverything() {
        TabsWindow w({s("A"), s("B"), s("C")});
        // Measured in the 900 pixel window, where the three short tabs fit.
        const int rowWidth = w.bar->strip()->widget()->width();
        w.window.resize(rowWidth + 10, 300);
        w.settle();
        // Makes sure that the tight case is really met: the row fits the whole bar but would not
        // fit beside the button. With a row of 300 the bar is 310, and the button needs more than
        // the 10 pixels left over.
        QVERIFY(rowWidth > w.bar->width() - OpenTabsBar::overflowWidth);
        QVERIFY(!w.bar->overflowing());
        QVERIFY(!w.bar->overflowButton()->isVisible());
        QVERIFY(w.bar->hiddenTabs().isEmpty());

        // One pixel less than the row needs is enough to bring up the button.
        w.window.resize(rowWidth - 1, 300);
        w.settle();
        QVERIFY(w.bar->overflowing());
        QVERIFY(w.bar->overflowButton()->isVisible());
        QVERIFY(!w.bar->hiddenTabs().isEmpty());
    }

    // A theme switch leaves inactive names regular and every name as wide as its text.
    void namesKeepWeightAndWidthAcrossThemeSwitches() {
        TabsWindow w({s("Tab request 1"), s("Tab request 2"), s("Tab request 3")});
        w.state->activateTab(w.tab(1));
        w.settle();
        // Ends with the light theme that initTestCase applied, so later tests start from the same
        // one.
        for (const AppThemeId theme : {AppThemeId::ocean, AppThemeId::desert, AppThemeId::light}) {
            applyAppTheme(theme);
            w.settle();
        }
        for (int i = 0; i < 3; ++i) {
            auto* name = w.bar->viewOf(w.tab(i))->findChild<QLabel*>(s("tabName"));
            // Tab 1 is the active one and carries the heavier weight.
            QCOMPARE(name->font().weight(), i == 1 ? 600 : 400);
            // A label narrower than its text would cut off the name, which could happen if its
            // width were still that of an earlier font.
            QVERIFY2(name->width() >= name->fontMetrics().horizontalAdvance(name->text()),
                     qPrintable(name->text()));
        }
    }

    // Tab stops at one tab of the bar and its close button; the arrow keys move the focus among
    // the tabs without opening them, Return or Space opens the focused one, Delete closes it.
    void keysWorkTheFocusedTab_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QStringList>("open");
        const QStringList all{s("A"), s("B"), s("C")};
        const int left = Qt::Key_Left, right = Qt::Key_Right, home = Qt::Key_Home, end = Qt::Key_End;
        QTest::newRow("Right moves the focus only") << QList<int>{right} << s("B") << s("A") << all;
        QTest::newRow("Left stops at the first tab") << QList<int>{left} << s("A") << s("A") << all;
        QTest::newRow("Return opens") << QList<int>{right, int(Qt::Key_Return)} << s("B") << s("B") << all;
        QTest::newRow("Space opens") << QList<int>{end, int(Qt::Key_Space)} << s("C") << s("C") << all;
        QTest::newRow("End, Left, Home") << QList<int>{end, left, home} << s("A") << s("A") << all;
        QTest::newRow("Delete closes the focused tab")
            << QList<int>{right, int(Qt::Key_Delete)} << s("A") << s("A") << QStringList{s("A"), s("C")};
        QTest::newRow("Delete on the active tab")
            << QList<int>{int(Qt::Key_Delete)} << s("B") << s("B") << QStringList{s("B"), s("C")};
    }
    void keysWorkTheFocusedTab() {
        QFETCH(QList<int>, keys);
        QFETCH(QString, focused);
        QFETCH(QString, active);
        QFETCH(QStringList, open);
        TabsWindow w({s("A"), s("B"), s("C")});
        w.state->activateTab(w.tab(0));
        w.settle();
        w.window.activateWindow();
        // Without an active window there is no focus widget to send the keys to.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.bar->viewOf(w.tab(0))->setFocus(Qt::TabFocusReason);
        for (int key : keys) {
            // Asked for again before each key, because the key before it may have moved the focus
            // or closed the tab that had it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            w.settle();
        }
        QCOMPARE(w.order(), open);
        QCOMPARE(w.state->activeTab()->request()->name, active);
        auto* view = qobject_cast<OpenTab*>(QApplication::focusWidget());
        // Null if the focus has gone to a close button or out of the bar.
        QVERIFY(view);
        QCOMPARE(view->tab()->request()->name, focused);
        // Only the focused tab and its close button are Tab stops.
        for (const RequestTabPtr& tab : w.state->tabs()) {
            OpenTab* each = w.bar->viewOf(tab);
            // The checks also cover the tabs without focus, so a tab that kept its Tab stop after
            // losing the focus would be noticed.
            const bool stop = each == view;
            QCOMPARE(bool(each->focusPolicy() & Qt::TabFocus), stop);
            QCOMPARE(bool(each->findChild<QToolButton*>(s("closeTab"))->focusPolicy() & Qt::TabFocus), stop);
        }
    }
};

QTEST_MAIN(TestOpenTabs)
#include "tst_open_tabs_bar.moc"
