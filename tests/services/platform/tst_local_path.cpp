/*
 * Checks that decodeLocalPath and encodeLocalPath together give back the same bytes, whether or
 * not a file name is valid UTF-8. Valid names must also decode to the expected text.
 */
#include "services/platform/local_path.h"

#include <QTest>

using namespace orvella;
using namespace Qt::StringLiterals;

class TestLocalPath : public QObject {
    Q_OBJECT
private slots:
    void bytesComeBackUnchanged_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // empty: not UTF-8, only the bytes matter
        QTest::newRow("ASCII") << QByteArray("/home/u/a b.json") << u"/home/u/a b.json"_s;
        QTest::newRow("UTF-8") << QByteArray("/tmp/caf\xc3\xa9 \xe2\x82\xac.json") << u"/tmp/café €.json"_s;
        QTest::newRow("outside the basic plane") << QByteArray("/\xf0\x9f\x98\x80.yaml") << u"/😀.yaml"_s;
        QTest::newRow("Latin-1 name") << QByteArray("/tmp/caf\xe9.json") << QString();
        QTest::newRow("sequence cut short") << QByteArray("/a\xe2\x82") << QString();
        // The literal is split because b is a hexadecimal digit and would otherwise be read as
        // part of the escape \xaf.
        QTest::newRow("overlong slash") << QByteArray("/a\xc0\xaf"
                                                      "b")
                                        << QString();
        QTest::newRow("encoded surrogate") << QByteArray("/\xed\xa0\x80x") << QString();
        QTest::newRow("beyond U+10FFFF") << QByteArray("/\xf4\x90\x80\x80") << QString();
        // The first four bytes are U+10080, in UTF-16 the pair D800 DC80. The lone E9 after them
        // is not valid UTF-8, and both must come back.
        QTest::newRow("escape byte after a pair") << QByteArray("/\xf0\x90\x82\x80\xe9") << QString();
    }
    void bytesComeBackUnchanged() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const QString decoded = decodeLocalPath(bytes);
        QCOMPARE(encodeLocalPath(decoded), bytes);
        if (!text.isEmpty())
            QCOMPARE(decoded, text);
        else
            QVERIFY(!QByteArrayView(bytes).isValidUtf8());
    }
};

QTEST_GUILESS_MAIN(TestLocalPath)
#include "tst_local_path.moc"
