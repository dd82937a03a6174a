#include "services/http/thread_mailbox.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <memory>
#include <stdexcept>

using namespace orvella;

class TestThreadMailbox : public QObject {
    Q_OBJECT
private slots:
    // Work posted from another thread runs on the mailbox's thread in the order it was posted, all of
    // it in one turn of the loop, and a failing piece does not keep the rest from running.
    void runsPostedWorkInOrderOnItsThread() {
        ThreadMailbox mailbox;
        QList<int> ran;
        QList<QThread*> threads;
        std::unique_ptr<QThread> poster(QThread::create([&] {
            for (int i = 0; i < 3; ++i)
                mailbox.post([&, i] {
                    threads.append(QThread::currentThread());
                    ran.append(i);
                    if (i == 1)
                        throw std::runtime_error("failing work");
                });
        }));
        poster->start();
        QVERIFY(poster->wait(5000));
        QVERIFY(ran.isEmpty());
        QTest::ignoreMessage(QtWarningMsg, "Work handed to a thread failed: failing work");
        QCoreApplication::processEvents();
        QCOMPARE(ran, (QList<int>{0, 1, 2}));
        QCOMPARE(threads, (QList<QThread*>(3, QThread::currentThread())));

        mailbox.post([&] { ran.append(3); });
        QCoreApplication::processEvents();
        QCOMPARE(ran.last(), 3);
    }

    // Waiting briefly runs work that another thread posts meanwhile, on the mailbox's thread and without
    // a turn of the event loop; the wake-up posted with it then finds nothing left to run.
    void awaitBrieflyRunsWorkThatComes() {
        ThreadMailbox mailbox;
        QList<QThread*> threads;
        std::unique_ptr<QThread> poster(
            QThread::create([&] { mailbox.post([&] { threads.append(QThread::currentThread()); }); }));
        poster->start();
        mailbox.awaitBriefly(std::chrono::seconds(30));
        QCOMPARE(threads, QList<QThread*>{QThread::currentThread()});
        QVERIFY(poster->wait(5000));
        QCoreApplication::processEvents();
        QCOMPARE(threads.size(), 1);
    }

    // Work still waiting when the mailbox goes is dropped.
    void dropsWaitingWorkWithTheMailbox() {
        bool ran = false;
        {
            ThreadMailbox mailbox;
            mailbox.post([&] { ran = true; });
        }
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }
};

QTEST_GUILESS_MAIN(TestThreadMailbox)
#include "tst_thread_mailbox.moc"
