/*
 * Checks the colours and icons that nodes can carry, from parsing and lookup up to the dialog that
 * picks them. Colour text is parsed strictly and an unknown icon key falls back to the folder,
 * while the dialog hands unknown values back as they came. The dialog tests reach its cells by
 * object name, click them, look at their pixels or checked state and read the result from the
 * callback passed to showNodeStyleDialog(). Each test or data row gets a window of its own from
 * init().
 */
#include <QTest>

#include "ui/dialogs/overlay_dialog.h"
#include "ui/sidebar/style_dialog.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/node_style.h"
#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPushButton>

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Cells are named color: or icon: followed by their value, with a bare color: for no colour; null
// when there is no such name.
QAbstractButton* cell(OverlayDialog* dialog, const QString& name) {
    return dialog->findChild<QAbstractButton*>(name);
}

// Whether the cell shows its glyph in this colour somewhere.
bool drawsIn(QAbstractButton* cell, const QColor& color) {
    // Looks for one solid pixel, since the blended edges of a glyph match no colour reliably.
    const QImage image = cell->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Fully opaque and at most 7 off in each channel: for a red of 0xDC, which is 220, 213
            // to 227 pass.
            if (pixel.alpha() == 255 && qAbs(pixel.red() - color.red()) < 8 &&
                qAbs(pixel.green() - color.green()) < 8 && qAbs(pixel.blue() - color.blue()) < 8)
                return true;
        }
    return false;
}

QStringList checkedCells(OverlayDialog* dialog) {
    QStringList names;
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->isCheckable() && button->isChecked())
            names.append(button->objectName());
    // Sorted, as the search follows the widget tree; expected lists are therefore written with
    // color: before icon:.
    names.sort();
    return names;
}

} // namespace

class TestNodeStyle : public QObject {
    Q_OBJECT
    QWidget* m_window = nullptr;

private slots:
    void initTestCase() { applyAppTheme(AppThemeId::light); }
    void init() {
        m_window = new QWidget;
        m_window->resize(900, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup() { delete m_window; }

    void colorOf_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("expected"); // 0: none
        QTest::newRow("upper case") << s("#2563EB") << QRgb(0xFF2563EB);
        QTest::newRow("lower case") << s("#2563eb") << QRgb(0xFF2563EB);
        // With its alpha byte black is 0xFF000000, so it stays distinct from 0, the mark for no
        // colour.
        QTest::newRow("black") << s("#000000") << QRgb(0xFF000000);
        QTest::newRow("empty") << s("") << QRgb(0);
        QTest::newRow("no hash") << s("2563EB") << QRgb(0);
        // The count includes the hash: a valid text has exactly 7 characters.
        QTest::newRow("six characters") << s("#2563E") << QRgb(0);
        QTest::newRow("eight characters") << s("#2563EBF") << QRgb(0);
        QTest::newRow("not hexadecimal") << s("#25G3EB") << QRgb(0);
        // The length is right here and in the next row; number parsers often accept a leading sign
        // or blank, so each character has to be a hexadecimal digit.
        QTest::newRow("sign inside") << s("#+563EB") << QRgb(0);
        QTest::newRow("blank inside") << s("# 563EB") << QRgb(0);
    }
    void colorOf() {
        QFETCH(QString, text);
        QFETCH(QRgb, expected);
        const std::optional<QColor> color = nodeColorOf(text);
        QCOMPARE(color.has_value(), expected != 0);
        if (color)
            QCOMPARE(color->rgba(), expected);
    }

    void iconByKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << s("rocket") << s("rocket");
        // Keys are case-sensitive, and whatever is not found gives the folder.
        QTest::newRow("capital letter") << s("Rocket") << s("folder");
        QTest::newRow("empty") << s("") << s("folder");
        QTest::newRow("unknown") << s("spaceship") << s("folder");
        QTest::newRow("last entry") << s("bookmark") << s("bookmark");
    }
    void iconByKey() {
        QFETCH(QString, key);
        QTEST(nodeIconByKey(key).key, "expected");
    }

    void everyGlyphIsBundled() {
        // Fixed sizes: adding or removing an icon or a colour means changing these too.
        QCOMPARE(nodeIcons().size(), 26);
        QCOMPARE(nodeColorChoices().size(), 18);
        for (const NodeIcon& icon : nodeIcons())
            for (const QString& glyph : {icon.filled, icon.outlined})
                QVERIFY2(QFile::exists(s(":/assets/icons/material/") + glyph + s(".svg")), qPrintable(glyph));
        QVERIFY(nodeIconByKey(s("heart")).filled != nodeIconByKey(s("heart")).outlined);
    }

