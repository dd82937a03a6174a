/*
 * Drives the language selector inside a complete application window on a test workspace, from the
 * button and its menu to the stored setting and the translated page. Clicks and key presses go in
 * through the widgets, and results are read back from the application state, the settings file and
 * the texts on screen. A text collector turns a widget tree into a sorted list, which lets a page
 * switched in place be compared with one built afresh in the same language. Effects that may
 * arrive through the event loop are polled or given time before they are checked.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include "i18n/i18n.h"
#include "i18n/languages.h"
#include "support/workspace_fixture.h"
#include "ui/controls/common.h"
#include "ui/controls/segmented_control.h"
#include "ui/settings/language_selector.h"
#include "ui/shell/home_page.h"
#include "ui/shell/orvella_app.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The workspace is the base class, so it is built before the window and destroyed after it; the
// window holds a reference to its state.
struct AppWindow : test::Workspace {
    std::unique_ptr<OrvellaApp> app;

    AppWindow() {
        // A fixed starting language keeps the English expectations independent of the machine and
        // of the language an earlier test left behind.
        state->setLanguage(s("en"));
        state->init();
        app = std::make_unique<OrvellaApp>(*state);
        app->resize(1280, 800);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    }
    LanguageSelector* selector() const { return app->page()->findChild<LanguageSelector*>(); }
    // The click has to return while the menu is open; a menu running its own blocking loop would
    // hold the test here.
    QMenu* openMenu() const {
        QTest::mouseClick(selector(), Qt::LeftButton);
        return selector()->menu();
    }
    QAbstractButton* item(QMenu* menu, const QString& code) const {
        return menu->findChild<QAbstractButton*>(s("language-") + code);
    }
    // Reads the language from the file on disk rather than from memory, so flush() has to come
    // first. An unreadable file and a missing key both give nullopt. The contains() check is
    // required because operator[] on a const json object must not be asked for an absent key.
    std::optional<QString> storedLanguage() {
        settings.flush();
        QFile file(settings.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto json = nlohmann::ordered_json::parse(file.readAll().toStdString());
        if (!json.contains("language"))
            return std::nullopt;
        return QString::fromStdString(json["language"].get<std::string>());
    }
};

// Every text a widget under `root` shows or says (labels, buttons, placeholders, tooltips,
// accessible names, tab and list entries), with the widget's class and name, sorted.
QStringList textsOf(const QWidget* root) {
    QStringList texts;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren() leaves out the root itself. The cast only fits the list's element type; the
    // widgets are just read.
    widgets.prepend(const_cast<QWidget*>(root));
    for (const QWidget* w : widgets) {
        const QString who = QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName() + u' ';
        // Empty texts are left out. An entry reads like "QToolButton#settingsButton tip=Settings",
        // so a mismatch names the widget and the kind of text.
        const auto add = [&](const char* what, const QString& text) {
            if (!text.isEmpty())
                texts.append(who + QString::fromLatin1(what) + u'=' + text);
        };
        add("tip", w->toolTip());
        add("name", w->accessibleName());
        for (const QAction* action : w->actions())
            add("action", action->text());
        if (const auto* label = qobject_cast<const QLabel*>(w))
            add("text", label->text());
        if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            add("text", button->text());
        if (const auto* field = qobject_cast<const QLineEdit*>(w))
            add("placeholder", field->placeholderText());
        if (const auto* area = qobject_cast<const QPlainTextEdit*>(w))
            add("placeholder", area->placeholderText());
        if (const auto* box = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i)
                add("item", box->itemText(i));
        if (const auto* bar = qobject_cast<const QTabBar*>(w))
            for (int i = 0; i < bar->count(); ++i)
                add("tab", bar->tabText(i));
        // SegmentedControl and StatusPill have their texts read through their own accessors. The
        // labels become one entry such as "a|b", so a change in their order counts as a
        // difference.
        if (const auto* control = qobject_cast<const SegmentedControl*>(w))
            add("options", control->labels().join(u'|'));
        if (const auto* pill = qobject_cast<const StatusPill*>(w))
            add("text", pill->text());
    }
    // Sorting makes two lists differ by their texts and not by the order in which the widgets were
    // created. Duplicates stay, so the list sizes can be compared too.
    texts.sort();
    return texts;
}

} // namespace

class TestLanguageSelector : public QObject {
    Q_OBJECT
private slots:
    void showsTheCurrentLanguage() {
        AppWindow w;
        LanguageSelector* selector = w.selector();
        QVERIFY(selector);
        QCOMPARE(selector->text(), s("English"));
        QCOMPARE(selector->toolTip(), s("Language"));
        QCOMPARE(selector->height(), 24);
    }

    // The menu lists the 31 languages in table order under their translated names; the current one
    // is semi-bold and has the focus.
    void menuListsEveryLanguageInOrder() {
        AppWindow w;
        QMenu* menu = w.openMenu();
        QVERIFY(menu && menu->isVisible());
        QStringList codes;
        // Children come in the order they were added, so `codes` records the order of the items.
        // Another kind of button in the menu would fail the text check.
        for (QAbstractButton* item : menu->findChildren<QAbstractButton*>()) {
            codes.append(item->objectName().mid(s("language-").size()));
            QCOMPARE(item->text(), t(s("lang.") + codes.last()));
            QCOMPARE(item->font().weight(), codes.last() == u"en" ? QFont::DemiBold : QFont::Normal);
            QCOMPARE(item->height(), 32);
        }
        QStringList expected;
        for (const AppLanguage& language : appLanguages())
            expected.append(language.code);
        QCOMPARE(codes, expected);
        QCOMPARE(w.item(menu, s("en"))->text(), s("English"));
        // Polled, since the focus may reach the item only after the menu has been shown.
        QTRY_VERIFY(w.item(menu, s("en"))->hasFocus());
        menu->close();
    }

    // On a screen too short for one column, the menu opens under the button in columns: every
    // language shows whole, within the screen, and nothing of the menu covers the button.
    void menuOpensUnderTheButtonInColumns() {
        AppWindow w;
        QMenu* menu = w.openMenu();
        QVERIFY(menu && menu->isVisible());
        const QRect screen = menu->screen()->availableGeometry();
        // At 32 pixels an item, 31 languages need 992 pixels. On a screen with at least that much
        // available height the test fails here, as the columns would not be needed.
        QVERIFY2(int(appLanguages().size()) * 32 > screen.height(),
                 "the screen must be too short for one column");
        QVERIFY(screen.contains(menu->geometry()));
        // The menu is a window of its own with its geometry in screen coordinates, so the button's
        // rectangle is mapped to the screen as well.
        const QRect button(w.selector()->mapToGlobal(QPoint(0, 0)), w.selector()->size());
        // QRect::bottom() is the last row inside the rectangle: a button 24 high at y 0 has bottom
        // 23, and the menu starts at 24.
        QCOMPARE(menu->geometry().top(), button.bottom() + 1);
        // Collects the distinct left edges; items in the same column share one, so more than one
        // value means more than one column.
        QSet<int> columns;
        for (const AppLanguage& language : appLanguages()) {
            QAbstractButton* item = w.item(menu, language.code);
            const QRect shown(item->mapTo(menu, QPoint(0, 0)), item->size());
            QVERIFY2(menu->rect().contains(shown), qPrintable(language.code));
            columns.insert(shown.left());
        }
        QVERIFY(columns.size() > 1);
        menu->close();
    }

    // Arrows move through the columns and Return chooses.
    void keyboardWalksTheGrid() {
        AppWindow w;
        QMenu* menu = w.openMenu();
        QAbstractButton* english = w.item(menu, s("en"));
        QTRY_VERIFY(english->hasFocus());
        // Each key goes to whatever has the focus at that moment, as real typing would. Spanish
        // has to follow English in the same column for this step to hold.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(w.item(menu, s("es"))->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        // The neighbour is not named in advance, because which language stands there depends on
        // how many rows fit the screen. It is only required to be another item at the same height,
        // and its code is taken from its object name.
        QAbstractButton* across = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        QVERIFY(across && across != english);
        QCOMPARE(across->mapTo(menu, QPoint(0, 0)).y(), english->mapTo(menu, QPoint(0, 0)).y());
        const QString code = across->objectName().mid(s("language-").size());
        QTest::keyClick(across, Qt::Key_Return);
        QTRY_COMPARE(w.state->language().code, code);
    }

    // Choosing a language stores it and shows the page in it, keeping the page's widgets.
    void choosingALanguageTranslatesThePage() {
        AppWindow w;
        // A guarded pointer is used since a rebuilt page might get the old one's address; if the
        // page is deleted, this becomes null and the comparison below fails.
        QPointer<QWidget> oldPage = w.app->page();
        QMenu* menu = w.openMenu();
        QTest::mouseClick(w.item(menu, s("de")), Qt::LeftButton);
        QTRY_COMPARE(w.state->language().code, s("de"));
        QCOMPARE(currentLanguageCode(), s("de"));
        QCOMPARE(w.app->page(), oldPage.data());
        QCOMPARE(w.selector()->text(), t("lang.de"));
        QCOMPARE(w.app->page()->findChild<QToolButton*>(s("settingsButton"))->toolTip(), t("p.settings"));
        // Without this, an untranslated German entry would let the tooltip check above pass with
        // the English text.
        QVERIFY(t("p.settings") != s("Settings"));
        QCOMPARE(w.storedLanguage(), s("de"));
    }

    // A page switched to a language shows the same texts as a page built in it, whatever the
    // panels show.
    void aSwitchedPageReadsAsOneBuiltInTheLanguage_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("openRequest");
        QTest::newRow("en to de, a request open") << s("en") << s("de") << true;
        QTest::newRow("de to ja, a request open") << s("de") << s("ja") << true;
        QTest::newRow("en to ar, no request open") << s("en") << s("ar") << false;
    }
    // Takes the texts before and after the switch, then builds a second window on the same state
    // and compares the two pages in both directions.
    void aSwitchedPageReadsAsOneBuiltInTheLanguage() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, openRequest);
        AppWindow w;
        w.state->setLanguage(from);
        // Opens a request so that its editor's texts are part of the comparison. first() needs at
        // least one collection to exist after init().
        if (openRequest)
            w.state->createRequest(w.state->collections().first().id, std::nullopt);
        QApplication::processEvents();
        QWidget* page = w.app->page();
        const QStringList before = textsOf(page);

        w.state->setLanguage(to);
        QApplication::processEvents();
        QCOMPARE(w.app->page(), page);
        const QStringList switched = textsOf(page);
        // Proves that the switch changed something; otherwise a page that ignores the language
        // could go unnoticed.
        QVERIFY(switched != before);

        // The second window shares the state, so both pages have the same data to show, and it
        // gets the same size so that room can't explain a difference.
        OrvellaApp fresh(*w.state);
        fresh.resize(w.app->size());
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        const QStringList built = textsOf(fresh.page());
        // Texts only on the switched page were not retranslated, and texts only on the built page
        // never appeared after the switch. They are reported as "stale" and "missing".
        QStringList onlySwitched, onlyBuilt;
        for (const QString& text : switched)
            if (!built.contains(text))
                onlySwitched.append(text);
        for (const QString& text : built)
            if (!switched.contains(text))
                onlyBuilt.append(text);
        QVERIFY2(onlySwitched.isEmpty() && onlyBuilt.isEmpty(),
                 qPrintable(s("stale: ") + onlySwitched.join(s(" | ")) + s("\nmissing: ") +
                            onlyBuilt.join(s(" | "))));
        // The checks above ignore how often a text occurs; the sizes catch one that is listed
        // twice on one page and once on the other.
        QCOMPARE(switched.size(), built.size());
    }

    // Choosing the language in force again keeps the page as it is.
    void choosingTheCurrentLanguageChangesNothing() {
        AppWindow w;
        QWidget* page = w.app->page();
        QMenu* menu = w.openMenu();
        QTest::mouseClick(w.item(menu, s("en")), Qt::LeftButton);
        QTRY_VERIFY(!w.selector()->menu());
        // Gives a delayed rebuild the time to happen, so that the pointer comparison below would
        // notice it.
        QTest::qWait(20);
        QCOMPARE(w.app->page(), page);
        QCOMPARE(w.state->language().code, s("en"));
        QCOMPARE(w.storedLanguage(), s("en"));
    }
};

QTEST_MAIN(TestLanguageSelector)
#include "tst_language_selector.moc"
