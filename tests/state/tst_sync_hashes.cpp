/*
 * Puts an ordered store of id and text pairs through sets and removals and compares it with a
 * plain model that takes the same changes. A snapshot is read back by parsing the text it appends,
 * so order, values and written form are tested together.
 */
#include <QTest>

#include "state/sync_hashes.h"

#include <nlohmann/json.hpp>

using namespace orvella;
using Json = nlohmann::ordered_json;

namespace {

// Enough entries to fill several blocks of member texts.
constexpr int kCount = 3000;

QString idOf(int i) {
    return QStringLiteral("id-%1").arg(i);
}

Json jsonOf(const SyncHashes::Snapshot& snapshot) {
    QByteArray out;
    snapshot.appendJson(out);
    return Json::parse(out.toStdString());
}

} // namespace

class TestSyncHashes : public QObject {
    Q_OBJECT

private slots:
    // A snapshot is the state when it was taken, whatever changes after; the hashes go on changing.
    void aSnapshotStaysAsTaken() {
        SyncHashes hashes;
        Json expected = Json::object();
        for (int i = 0; i < kCount; ++i) {
            hashes.set(idOf(i), QStringLiteral("h%1").arg(i));
            expected[idOf(i).toStdString()] = QStringLiteral("h%1").arg(i).toStdString();
        }
        const SyncHashes::Snapshot before = hashes.snapshot();
        QVERIFY(hashes.set(idOf(5), QStringLiteral("changed")));
        QVERIFY(hashes.remove(idOf(2000)));
        QVERIFY(hashes.set(QStringLiteral("new"), QStringLiteral("n")));
        // Setting the value already held gives false, so the result tells a change from a repeat.
        QVERIFY(!hashes.set(idOf(6), QStringLiteral("h6")));
        QVERIFY(jsonOf(before) == expected);

        expected[idOf(5).toStdString()] = "changed";
        expected.erase(idOf(2000).toStdString());
        expected["new"] = "n";
        // Ordered JSON compares places too: the changed entry stays where it was and the new id
        // comes last.
        QVERIFY(jsonOf(hashes.snapshot()) == expected);
        QCOMPARE(hashes.size(), qsizetype(kCount));
    }

    // Removing most entries compacts them: the rest keep their order and can still be changed in place.
    void removalsKeepTheOrder() {
        // In this form a value goes out as JSON and not as a string, so n is read back as a number
        // below.
        SyncHashes hashes(SyncHashes::ValueForm::json);
        for (int i = 0; i < kCount; ++i)
            hashes.set(idOf(i), QStringLiteral("{\"n\":%1}").arg(i));
        QStringList kept;
        for (int i = 0; i < kCount; ++i) {
            if (i % 3 == 0)
                kept.append(idOf(i));
            else
                QVERIFY(hashes.remove(idOf(i)));
        }
        QVERIFY(!hashes.remove(idOf(1)));
        QCOMPARE(hashes.ids(), kept);
        // 2997 is 3 * 999, the last entry kept, so finding it depends on every removal before it.
        QVERIFY(hashes.set(idOf(2997), QStringLiteral("{\"n\":\"last\"}")));
        QVERIFY(hashes.set(idOf(1), QStringLiteral("{\"n\":\"back\"}")));
        // An id set again after its removal goes to the end, not to its old place.
        kept.append(idOf(1));
        QCOMPARE(hashes.ids(), kept);
        const Json written = jsonOf(hashes.snapshot());
        QCOMPARE(written.size(), std::size_t(kept.size()));
        QVERIFY(written[idOf(2997).toStdString()]["n"] == "last");
        QVERIFY(written[idOf(3).toStdString()]["n"] == 3);
        QCOMPARE(hashes.value(idOf(1)), std::optional(QStringLiteral("{\"n\":\"back\"}")));
    }
};

QTEST_GUILESS_MAIN(TestSyncHashes)
#include "tst_sync_hashes.moc"
