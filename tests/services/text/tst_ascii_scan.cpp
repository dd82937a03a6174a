#include <QTest>

#include "services/text/ascii_scan.h"

using namespace orvella;

class TestAsciiScan : public QObject {
    Q_OBJECT
private slots:
    // One byte past ASCII is found wherever it is: in a whole word of eight or in the tail after them.
    void findsAnyByteBeyondAscii_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("at"); // -1: all ASCII
        QTest::addColumn<char>("byte");
        QTest::newRow("empty") << 0 << -1 << 'a';
        QTest::newRow("all ASCII, words and a tail") << 21 << -1 << 'a';
        QTest::newRow("DEL is ASCII") << 16 << 5 << '\x7F';
        for (const int at : {0, 7, 8, 15, 16, 20})
            QTest::addRow("0x80 at %d", at) << 21 << at << '\x80';
        QTest::newRow("0xFF in the tail") << 11 << 10 << '\xFF';
    }
    void findsAnyByteBeyondAscii() {
        QFETCH(int, length);
        QFETCH(int, at);
        QFETCH(char, byte);
        QByteArray bytes(length, 'a');
        if (at >= 0)
            bytes[at] = byte;
        QCOMPARE(allAscii(bytes.constData(), bytes.size()),
                 at < 0 || static_cast<unsigned char>(byte) < 0x80);
    }

    // Each of the eight lanes is tested, and bytes next to the one looked for are not taken for it.
    void findsTheByteInAnyLane_data() {
        QTest::addColumn<unsigned char>("wanted");
        QTest::addColumn<unsigned char>("other");
        QTest::newRow("line feed among its neighbours") << (unsigned char)('\n') << (unsigned char)('\v');
        QTest::newRow("tab beside a byte one less") << (unsigned char)('\t') << (unsigned char)('\b');
        QTest::newRow("zero among 0x80") << (unsigned char)(0) << (unsigned char)(0x80);
        QTest::newRow("0xFF among 0xFE") << (unsigned char)(0xFF) << (unsigned char)(0xFE);
    }
    void findsTheByteInAnyLane() {
        QFETCH(unsigned char, wanted);
        QFETCH(unsigned char, other);
        const std::uint64_t others = 0x0101010101010101u * other;
        QVERIFY(!hasByte(others, wanted));
        for (int lane = 0; lane < 8; ++lane) {
            const std::uint64_t word =
                (others & ~(std::uint64_t(0xFF) << (8 * lane))) | (std::uint64_t(wanted) << (8 * lane));
            QVERIFY2(hasByte(word, wanted), qPrintable(QString::number(lane)));
        }
    }
};

QTEST_GUILESS_MAIN(TestAsciiScan)
#include "tst_ascii_scan.moc"
