/*
 * Checks that bodyText reads bytes in a given charset as the right text and returns an empty
 * optional where they are not valid in it. Most rows repeat a short pattern to more than 19 MiB,
 * so that characters and errors fall far into the body and across block edges, and a few stay
 * short. A null QString in the table stands for a body that must be refused.
 */
#include <QCryptographicHash>
#include <QTest>

#include "services/http/body_text.h"

using namespace orvella;
using namespace Qt::StringLiterals;

// QTest keeps column values by meta-type, so the enum has to be declared as one. The macro
// specializes a template and must stay outside any namespace.
Q_DECLARE_METATYPE(orvella::BodyCharset)

namespace {

// Enough repetitions of a pattern for many blocks, with characters of one to four bytes falling
// across the edges between blocks.
constexpr qsizetype kManyBlocks = qsizetype(19) << 20;

int repetitions(qsizetype patternBytes) {
    // The division rounds down and the added one makes up for it: a pattern of 10 bytes gives
    // 19922944 / 10 + 1 = 1992295 repetitions, or 19922950 bytes.
    return int(kManyBlocks / patternBytes + 1);
}

} // namespace

class TestBodyText : public QObject {
    Q_OBJECT
private slots:
    // A body reads as the text its bytes spell, however long, and fails wherever the wrong bytes are.
    void readsAsTheTextItsBytesSpell_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<BodyCharset>("charset");
        QTest::addColumn<QString>("text"); // null: the bytes are not valid
        // These take 1 + 2 + 3 + 4 = 10 bytes in UTF-8. Ten does not divide a power of two, so
        // edges at multiples of one fall at different places in the pattern.
        const QString mixed = u"a\u00e9\u20ac\U0001F600"_s;
        const int times = repetitions(mixed.toUtf8().size());
        const QByteArray mixedBytes = mixed.toUtf8().repeated(times);
        QTest::newRow("utf-8, characters across block edges")
            << mixedBytes << BodyCharset::Utf8 << mixed.repeated(times);
        // Qt's own UTF-8 decoding drops a leading mark, so the expected text is built from the
        // literal and not decoded from the bytes.
        QTest::newRow("utf-8, byte-order marks kept, the first too")
            << u"\uFEFFx"_s.toUtf8().repeated(times) << BodyCharset::Utf8 << u"\uFEFFx"_s.repeated(times);
        QTest::newRow("utf-8, a wrong byte late")
            << mixedBytes + "\xff" + mixedBytes << BodyCharset::Utf8 << QString();
        QTest::newRow("utf-8, cut short at the end")
            << mixedBytes + "\xe2\x82" << BodyCharset::Utf8 << QString();
        // A UTF-8 character has at most three continuation bytes, so five in a row cannot be the
        // rest of one that was cut at the edge.
        QTest::newRow("utf-8, stray continuation bytes at a block edge")
            << QByteArray(qsizetype(4) << 20, 'a') + "\x80\x80\x80\x80\x80" + mixedBytes << BodyCharset::Utf8
            << QString();
        QTest::newRow("utf-8, short") << QByteArray("caf\xc3\xa9") << BodyCharset::Utf8 << u"caf\u00e9"_s;
        QTest::newRow("utf-8, short and wrong") << QByteArray("caf\xc3") << BodyCharset::Utf8 << QString();
        QByteArray everyByte;
        for (int byte = 0; byte < 256; ++byte)
            everyByte += char(byte);
        QTest::newRow("latin-1, every byte") << everyByte.repeated(repetitions(256)) << BodyCharset::Latin1
                                             << QString::fromLatin1(everyByte).repeated(repetitions(256));
        QTest::newRow("us-ascii") << QByteArray("plain text ").repeated(repetitions(11)) << BodyCharset::Ascii
                                  << u"plain text "_s.repeated(repetitions(11));
        QTest::newRow("us-ascii, a high byte late")
            << QByteArray("plain text ").repeated(repetitions(11)) + "\xe9" << BodyCharset::Ascii
            << QString();
        // An empty string that is not null: an empty body is valid and reads as empty text.
        QTest::newRow("empty") << QByteArray() << BodyCharset::Utf8 << u""_s;
    }

    void readsAsTheTextItsBytesSpell() {
        QFETCH(QByteArray, bytes);
        QFETCH(BodyCharset, charset);
        QFETCH(QString, text);
        // Bytes of its own, and bytes shared with the caller.
        for (QByteArray given : {QByteArray(bytes.constData(), bytes.size()), bytes}) {
            const std::optional<PackedText> read = bodyText(std::move(given), charset);
            QCOMPARE(read.has_value(), !text.isNull());
            if (read)
                QVERIFY(*read == text);
        }
    }

    // Bytes someone else holds are left whole.
    void sharedBytesStayWhole() {
        const QByteArray bytes = QByteArray("a\xc3\xa9\xe2\x82\xac").repeated(repetitions(6));
        // A digest is kept because a QByteArray copy would share its data with `bytes`, and a
        // change made in place would show in both.
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        QVERIFY(bodyText(bytes, BodyCharset::Utf8));
        QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256), digest);
    }
};

QTEST_MAIN(TestBodyText)
#include "tst_body_text.moc"
