#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "db/queued_file_writer.h"

#include <atomic>
#include <memory>

using namespace orvella;

namespace {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

QueuedFileWriter::Text bytes(const QByteArray& text) {
    return [text](QByteArray& out) { out += text; };
}

} // namespace

class TestQueuedFileWriter : public QObject {
    Q_OBJECT

private slots:
    // A save being made while the next is asked for, and a save still waiting when a later one comes:
    // the file ends with the latest text, and the text given way to is never made.
    void theLatestSaveLands() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        QSemaphore started;
        QSemaphore release;
        std::atomic<int> madeSecond = 0;
        QueuedFileWriter writer;
        writer.write(
            path,
            [&](QByteArray& out) {
                started.release();
                release.acquire();
                out += "first";
            },
            FileAccess::ownerOnly, nullptr);
        started.acquire();
        writer.write(
            path,
            [&](QByteArray& out) {
                ++madeSecond;
                out += "second";
            },
            FileAccess::ownerOnly, nullptr);
        writer.write(path, bytes("third"), FileAccess::ownerOnly, nullptr);
        release.release();
        writer.flush();
        QCOMPARE(fileBytes(path), QByteArray("third"));
        QCOMPARE(madeSecond.load(), 0);
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // Saves of different files all land, none giving way to another's.
    void eachFileKeepsItsSave() {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a"));
        const QString b = dir.filePath(QStringLiteral("b"));
        QueuedFileWriter writer;
        writer.write(a, bytes("a1"), FileAccess::usual, nullptr);
        writer.write(b, bytes("b1"), FileAccess::usual, nullptr);
        writer.write(a, bytes("a2"), FileAccess::usual, nullptr);
        writer.flush();
        QCOMPARE(fileBytes(a), QByteArray("a2"));
        QCOMPARE(fileBytes(b), QByteArray("b1"));
    }

    // Leaving waits for the save that is on its way.
    void destroyingWaitsForTheLastSave() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        {
            QueuedFileWriter writer;
            writer.write(path, bytes("old"), FileAccess::usual, nullptr);
            writer.write(
                path,
                [](QByteArray& out) {
                    QThread::msleep(50); // still being made when the writer goes
                    out += "last";
                },
                FileAccess::usual, nullptr);
        }
        QCOMPARE(fileBytes(path), QByteArray("last"));
    }

    // A save that cannot be written is told, and the saves after it still land.
    void aFailedSaveIsToldAndTheNextLands() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone/state.json"));
        const QString next = dir.filePath(QStringLiteral("next"));
        QueuedFileWriter writer;
        QString reason;
        writer.write(path, bytes("x"), FileAccess::usual, [&](const QString& why) { reason = why; });
        writer.write(next, bytes("after"), FileAccess::usual, nullptr);
        writer.flush();
        QVERIFY2(reason.contains(path), qPrintable(reason));
        QCOMPARE(fileBytes(next), QByteArray("after"));
    }
};

QTEST_GUILESS_MAIN(TestQueuedFileWriter)
#include "tst_queued_file_writer.moc"
