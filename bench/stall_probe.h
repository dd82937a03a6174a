/*
 * Shows whether a late event loop was computing, waiting for a processor or blocked in the kernel.
 * The constructor has to run on the thread to be watched, because it takes that thread's id and
 * starts the heartbeat timer there. The two threads share the time of the last beat, the stop flag
 * and one static frame buffer, so only one probe may be active at a time. Samples belong to the
 * watchdog until stop() has joined it. Frames are kept as bare addresses and named in print(),
 * which keeps the slow lookup out of the sampling.
 */
#pragma once

// Finds out what the UI thread is doing while its event loop is late. A 5 ms heartbeat on the UI thread;
// a watchdog thread that, once a beat is 30 ms overdue, samples the UI thread every 10 ms: its scheduler
// state and kernel stack from /proc, its processor and run-queue time, and its own stack, taken by a
// signal the thread answers as soon as it runs user code again. print() names the frames.

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvella::bench {

class StallProbe {
public:
    StallProbe() : m_tid(pid_t(syscall(SYS_gettid))) {
        void* warm[4];
        backtrace(warm, 4); // loads the unwinder before any signal needs it
        struct sigaction action {};
        action.sa_handler = &StallProbe::onSignal;
        // A system call the UI thread is blocked in is restarted after the signal where the kernel
        // allows it, instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber(), &action, nullptr);
        // Set before the watchdog starts; measured from zero, the first lateness would be the
        // whole uptime.
        m_lastBeat = nowNs();
        m_beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_beat, &QTimer::timeout, [this] { m_lastBeat = nowNs(); });
        m_beat.start(5);
        m_watchdog = std::thread([this] {
            // Ahead of every ordinary thread, so that a loaded machine does not delay the samples.
            sched_param priority{};
            priority.sched_priority = 10;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
            watch();
        });
    }
    ~StallProbe() { stop(); }

    // Every sample of every stall, its frames named; the watching ends.
    void print(FILE* out) {
        stop();
        for (const Sample& sample : m_samples) {
            std::fprintf(out,
                         "probe: at %.6f late %lld ms state %c run %+.1f ms queued %+.1f ms ctxsw %s\n",
                         sample.at, sample.lateMs, sample.state, sample.runMs, sample.queuedMs,
                         sample.switches.c_str());
            for (const std::string& line : sample.kernel)
                std::fprintf(out, "probe:   k %s\n", line.c_str());
            for (void* frame : sample.user)
                std::fprintf(out, "probe:   u %s\n", name(frame).c_str());
        }
    }

private:
    struct Sample {
        double at;
        long long lateMs;
        char state;
        double runMs;
        double queuedMs;
        std::string switches;
        std::vector<std::string> kernel;
        std::vector<void*> user;
    };

    // May be called twice, by print() and then the destructor: after the first join the thread is
    // no longer joinable.
    void stop() {
        m_stop = true;
        if (m_watchdog.joinable())
            m_watchdog.join();
    }

    static int signalNumber() { return SIGRTMIN + 5; }
    static long long nowNs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
    }

    static inline void* s_frames[64];
    static inline std::atomic<int> s_count{-1};
    // The count is stored after the frames are written, so a count of zero or more tells the
    // watchdog that they are complete.
    static void onSignal(int) { s_count = backtrace(s_frames, 64); }

    // A file that cannot be opened gives an empty text, and the sample then simply lacks that
    // part.
    std::string slurp(const char* what) const {
        std::ifstream file("/proc/self/task/" + std::to_string(m_tid) + "/" + what);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    void watch() {
        double lastRun = 0, lastQueued = 0;
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Counted from the last beat and cut to whole milliseconds: 29.9 ms gives 29 and is
            // still on time.
            const long long late = (nowNs() - m_lastBeat) / 1'000'000;
            std::istringstream sched(slurp("schedstat"));
            double run = 0, queued = 0;
            sched >> run >> queued;
            if (late < 30) {
                // Moving the baseline on punctual rounds too makes the first sample of a stall
                // cover one interval, not all the time since the last stall.
                lastRun = run, lastQueued = queued;
                continue;
            }
            Sample sample{double(nowNs()) / 1e9, late, '?', (run - lastRun) / 1e6, (queued - lastQueued) / 1e6,
                          {}, {}, {}};
            lastRun = run, lastQueued = queued;
            const std::string stat = slurp("stat");
            // The thread's name stands in parentheses and may itself hold spaces or parentheses,
            // so the state letter is found from the last one.
            const auto close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size())
                sample.state = stat[close + 2];
            std::istringstream status(slurp("status"));
            // Keeps the first letter and the number: voluntary_ctxt_switches with 12 becomes v and
            // 12, the nonvoluntary line n and its count.
            for (std::string line; std::getline(status, line);)
                if (line.find("ctxt_switches") != std::string::npos)
                    sample.switches += line.substr(0, 1) + line.substr(line.find(':') + 1) + " ";
            std::istringstream stack(slurp("stack"));
            for (std::string line; std::getline(stack, line) && sample.kernel.size() < 12;)
                sample.kernel.push_back(line);
            // Reset before the signal goes out, or the count of the previous sample would pass for
            // an answer.
            s_count = -1;
            syscall(SYS_tgkill, getpid(), m_tid, signalNumber());
            // Waits about 20 ms, 200 times 100 µs; a thread stuck in the kernel does not answer,
            // and its user stack stays empty.
            for (int i = 0; i < 200 && s_count < 0; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (s_count > 0)
                sample.user.assign(s_frames + 2, s_frames + s_count.load()); // past the handler
            m_samples.push_back(std::move(sample));
        }
    }

    std::string name(void* frame) const {
        Dl_info info{};
        if (!dladdr(frame, &info) || !info.dli_fname)
            return "?";
        const auto offset = reinterpret_cast<char*>(frame) - static_cast<char*>(info.dli_fbase);
        std::string symbol;
        if (info.dli_sname) {
            int failed = 0;
            char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &failed);
            // Names that are not C++ symbols fail to demangle and are printed as they are.
            symbol = failed == 0 ? plain : info.dli_sname;
            std::free(plain);
        } else {
            // Without a dynamic symbol the name comes from the debug data. A return address points
            // behind its call, so one byte less falls inside the calling line.
            QProcess addr2line;
            addr2line.start(QStringLiteral("addr2line"),
                            {QStringLiteral("-C"), QStringLiteral("-f"), QStringLiteral("-e"),
                             QString::fromLocal8Bit(info.dli_fname), QString::number(offset - 1, 16)});
            addr2line.waitForFinished();
            symbol = addr2line.readAllStandardOutput().split('\n').value(0).toStdString();
        }
        std::string shortName = symbol.substr(0, 160);
        return shortName + "  [" + std::strrchr(info.dli_fname, '/') + "]";
    }

    pid_t m_tid;
    QTimer m_beat;
    std::atomic<long long> m_lastBeat{0};
    std::atomic<bool> m_stop{false};
    std::vector<Sample> m_samples;
    std::thread m_watchdog;
};

} // namespace orvella::bench
