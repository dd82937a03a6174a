/*
 * Tests the list of short-lived user messages: which calls add one, when an equal one is replaced,
 * how many can be present and when they expire. Tests create their own NoticeCenter, so ids start
 * at 0 and no notices are left over, except the one for the shared instance. A QSignalSpy counts
 * the changed signal, and it is created after the setup calls where only later changes should
 * count. Expiry runs on real timers, so the tests that need it shorten the lifetime first and then
 * let the event loop run.
 */
#include <QSignalSpy>
#include <QTest>

#include "state/app_notice.h"

using namespace orvella;
using namespace std::chrono_literals;

class TestAppNotice : public QObject {
    Q_OBJECT
private slots:
    void blankMessagesRaiseNothing_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
        QTest::newRow("line breaks and tabs") << QStringLiteral("\n \t\r\n");
    }
    // Covers the list, the signal and the id counter, since a blank message must leave no trace in
    // any of them.
    void blankMessagesRaiseNothing() {
        QFETCH(QString, message);
        NoticeCenter center;
        QSignalSpy spy(&center, &NoticeCenter::changed);
        center.show(message, NoticeKind::info);
        QVERIFY(center.notices().isEmpty());
        QCOMPARE(spy.count(), 0);
        center.show(QStringLiteral("real"), NoticeKind::info);
        QCOMPARE(center.notices().first().id, 0); // the counter did not move
    }

    // Blanks matter only for deciding whether a message is empty; the text that is stored is not
    // trimmed.
    void messageIsKeptAsGiven() {
        NoticeCenter center;
        center.show(QStringLiteral("  Saved \n"), NoticeKind::success);
        QCOMPARE(center.notices().first().message, QStringLiteral("  Saved \n"));
        QCOMPARE(center.notices().first().kind, NoticeKind::success);
    }

    // Showing Copied, Other and Copied again hands out ids 0, 1 and 2. The old Copied is removed
    // and the new one appended, which leaves Other first and id 2 last.
    void equalNoticeMovesToTheEndWithNewId() {
        NoticeCenter center;
        center.show(QStringLiteral("Copied"), NoticeKind::success);
        center.show(QStringLiteral("Other"), NoticeKind::info);
        QSignalSpy spy(&center, &NoticeCenter::changed);
        center.show(QStringLiteral("Copied"), NoticeKind::success);
        // Removal and insertion are announced together by one signal, not by two.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(center.notices().size(), 2);
        QCOMPARE(center.notices()[0].message, QStringLiteral("Other"));
        QCOMPARE(center.notices()[1].message, QStringLiteral("Copied"));
        QCOMPARE(center.notices()[1].id, 2);
    }

    // Notices count as equal only when kind and exact text both match, so a different letter case
    // or a trailing blank makes a new one. Four notices stay below the limit of five, so none is
    // pushed out here.
    void sameTextOfAnotherKindOrCaseStays() {
        NoticeCenter center;
        center.show(QStringLiteral("Done"), NoticeKind::success);
        center.show(QStringLiteral("Done"), NoticeKind::error);
        center.show(QStringLiteral("done"), NoticeKind::error);
        center.show(QStringLiteral("Done "), NoticeKind::error);
        QCOMPARE(center.notices().size(), 4);
    }

    void replacedNoticeGetsAFreshLifetime() {
        NoticeCenter center;
        center.setLifetime(1000ms);
        center.show(QStringLiteral("Copied"), NoticeKind::success);
        QTest::qWait(700);
        center.show(QStringLiteral("Copied"), NoticeKind::success);
        // The first notice would end at 1000 ms and its replacement ends at about 1700 ms. At
        // about 1400 ms one notice must still be there, which fails if the old timer can remove
        // the new entry.
        QTest::qWait(700); // past the first notice's end, within the second's
        QCOMPARE(center.notices().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(center.notices().isEmpty(), 3000);
    }

    // Six notices against a limit of five: n0, the oldest, is dropped and n1 to n5 remain.
    void atMostFiveAndOverflowTimerNeverFires() {
        NoticeCenter center;
        center.setLifetime(300ms);
        for (int i = 0; i < 6; ++i)
            center.show(QStringLiteral("n%1").arg(i), NoticeKind::info);
        QCOMPARE(center.notices().size(), NoticeCenter::maxNotices);
        QCOMPARE(center.notices().first().message, QStringLiteral("n1"));
        QCOMPARE(center.notices().last().message, QStringLiteral("n5"));

        // Created after the six calls, so it counts only the removals on expiry.
        QSignalSpy spy(&center, &NoticeCenter::changed);
        QTRY_VERIFY_WITH_TIMEOUT(center.notices().isEmpty(), 3000);
        // The list is already empty; the extra time gives a leftover sixth timer the chance to
        // fire and be counted.
        QTest::qWait(100);
        QCOMPARE(spy.count(), 5); // the dropped notice's timer was cancelled
    }

    void dismissRemovesOnlyThatNotice() {
        NoticeCenter center;
        center.setLifetime(300ms);
        center.show(QStringLiteral("a"), NoticeKind::info);
        center.show(QStringLiteral("b"), NoticeKind::warning);
        // Read from the list before the dismissal, as the entry is gone afterwards.
        const int firstId = center.notices().first().id;
        QSignalSpy spy(&center, &NoticeCenter::changed);
        center.dismiss(firstId);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(center.notices().size(), 1);
        QCOMPARE(center.notices().first().message, QStringLiteral("b"));

        // Dismissing a notice twice, or an id that was never given out, changes nothing and sends
        // no signal.
        center.dismiss(firstId);
        center.dismiss(42);
        QCOMPARE(spy.count(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(center.notices().isEmpty(), 3000);
        QTest::qWait(100);
        // One signal came from the dismissal and one from the expiry of b. A third would mean that
        // the timer of a was still running.
        QCOMPARE(spy.count(), 2); // only b's timer fired
    }

    void showAppNoticeUsesTheSharedCenter() {
        NoticeCenter& shared = NoticeCenter::instance();
        QCOMPARE(&shared, &NoticeCenter::instance());
        // The shared instance outlives a single test, so the size is compared with what was there
        // before and not with a fixed number.
        const qsizetype before = shared.notices().size();
        showAppNotice(QStringLiteral("shared"), NoticeKind::warning);
        QCOMPARE(shared.notices().size(), before + 1);
        QCOMPARE(shared.notices().last().kind, NoticeKind::warning);
    }

    // Pins the exact text, which includes the type name in front of the value.
    void kindTextForm() {
        QCOMPARE(noticeKindText(NoticeKind::info), QStringLiteral("NoticeKind.info"));
        QCOMPARE(noticeKindText(NoticeKind::error), QStringLiteral("NoticeKind.error"));
    }
};

QTEST_GUILESS_MAIN(TestAppNotice)
#include "tst_app_notice.moc"
