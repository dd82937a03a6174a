/*
 * Draws labels and tabs with Arabic, Persian and English text into images and compares their
 * pixels, to check that text keeps to the left and a count stands to its right. Two drawings that
 * differ only in their digits show where the digits lie, and a drawing compared with an empty
 * label shows where its ink lies. The event filter is installed once for the whole application,
 * before the first widget is drawn.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include "i18n/i18n.h"
#include "ui/common/left_to_right.h"

using namespace orvella;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// The columns where two drawings of a widget differ: where the changed part of its text lies.
std::pair<int, int> changedColumns(const QImage& a, const QImage& b) {
    // Starts as an empty range, so equal images give {width, -1}. The second image is read at the
    // first one's coordinates and must be at least as large.
    int first = a.width(), last = -1;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

QImage drawn(QWidget& widget) {
    widget.show();
    // Handles pending events before the grab, so that what the filter and the layout change is in
    // the picture.
    QApplication::processEvents();
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return image;
}

QImage label(const QString& text) {
    QLabel view(text);
    view.setAutoFillBackground(false);
    // One fixed size for each label, so that their images can be compared pixel by pixel.
    view.resize(300, 24);
    return drawn(view);
}

// The columns where a label's text has ink.
std::pair<int, int> inkColumns(const QImage& drawnLabel) {
    return changedColumns(drawnLabel, label(QString()));
}

QImage tab(const QString& text) {
    QTabBar view;
    view.addTab(text);
    view.resize(view.sizeHint() + QSize(40, 0));
    return drawn(view);
}

} // namespace

class TestLeftToRight : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qApp->installEventFilter(new LeftToRightAlignment(qApp)); }

    void words_data() {
        QTest::addColumn<QString>("word");
        QTest::newRow("Arabic") << s("المعاملات");
        QTest::newRow("Persian") << s("پارامترها");
        QTest::newRow("English") << s("Params");
    }

    // Labels and fields keep to the left edge whatever the script of their text.
    void words() {
        QFETCH(QString, word);
        // The label is 300 pixels wide, so a word set to the right would begin far beyond column
        // 4.
        QVERIFY(inkColumns(label(word)).first < 4);
        QLineEdit field(word);
        field.resize(300, 30);
        field.show();
        QApplication::processEvents();
        // Qt swaps left and right for right-to-left layouts unless AlignAbsolute is set.
        QVERIFY(field.alignment() & Qt::AlignAbsolute);
        QLabel centred(word);
        // An alignment chosen on purpose has to survive the filter.
        centred.setAlignment(Qt::AlignCenter);
        centred.show();
        QApplication::processEvents();
        QCOMPARE(centred.alignment(), Qt::AlignCenter);
    }

    void countsFollowTheirLabel_data() { words_data(); }
    // A count stands after its label, on the right, in a label and in a tab.
    void countsFollowTheirLabel() {
        QFETCH(QString, word);
        const int wordEnd = inkColumns(label(word)).second;
        // Both digits differ between 22 and 11, so the range covers the whole count; 12 against 11
        // would show only the last digit.
        const auto [first, last] = changedColumns(label(withCount(word, 22)), label(withCount(word, 11)));
        QVERIFY2(first > wordEnd,
                 qPrintable(QStringLiteral("digits at %1, word ends at %2").arg(first).arg(wordEnd)));
        const QImage two = tab(withCount(word, 22));
        const auto digits = changedColumns(two, tab(withCount(word, 11)));
        QVERIFY(digits.first > two.width() / 2);
        // Equal drawings would give first 300 and last -1, and the check against wordEnd would
        // pass without any digits found.
        QVERIFY(last >= first);
    }

    void countInsideATranslation_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("Arabic") << s("ar");
        QTest::newRow("Persian") << s("fa");
        QTest::newRow("English") << s("en");
    }
    // "Headers (5)": the count stays on the right of the word in every language.
    void countInsideATranslation() {
        QFETCH(QString, language);
        setCurrentLanguageCode(language);
        const QImage five = label(countedText("r.headers_count", 55));
        const auto digits = changedColumns(five, label(countedText("r.headers_count", 11)));
        // After the digits only the closing bracket may follow; 12 pixels leave room for that but
        // not for a word.
        const int inkEnd = inkColumns(five).second;
        QVERIFY2(inkEnd - digits.second < 12,
                 qPrintable(QStringLiteral("digits end at %1, text at %2").arg(digits.second).arg(inkEnd)));
        // The language outlasts the test, so English is put back for what runs next.
        setCurrentLanguageCode(s("en"));
    }
};

QTEST_MAIN(TestLeftToRight)
#include "tst_left_to_right.moc"
