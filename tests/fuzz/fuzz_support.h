#pragma once

#include <QFuture>
#include <QString>

#include <cstddef>
#include <cstdint>

// Shared by the fuzz targets: one entry point each, LLVMFuzzerTestOneInput, which libFuzzer drives in a
// campaign and replay_main.cpp drives over the saved corpus in the ordinary test run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace orvella::fuzz {

// The input as text, decoded as UTF-8 the way files are read (invalid bytes replaced).
QString textOf(const std::uint8_t* data, std::size_t size);

// A broken expectation: prints what failed and aborts, which both libFuzzer and CTest report.
[[noreturn]] void fail(const char* what);

inline void expect(bool condition, const char* what) {
    if (!condition)
        fail(what);
}

// The application object that database, plugins and workers need; made once per process.
void ensureApplication();

// Runs the event loop until the future has finished.
template <typename T> void await(QFuture<T>& future);

} // namespace orvella::fuzz

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>

namespace orvella::fuzz {

template <typename T> void await(QFuture<T>& future) {
    if (future.isFinished())
        return;
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
}

} // namespace orvella::fuzz