    // A folder's glyph is an outline: it covers clearly less than the collection's filled glyph,
    // also for the icons whose outlined style the set draws filled.
    void outlinedGlyphsAreOutlines_data() {
        QTest::addColumn<QString>("key");
        for (const char* key : {"folder", "work", "person", "star", "heart", "home", "lock", "mail", "chat",
                                "bookmark", "cloud", "flag"})
            QTest::newRow(key) << s(key);
    }
    void outlinedGlyphsAreOutlines() {
        QFETCH(QString, key);
        // Counts the pixels more than half opaque; the tint does not matter, only alpha is read.
        const auto coverage = [](const QString& glyph) {
            const QImage image = tintedPixmap(glyph, 48, Qt::black).toImage();
            int covered = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    covered += qAlpha(image.pixel(x, y)) > 128;
            return covered;
        };
        const NodeIcon& icon = nodeIconByKey(key);
        // An unknown key would give the folder, and the test would measure the wrong icon
        // unnoticed.
        QCOMPARE(icon.key, key);
        const int filled = coverage(icon.filled);
        const int outlined = coverage(icon.outlined);
        QVERIFY(filled > 0);
        // Less than 80 % in whole numbers: with 1000 filled pixels, 799 outlined ones pass and 800
        // do not.
        QVERIFY2(outlined * 10 < filled * 8, qPrintable(s("%1 of %2").arg(outlined).arg(filled)));
    }

    // Follows one visit to the dialog: the given pair is checked at the start, each click replaces
    // the choice within its own group, and saving calls back with the last pair.
    void choosingUpdatesThePreviewAndSaveReturnsThePair() {
        std::optional<NodeStyleChoice> result;
        int calls = 0;
        OverlayDialog* dialog = showNodeStyleDialog(m_window, s("#2563EB"), true, s("rocket"), s("Style"),
                                                    [&](std::optional<NodeStyleChoice> choice) {
                                                        ++calls;
                                                        result = choice;
                                                    });
        QCOMPARE(checkedCells(dialog), (QStringList{s("color:#2563EB"), s("icon:rocket")}));
        QAbstractButton* rocket = cell(dialog, s("icon:rocket"));
        QCOMPARE(rocket->toolTip(), s("rocket"));
        QVERIFY(drawsIn(rocket, QColor(0x25, 0x63, 0xEB)));

        QTest::mouseClick(cell(dialog, s("color:#DC2626")), Qt::LeftButton);
        QVERIFY(drawsIn(rocket, QColor(0xDC, 0x26, 0x26))); // at once, before saving
        // Bug is not the chosen icon yet, so it must not take the colour.
        QVERIFY(!drawsIn(cell(dialog, s("icon:bug")), QColor(0xDC, 0x26, 0x26)));

        QTest::mouseClick(cell(dialog, s("icon:bug")), Qt::LeftButton);
        QTest::mouseClick(cell(dialog, s("color:")), Qt::LeftButton); // no colour
        QCOMPARE(checkedCells(dialog), (QStringList{s("color:"), s("icon:bug")}));
        QVERIFY(!drawsIn(cell(dialog, s("icon:bug")), QColor(0xDC, 0x26, 0x26)));

        QTest::mouseClick(dialog->findChild<QPushButton*>(s("actionButton")), Qt::LeftButton);
        // The callback has already run when the click returns, and exactly once.
        QCOMPARE(calls, 1);
        QVERIFY(result);
        QCOMPARE(result->icon, s("bug"));
        QCOMPARE(result->color, QString());
    }

    // Neither teal nor spaceship has a cell, so nothing is checked; saving without a click must
    // not replace them with a default.
    void unknownValuesSelectNothingAndComeBackUnchanged() {
        std::optional<NodeStyleChoice> result;
        OverlayDialog* dialog =
            showNodeStyleDialog(m_window, s("teal"), false, s("spaceship"), s("Style"),
                                [&](std::optional<NodeStyleChoice> choice) { result = choice; });
        QVERIFY(checkedCells(dialog).isEmpty());
        QTest::mouseClick(dialog->findChild<QPushButton*>(s("actionButton")), Qt::LeftButton);
        QVERIFY(result);
        QCOMPARE(result->icon, s("spaceship"));
        QCOMPARE(result->color, s("teal"));
    }

    void cancellingGivesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << s("cancel");
        QTest::newRow("escape") << s("escape");
        QTest::newRow("outside") << s("outside");
    }
    void cancellingGivesNothing() {
        QFETCH(QString, how);
        // A list tells a callback without a value, one empty entry, from no callback at all or a
        // repeated one.
        QList<std::optional<NodeStyleChoice>> results;
        OverlayDialog* dialog =
            showNodeStyleDialog(m_window, s(""), true, s("folder"), s("Style"),
                                [&](std::optional<NodeStyleChoice> choice) { results.append(choice); });
        // A change is made first, so cancelling has something to discard.
        QTest::mouseClick(cell(dialog, s("icon:star")), Qt::LeftButton);
        if (how == s("cancel"))
            QTest::mouseClick(dialog->findChild<QPushButton*>(s("cancelButton")), Qt::LeftButton);
        else if (how == s("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(results.size(), 1);
        QVERIFY(!results.first());
    }
};

QTEST_MAIN(TestNodeStyle)
#include "tst_node_style.moc"
