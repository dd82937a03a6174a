#include <QTest>

#include "services/http/body_buffer.h"

using namespace orvella;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Bytes that differ from their neighbours and from the bytes a page or a block away.
QByteArray pattern(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i * 131 + (i >> 12) * 7 + (i >> 21));
    return bytes;
}

void appendInChunks(BodyBuffer& buffer, const QByteArray& bytes, qint64 chunk) {
    for (qint64 at = 0; at < bytes.size(); at += chunk)
        buffer.append(bytes.constData() + at, std::min(chunk, bytes.size() - at));
}

} // namespace

class TestBodyBuffer : public QObject {
    Q_OBJECT
private slots:
    // Whatever room was announced and however the bytes come, the body is every byte in order: none
    // lost where blocks meet, none cleared where room ahead was given back.
    void keepsEveryByteInOrder_data() {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("chunk");
        QTest::newRow("a few bytes") << qint64(0) << qint64(100) << qint64(16384);
        QTest::newRow("no length, blocks of every size") << qint64(0) << 10 * kMiB + 7 << qint64(7919);
        QTest::newRow("the length announced") << 6 * kMiB << 6 * kMiB << qint64(16384);
        QTest::newRow("less announced than comes") << 5 * kMiB << 9 * kMiB + 3 << qint64(512 * 1024);
        QTest::newRow("more announced than comes") << 16 * kMiB << 3 * kMiB + 1 << qint64(7919);
    }
    void keepsEveryByteInOrder() {
        QFETCH(qint64, announced);
        QFETCH(qint64, size);
        QFETCH(qint64, chunk);
        const QByteArray bytes = pattern(size);
        BodyBuffer buffer;
        buffer.reserve(announced);
        appendInChunks(buffer, bytes, chunk);
        QCOMPARE(buffer.size(), size);
        QVERIFY(buffer.take() == bytes);
        QCOMPARE(buffer.size(), 0);
    }

    // A buffer cleared or taken halfway starts over: nothing of the earlier body is in the next.
    void startsOverAfterClearAndTake() {
        const QByteArray first = pattern(5 * kMiB);
        const QByteArray second = pattern(6 * kMiB).right(6 * kMiB - 1);
        BodyBuffer buffer;
        buffer.reserve(8 * kMiB);
        appendInChunks(buffer, first, 65536);
        buffer.clear();
        buffer.reserve(8 * kMiB);
        appendInChunks(buffer, second, 65536);
        QVERIFY(buffer.take() == second);
        appendInChunks(buffer, first, 65536);
        QVERIFY(buffer.take() == first);
    }
};

QTEST_GUILESS_MAIN(TestBodyBuffer)
#include "tst_body_buffer.moc"
