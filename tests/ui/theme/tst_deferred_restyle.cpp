/*
 * Checks that widgets out of sight during a theme switch are left alone and take the new style
 * when they come into view. The main test drives a Holder through show, reveal, hide, the theme
 * switches and reveal again, then compares the Look of its page with that of a like page built
 * after the switches. The hiding place is a stacked page, a scroll area, a closed menu or a combo
 * box's closed list. A second test counts style events on a hidden and a visible button. The theme
 * is application-wide state, so both tests first apply the light one.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/theme/theme.h"

using namespace orvella;

Q_DECLARE_METATYPE(orvella::AppThemeId)

namespace {

// A page with one widget of each kind the theme's sheet colours.
QWidget* buildPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto* layout = new QVBoxLayout(page);
    // The last kind is empty: a button that carries the property but names no kind.
    for (const char* kind : {"filled", "danger", "text", ""}) {
        auto* button = new QPushButton(QStringLiteral("Button"));
        button->setProperty("kind", QString::fromLatin1(kind));
        layout->addWidget(button);
    }
    layout->addWidget(new QLineEdit(QStringLiteral("field")));
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
    layout->addWidget(combo);
    auto* muted = new QLabel(QStringLiteral("muted"));
    muted->setProperty("role", QStringLiteral("muted"));
    layout->addWidget(muted);
    auto* card = new QFrame;
    card->setProperty("role", QStringLiteral("card"));
    (new QVBoxLayout(card))->addWidget(new QLabel(QStringLiteral("in a card")));
    layout->addWidget(card);
    auto* tabs = new QTabBar;
    tabs->addTab(QStringLiteral("First"));
    tabs->addTab(QStringLiteral("Second"));
    layout->addWidget(tabs);
    layout->addWidget(new QToolButton);
    for (QWidget* widget : page->findChildren<QWidget*>())
        widget->setFocusPolicy(Qt::NoFocus); // a focus frame would tell the two pages apart
    return page;
}

QMenu* buildMenu() {
    auto* menu = new QMenu;
    menu->addAction(QStringLiteral("Open"));
    menu->addAction(QStringLiteral("Close"))->setEnabled(false);
    return menu;
}

enum class Hiding { stackedPage, scrolledOut, closedMenu, comboList };

// Holds `page` where it can be out of sight while the theme changes, then brings it into view.
class Holder {
public:
    // Takes the page in the way `hiding` asks for, setting at most one of m_stack, m_scroll and
    // m_combo; the other methods pick their branch by which one is set. A menu sets none and stays
    // a window of its own.
    Holder(Hiding hiding, QWidget* page) : m_hiding(hiding), m_page(page) {
        m_window.setAttribute(Qt::WA_ShowWithoutActivating);
        m_window.resize(320, 900);
        auto* layout = new QVBoxLayout(&m_window);
        if (hiding == Hiding::stackedPage) {
            m_stack = new QStackedWidget;
            // The label is index 0 and the current page, so the page under test starts hidden at
            // index 1.
            m_stack->addWidget(new QLabel(QStringLiteral("front")));
            m_stack->addWidget(page);
            layout->addWidget(m_stack);
        } else if (hiding == Hiding::scrolledOut) {
            m_scroll = new QScrollArea;
            m_scroll->setWidgetResizable(true);
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            // 3000 pixels of blank above the page in a window 900 high keep it below the viewport
            // while the scroll bar is at 0.
            column->addSpacing(3000);
            column->addWidget(page);
            m_scroll->setWidget(content);
            layout->addWidget(m_scroll);
        } else if (hiding == Hiding::comboList) {
            m_combo = static_cast<QComboBox*>(page);
            layout->addWidget(m_combo);
        }
    }
    // The stack, the scroll area and the layouts make the page a descendant of m_window, which
    // deletes it; only the menu, which was given no parent, is left to delete here.
    ~Holder() {
        if (m_hiding == Hiding::closedMenu)
            delete m_page;
    }

    void show() {
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }
    // The menu case is the one with no pointer set, which is why the cast to QMenu holds:
    // closedMenu is paired with buildMenu().
    void reveal() {
        if (m_stack)
            m_stack->setCurrentWidget(m_page);
        else if (m_scroll)
            m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
        else if (m_combo)
            m_combo->showPopup();
        else
            static_cast<QMenu*>(m_page)->popup(QPoint(20, 20));
        // Delivers the show and paint events, so that a look taken next has the late restyle in
        // it.
        QApplication::processEvents();
    }
    void hide() {
        if (m_stack)
            m_stack->setCurrentIndex(0);
        else if (m_scroll)
            m_scroll->verticalScrollBar()->setValue(0);
        else if (m_combo)
            m_combo->hidePopup();
        else
            m_page->hide();
        QApplication::processEvents();
        // A widget scrolled out still answers true to isVisible(), so the region left after
        // clipping is what is tested.
        QVERIFY(shown()->visibleRegion().isEmpty());
    }
    // What comes into view: the page, or the combo box's list.
    QWidget* shown() const { return m_combo ? m_combo->view()->window() : m_page; }

private:
    Hiding m_hiding;
    QWidget* m_page;
    QWidget m_window;
    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QComboBox* m_combo = nullptr;
};

// What a page shows: each visible widget's palette and font, and its picture. Widgets still out of
// sight (a combo box's list) catch up when they are shown in turn.
struct Look {
    // The three lists run in parallel: index i is the same widget in each.
    QStringList classes;
    QList<QPalette> palettes;
    QList<QFont> fonts;
    QImage picture;
};

Look lookOf(QWidget* root) {
    Look look;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // The root goes last, so palettes.last() is the root's own palette as long as it is visible.
    widgets.append(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible())
            continue;
        look.classes.append(QString::fromLatin1(widget->metaObject()->className()));
        look.palettes.append(widget->palette());
        look.fonts.append(widget->font());
    }
    look.picture = root->grab().toImage();
    return look;
}

} // namespace

class TestDeferredRestyle : public QObject {
    Q_OBJECT
private slots:
    // A page out of sight during a switch looks, once in view, exactly as one built in the new theme:
    // every widget's palette and font, and the picture.
    void aPageOutOfSightCatchesUpWhenSeen_data() {
        QTest::addColumn<Hiding>("hiding");
        QTest::addColumn<QList<AppThemeId>>("switches");
        QTest::newRow("stacked page") << Hiding::stackedPage << QList{AppThemeId::ocean};
        // Several switches while hidden must leave only the last one visible: the fresh page to
        // compare with is built in volcano.
        QTest::newRow("stacked page, three switches")
            << Hiding::stackedPage << QList{AppThemeId::ocean, AppThemeId::green, AppThemeId::volcano};
        QTest::newRow("scrolled out") << Hiding::scrolledOut << QList{AppThemeId::midnight};
        QTest::newRow("closed menu") << Hiding::closedMenu << QList{AppThemeId::dark};
        QTest::newRow("closed menu, two switches")
            << Hiding::closedMenu << QList{AppThemeId::desert, AppThemeId::volcano};
        QTest::newRow("combo box list") << Hiding::comboList << QList{AppThemeId::green};
    }
    void aPageOutOfSightCatchesUpWhenSeen() {
        QFETCH(Hiding, hiding);
        QFETCH(QList<AppThemeId>, switches);
        // Makes a new widget at each call, so the old and the fresh page have the same content but
        // different histories.
        const auto build = [hiding]() -> QWidget* {
            if (hiding == Hiding::comboList) {
                auto* combo = new QComboBox;
                combo->addItems({QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT")});
                return static_cast<QWidget*>(combo);
            }
            return hiding == Hiding::closedMenu ? buildMenu() : buildPage();
        };
        applyAppTheme(AppThemeId::light);
        QWidget* earlier = build();
        Holder before(hiding, earlier);
        before.show();
        before.reveal(); // shown and styled once in the old theme
        before.hide();
        for (AppThemeId id : switches)
            applyAppTheme(id);
        before.reveal();
        const Look old = lookOf(before.shown());
        before.hide();

        QWidget* fresh = build();
        Holder after(hiding, fresh);
        after.show();
        after.reveal();
        const Look now = lookOf(after.shown());

        QVERIFY(!old.palettes.isEmpty());
        // Both in the theme last chosen, not merely alike.
        QCOMPARE(now.palettes.last().color(QPalette::WindowText), currentAppTheme().scheme.onSurface);
        // Equal class lists mean equal lengths and the same widget order, which the shared index
        // below depends on.
        QCOMPARE(old.classes, now.classes);
        for (qsizetype i = 0; i < old.palettes.size(); ++i) {
            QVERIFY2(old.palettes[i] == now.palettes[i], qPrintable(old.classes[i]));
            QCOMPARE(old.fonts[i], now.fonts[i]);
        }
        QCOMPARE(old.picture, now.picture);
    }

    // A switch reaches no widget out of sight: the cost follows what is on screen. The widget gets
    // the new style once, when it is next shown.
    void aHiddenWidgetIsRestyledOnlyWhenShown() {
        applyAppTheme(AppThemeId::light);
        QWidget window;
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QVBoxLayout(&window);
        auto* seen = new QPushButton(QStringLiteral("Seen"));
        auto* hidden = new QPushButton(QStringLiteral("Hidden"));
        layout->addWidget(seen);
        layout->addWidget(hidden);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Hidden only after the window was shown, so the button already carries the light style
        // and has something to catch up on.
        hidden->hide();
        // Counts events and returns false, so that they still reach the button.
        struct Counter : QObject {
            int styles = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                styles += event->type() == QEvent::StyleChange;
                return false;
            }
        } onScreen, offScreen;
        seen->installEventFilter(&onScreen);
        hidden->installEventFilter(&offScreen);
        // Two switches make the last count telling: catching up on each would give 2, catching up
        // once gives 1.
        applyAppTheme(AppThemeId::ocean);
        applyAppTheme(AppThemeId::volcano);
        QVERIFY(onScreen.styles > 0);
        QCOMPARE(offScreen.styles, 0);
        hidden->show();
        QApplication::processEvents();
        QCOMPARE(offScreen.styles, 1);
        QCOMPARE(hidden->palette().color(QPalette::ButtonText), seen->palette().color(QPalette::ButtonText));
        // Two buttons alike could still both be in the wrong theme; the fixed value ties the
        // colour to volcano, the last theme applied.
        QCOMPARE(hidden->palette().color(QPalette::ButtonText).rgba(), QRgb(0xFFEADBD8));
    }
};

QTEST_MAIN(TestDeferredRestyle)
#include "tst_deferred_restyle.moc"
