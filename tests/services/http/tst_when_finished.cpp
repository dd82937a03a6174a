#include "services/http/when_finished.h"

#include "support/await.h"

#include <QPromise>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace orvella;
using namespace orvella::test;

namespace {

QString messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
}

} // namespace

class TestWhenFinished : public QObject {
    Q_OBJECT

private slots:
    void deliversValueOrError_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("value") << false << false << "42";
        QTest::newRow("exception") << true << false << "refused";
        QTest::newRow("promise dropped unfinished") << false << true << "The operation was cancelled";
    }
    void deliversValueOrError() {
        QFETCH(bool, fails);
        QFETCH(bool, dropped);
        QFETCH(QString, outcome);
        QObject context;
        auto promise = std::make_unique<QPromise<int>>();
        promise->start();
        std::optional<QString> seen;
        whenFinished(promise->future(), &context, [&](std::optional<int> value, std::exception_ptr error) {
            QCOMPARE(value.has_value(), !error);
            seen = error ? messageOf(error) : QString::number(*value);
        });
        if (dropped) {
            promise.reset();
        } else {
            if (fails)
                promise->setException(std::make_exception_ptr(std::runtime_error("refused")));
            else
                promise->addResult(42);
            promise->finish();
        }
        QVERIFY(awaitTrue([&] { return seen.has_value(); }));
        QCOMPARE(*seen, outcome);
    }

    void voidFuture() {
        QObject context;
        QPromise<void> ok;
        QPromise<void> failing;
        ok.start();
        failing.start();
        int calls = 0;
        std::exception_ptr okError = std::make_exception_ptr(1);
        std::exception_ptr failure;
        whenFinished(ok.future(), &context, [&](std::exception_ptr error) {
            okError = error;
            ++calls;
        });
        whenFinished(failing.future(), &context, [&](std::exception_ptr error) {
            failure = error;
            ++calls;
        });
        ok.finish();
        failing.setException(std::make_exception_ptr(std::runtime_error("no")));
        failing.finish();
        QVERIFY(awaitTrue([&] { return calls == 2; }));
        QVERIFY(!okError);
        QCOMPARE(messageOf(failure), QStringLiteral("no"));
    }

    // The context goes first (a dialog closed while its call runs): the callback never runs.
    void destroyedContextRunsNothing() {
        auto context = std::make_unique<QObject>();
        QPromise<int> promise;
        promise.start();
        bool ran = false;
        whenFinished(promise.future(), context.get(),
                     [&](std::optional<int>, std::exception_ptr) { ran = true; });
        context.reset();
        promise.addResult(1);
        promise.finish();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    // The callback may destroy the context that owns the watcher.
    void callbackMayDestroyItsContext() {
        auto* context = new QObject;
        QPointer<QObject> watch(context);
        QPromise<int> promise;
        promise.start();
        int got = 0;
        whenFinished(promise.future(), context, [&](std::optional<int> value, std::exception_ptr) {
            delete context;
            got = *value;
        });
        promise.addResult(7);
        promise.finish();
        QVERIFY(awaitTrue([&] { return got == 7; }));
        QVERIFY(!watch);
    }
};

QTEST_GUILESS_MAIN(TestWhenFinished)
#include "tst_when_finished.moc"
