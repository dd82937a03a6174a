/*
 * Checks the application themes: the colours they are built with, the palette and style sheet that
 * come from them, and how often a switch restyles a widget. buildAppTheme() returns a theme to
 * inspect, while applyAppTheme() changes the palette, style sheet and current theme shared by the
 * whole application, so tests that depend on a theme apply it first. Other tests check focus
 * frames and panel icons by reading pixels, and button heights by measuring shown widgets.
 */
#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include "ui/common/keyboard_focus.h"
#include "ui/theme/panel_icons.h"
#include "ui/theme/theme.h"

using namespace orvella;

Q_DECLARE_METATYPE(orvella::AppThemeId)
Q_DECLARE_METATYPE(orvella::PanelRegion)

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void spotColours_data() {
        QTest::addColumn<AppThemeId>("id");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QRgb>("divider");
        QTest::addColumn<QRgb>("primary");
        QTest::addColumn<QRgb>("dialog");
        // A primary and dialog of 0 mean that the row checks only the id, brightness and divider;
        // the real colours here are opaque and so never 0.
        QTest::newRow("light") << AppThemeId::light << false << QRgb(0xFFE2E4E8) << QRgb(0) << QRgb(0);
        QTest::newRow("desert") << AppThemeId::desert << false << QRgb(0xFFD9CBAE) << QRgb(0xFF984927)
                                << QRgb(0xFFE6D9BD);
        QTest::newRow("city") << AppThemeId::city << false << QRgb(0xFFD0D0D0) << QRgb(0xFF4B4B4B)
                              << QRgb(0xFFDCDCDC);
        QTest::newRow("green") << AppThemeId::green << false << QRgb(0xFFCBD9CB) << QRgb(0xFF296F46)
                               << QRgb(0xFFD5E2D0);
        QTest::newRow("dark") << AppThemeId::dark << true << QRgb(0xFF3C3C3C) << QRgb(0xFF32A2ED)
                              << QRgb(0xFF333337);
        QTest::newRow("midnight") << AppThemeId::midnight << true << QRgb(0xFF2F3237) << QRgb(0) << QRgb(0);
        QTest::newRow("ocean") << AppThemeId::ocean << true << QRgb(0xFF1F3B50) << QRgb(0xFF43A3D7)
                               << QRgb(0xFF183549);
        QTest::newRow("volcano") << AppThemeId::volcano << true << QRgb(0xFF3A2826) << QRgb(0xFFE66560)
                                 << QRgb(0xFF332424);
    }
    void spotColours() {
        QFETCH(AppThemeId, id);
        QFETCH(bool, dark);
        QFETCH(QRgb, divider);
        QFETCH(QRgb, primary);
        QFETCH(QRgb, dialog);
        const AppTheme theme = buildAppTheme(id);
        QCOMPARE(theme.id, id);
        QCOMPARE(theme.dark, dark);
        QCOMPARE(theme.divider.rgba(), divider);
        if (primary == 0)
            return; // seed-generated schemes are checked below
        QCOMPARE(theme.scheme.primary.rgba(), primary);
        QCOMPARE(theme.dialogBackground().rgba(), dialog);
        QCOMPARE(theme.scheme.outlineVariant.rgba(), divider); // explicit schemes: divider = faint outline
    }

    void seedThemesShareTheSeedWithOppositeBrightness() {
        const AppTheme light = buildAppTheme(AppThemeId::light);
        const AppTheme midnight = buildAppTheme(AppThemeId::midnight);
        // This hue is about 221, so far from the wrap at 0 and 360 that a plain difference
        // measures the distance; 12 degrees or more is too far off.
        const int seedHue = QColor::fromRgba(0xFF2563EB).hue();
        QVERIFY(qAbs(light.scheme.primary.hue() - seedHue) < 12);
        QVERIFY(qAbs(midnight.scheme.primary.hue() - seedHue) < 12);
        // Lightness runs from 0 to 255: a light surface sits near the top, a dark one near the
        // bottom, and the text colours go the other way round.
        QVERIFY(light.scheme.surface.lightness() > 200);
        QVERIFY(midnight.scheme.surface.lightness() < 40);
        QVERIFY(light.scheme.onSurface.lightness() < midnight.scheme.onSurface.lightness());
    }

    void visibleFieldFillMovesTowardsWhite() {
        const AppTheme city = buildAppTheme(AppThemeId::city); // dialog 0xDCDCDC, 18 %
        // 0xDC is 220, so 220 + 35 * 0.18 = 226.3, rounded to 226. City's dialog is grey, which
        // makes one channel enough.
        QCOMPARE(city.visibleFieldFill().red(), qRound(0xDC + (255 - 0xDC) * 0.18));
        const AppTheme dark = buildAppTheme(AppThemeId::dark); // dialog 0x333337, 3.5 %
        // Red: 51 + 204 * 0.035 = 58.14, so 58. Blue starts higher, at 55, and is checked on its
        // own: 55 + 200 * 0.035 = 62.
        QCOMPARE(dark.visibleFieldFill().red(), qRound(0x33 + (255 - 0x33) * 0.035));
        QCOMPARE(dark.visibleFieldFill().blue(), qRound(0x37 + (255 - 0x37) * 0.035));
    }

    void everyStyleSheetIsComplete() {
        // Set up before any sheet is applied, because only warnings after this call count; it
        // lasts until this test function ends.
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral(".*"))); // e.g. a style sheet that fails to parse
        // A visible widget makes each applied sheet get used, so that parse warnings come up.
        QWidget probe;
        probe.show();
        for (AppThemeId id : allAppThemeIds) {
            const QString sheet = buildAppTheme(id).styleSheet();
            // A percent sign before a digit is a placeholder that QString::arg() did not fill.
            QVERIFY2(!sheet.contains(QRegularExpression(QStringLiteral("%\\d"))),
                     qPrintable(appThemeIdName(id)));
            applyAppTheme(id);
            QApplication::processEvents();
        }
    }

    void applyingAThemeRestylesTheApplication() {
        applyAppTheme(AppThemeId::ocean);
        QCOMPARE(currentAppTheme().id, AppThemeId::ocean);
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), QRgb(0xFF0C1D2B));
        // 0xFF43A3D7 is ocean's primary, the same value as in spotColours_data().
        QVERIFY(qApp->styleSheet().contains(cssColor(QColor::fromRgba(0xFF43A3D7))));
        applyAppTheme(AppThemeId::light);
        QCOMPARE(currentAppTheme().id, AppThemeId::light);
    }

    // A switch restyles each widget twice at most, whatever its depth, and sends no font change:
    // its cost follows the number of widgets and nothing more.
    void aSwitchRestylesEachWidgetTwiceAtMost() {
        applyAppTheme(AppThemeId::light);
        QWidget page;
        new QVBoxLayout(&page);
        QWidget* deepest = &page;
        // Six nested widgets, each with a layout: if every level passed the restyle on again, the
        // button at the bottom would count far more than two.
        for (int depth = 0; depth < 6; ++depth) {
            auto* child = new QWidget(deepest);
            new QVBoxLayout(child);
            if (deepest->layout())
                deepest->layout()->addWidget(child);
            deepest = child;
        }
        auto* button = new QPushButton(QStringLiteral("Go"), deepest);
        deepest->layout()->addWidget(button);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The button must be in view, since restyling of widgets out of sight is put off and the
        // count would be 0.
        QVERIFY(!button->visibleRegion().isEmpty());
        struct Counter : QObject {
            int styles = 0, fonts = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                styles += event->type() == QEvent::StyleChange;
                fonts += event->type() == QEvent::ApplicationFontChange;
                return false;
            }
        } counter;
        button->installEventFilter(&counter);
        // Starts from light, so both steps are real changes; styles is counted per switch, fonts
        // over both.
        for (AppThemeId id : {AppThemeId::ocean, AppThemeId::light}) {
            counter.styles = 0;
            applyAppTheme(id);
            QVERIFY2(counter.styles <= 2, qPrintable(QString::number(counter.styles)));
            // Without a lower bound a switch that missed the button would pass too.
            QVERIFY(counter.styles > 0);
        }
        QCOMPARE(counter.fonts, 0);
    }

    // A button shows its focus frame only when the keyboard brought the focus, and loses it on a
    // click elsewhere; every button stays focusable.
    void focusFramesFollowOnlyTheKeyboard_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("framed");
        QTest::newRow("Tab") << int(Qt::TabFocusReason) << true;
        QTest::newRow("Shift+Tab") << int(Qt::BacktabFocusReason) << true;
        QTest::newRow("shortcut") << int(Qt::ShortcutFocusReason) << true;
        QTest::newRow("a dialog opening") << int(Qt::OtherFocusReason) << false;
        QTest::newRow("a click") << int(Qt::MouseFocusReason) << false;
    }
    void focusFramesFollowOnlyTheKeyboard() {
        QFETCH(int, reason);
        QFETCH(bool, framed);
        applyAppTheme(AppThemeId::light);
        KeyboardFocusFrames frames;
        qApp->installEventFilter(&frames);
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* first = new QPushButton(QStringLiteral("First"));
        auto* second = new QPushButton(QStringLiteral("Second"));
        layout->addWidget(first);
        layout->addWidget(second);
        page.show();
        // Only an active window hands out keyboard focus, hence the wait for activation.
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        // Reads the frame off one pixel, in the leftmost column at half height, where it has the
        // primary colour.
        const auto edge = [](QPushButton* button) {
            return button->grab().toImage().pixelColor(0, button->height() / 2).rgb();
        };
        const QRgb primary = currentAppTheme().scheme.primary.rgb();
        // The first button may have received focus with the window; moving it away makes the next
        // call a real change that carries the tested reason.
        second->setFocus(Qt::MouseFocusReason);
        first->setFocus(Qt::FocusReason(reason));
        QApplication::processEvents();
        QVERIFY(first->hasFocus());
        QCOMPARE(edge(first) == primary, framed);
        // The focus moves on: the first button's frame goes.
        second->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        QVERIFY(edge(first) != primary);
        QCOMPARE(edge(second), primary);
        qApp->removeEventFilter(&frames);
    }

    // Compact density outside dialogs; the themed minimum heights themselves inside them.
    void buttonHeightsFollowTheDensity() {
        applyAppTheme(AppThemeId::light);
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* dialog = new QWidget;
        // Set before the first show: a style sheet rule on a dynamic property is matched when the
        // widget is polished and does not follow later changes by itself.
        dialog->setProperty("tallButtons", true);
        auto* dialogLayout = new QVBoxLayout(dialog);
        // Gives one button of each kind in the order filled, outlined, text, so index 0 to 2 means
        // the same in both lists.
        const auto addButtons = [](QVBoxLayout* into) {
            QList<QPushButton*> buttons;
            for (const char* kind : {"filled", "outlined", "text"}) {
                auto* button = new QPushButton(QStringLiteral("Go"));
                button->setProperty("kind", QString::fromLatin1(kind));
                into->addWidget(button);
                buttons.append(button);
            }
            return buttons;
        };
        const QList<QPushButton*> outside = addButtons(layout);
        const QList<QPushButton*> inside = addButtons(dialogLayout);
        layout->addWidget(dialog);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Inside the dialog each kind is 8 pixels higher: 34 against 26, and 30 against 22 for
        // text.
        QCOMPARE(outside[0]->height(), 26);
        QCOMPARE(outside[1]->height(), 26);
        QCOMPARE(outside[2]->height(), 22);
        QCOMPARE(inside[0]->height(), 34);
        QCOMPARE(inside[1]->height(), 34);
        QCOMPARE(inside[2]->height(), 30);
        QVERIFY(inside[0]->width() >= 64);
    }

    void panelIconBottomRegion() {
        // Black has red 0 and the fill red 255, so the red channel tells the divider from the
        // fill.
        const QColor stroke(Qt::black), fill(Qt::red);
        const auto render = [&](bool shown) {
            QImage image(200, 160, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.scale(10, 10); // the 20 x 16 picture, enlarged to read single pixels
            paintPanelIcon(painter, QSizeF(20, 16), PanelRegion::bottom, shown, stroke, fill);
            return image;
        };
        // Inner height 14.5 from y 0.75: divider at 0.75 + 0.62 * 14.5 = 9.74, that is row 97 of 160.
        const QImage hidden = render(false);
        QCOMPARE(qAlpha(hidden.pixel(100, 97)), 255);
        // Row 125 is y 12.5, inside the bottom region, and row 60 is y 6, above it; with the
        // region hidden both stay empty.
        QCOMPARE(qAlpha(hidden.pixel(100, 125)), 0);
        QCOMPARE(qAlpha(hidden.pixel(100, 60)), 0);

        const QImage shown = render(true);
        const QColor below = shown.pixelColor(100, 125);
        QCOMPARE(below.red(), 255);
        // The fill is painted at 75 %: 255 * 0.75 = 191.25, so alpha 191 with the colour itself
        // unchanged.
        QCOMPARE(below.alpha(), qRound(255 * 0.75));
        QCOMPARE(qAlpha(shown.pixel(100, 60)), 0);    // above the line stays empty
        QCOMPARE(shown.pixelColor(100, 97).red(), 0); // the divider lies over the fill
    }

    void panelIconVerticalDividers_data() {
        QTest::addColumn<PanelRegion>("region");
        QTest::addColumn<int>("dividerColumn");
        QTest::addColumn<int>("insideColumn");
        QTest::addColumn<int>("outsideColumn");
        // Inner width 18.5 from x 0.75: left at 0.36 (7.41), right at 0.64 (12.59).
        QTest::newRow("left") << PanelRegion::left << 74 << 40 << 110;
        // Column 126 is the divider at 12.59 times 10; column 160 lies in the right region and 90
        // in the rest of the picture.
        QTest::newRow("right") << PanelRegion::right << 126 << 160 << 90;
    }
    void panelIconVerticalDividers() {
        QFETCH(PanelRegion, region);
        QFETCH(int, dividerColumn);
        QFETCH(int, insideColumn);
        QFETCH(int, outsideColumn);
        QImage image(200, 160, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(10, 10);
        paintPanelIcon(painter, QSizeF(20, 16), region, true, Qt::black, Qt::blue);
        painter.end();
        // Read at half height, in row 80; blue is 0 on the black divider and 255 in the fill.
        QCOMPARE(image.pixelColor(dividerColumn, 80).blue(), 0);
        QCOMPARE(image.pixelColor(insideColumn, 80).blue(), 255);
        QCOMPARE(qAlpha(image.pixel(outsideColumn, 80)), 0);
        QCOMPARE(panelRegionText(region).startsWith(QStringLiteral("PanelRegion.")), true);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
