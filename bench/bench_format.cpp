// Formats a generated JSON document of about 24 MB with formatBody and with `jq .`, and prints the
// throughput and peak memory of both. Checks that every number comes out exactly as written.
#include "services/body_formatter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvella;

namespace {

constexpr qsizetype kTargetBytes = 24 * 1024 * 1024;

class Generator {
public:
    QByteArray document() {
        m_out.reserve(kTargetBytes + (1 << 20));
        m_out += '[';
        for (int i = 0; m_out.size() < kTargetBytes; ++i) {
            if (i)
                m_out += ',';
            record();
        }
        m_out += ']';
        return m_out;
    }

private:
    void record() {
        m_out += "{\"id\":";
        bigInteger();
        m_out += ",\"name\":";
        string(20 + m_random.bounded(2000));
        m_out += ",\"price\":";
        floating();
        m_out += ",\"active\":";
        m_out += m_random.bounded(2) ? "true" : "false";
        m_out += ",\"tags\":[";
        for (int i = 0, n = m_random.bounded(6); i < n; ++i) {
            if (i)
                m_out += ',';
            string(3 + m_random.bounded(12));
        }
        m_out += "],\"detail\":";
        nested(0);
        m_out += ",\"empty\":{},\"none\":null}";
    }

    void nested(int depth) {
        if (depth > 4 || m_random.bounded(4) == 0) {
            m_out += '[';
            for (int i = 0, n = m_random.bounded(8); i < n; ++i) {
                if (i)
                    m_out += ',';
                m_random.bounded(2) ? bigInteger() : floating();
            }
            m_out += ']';
            return;
        }
        m_out += '{';
        for (int i = 0, n = 1 + m_random.bounded(4); i < n; ++i) {
            if (i)
                m_out += ',';
            m_out += "\"k" + QByteArray::number(depth) + '_' + QByteArray::number(i) + "\":";
            nested(depth + 1);
        }
        m_out += '}';
    }

    void bigInteger() {
        static const char* samples[] = {
            "12345678901234567890", "-9223372036854775809", "0", "42", "18446744073709551616", "-7"};
        if (m_random.bounded(3) == 0)
            m_out += samples[m_random.bounded(6)];
        else
            m_out += QByteArray::number(m_random.generate64() >> m_random.bounded(64));
    }

    void floating() {
        static const char* samples[] = {"1.0e+2", "-3.25E-5",      "0.10",
                                        "12.50",  "6.02214076e23", "0.1000000000000000055511151231257827",
                                        "-0.0",   "1e400"};
        if (m_random.bounded(2) == 0)
            m_out += samples[m_random.bounded(8)];
        else
            m_out += QByteArray::number(m_random.bounded(100000)) + '.' +
                     QByteArray::number(m_random.bounded(1000));
    }

    void string(int length) {
        static const char* pieces[] = {"lorem ",     "ipsum ",       "dolor ",        "\\n",
                                       "\\\"q\\\" ", "caf\xc3\xa9 ", "\xe2\x82\xac ", "\xf0\x9f\x98\x80 ",
                                       "sit amet, "};
        m_out += '"';
        const qsizetype start = m_out.size();
        while (m_out.size() - start < length)
            m_out += pieces[m_random.bounded(9)];
        m_out += '"';
    }

    QRandomGenerator m_random{7};
    QByteArray m_out;
};

int code(QChar c) {
    return c.unicode();
}
int code(char c) {
    return static_cast<unsigned char>(c);
}
bool isNumberChar(int c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Number tokens outside strings, in document order.
template <typename Text> std::vector<Text> numbersOf(const Text& text) {
    std::vector<Text> numbers;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int c = code(text[i]);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype end = i;
            while (end < text.size() && isNumberChar(code(text[end])))
                ++end;
            numbers.push_back(text.mid(i, end - i));
            i = end - 1;
        }
    }
    return numbers;
}

// The text without the white space between tokens.
QString withoutLayout(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inString) {
            out += c;
            if (c == u'\\')
                out += text[++i];
            else if (c == u'"')
                inString = false;
        } else if (c == u'"') {
            inString = true;
            out += c;
        } else if (c != u' ' && c != u'\n' && c != u'\r' && c != u'\t') {
            out += c;
        }
    }
    return out;
}

double peakMegabytes(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    std::vector<double> wall;
    std::vector<double> cpu;
    static double median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
};

// Runs `jq .` under GNU time, which reports jq's own peak memory; false when jq cannot run.
bool runJq(const QString& path, const QString& jqOutput, Timing& timing, double& peakMegabytes) {
    QTemporaryFile report;
    report.open();
    QProcess jq;
    jq.setStandardOutputFile(jqOutput);
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    jq.start(QStringLiteral("/usr/bin/time"),
             {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), report.fileName(),
              QStringLiteral("jq"), QStringLiteral("."), path});
    if (!jq.waitForFinished(-1) || jq.exitStatus() != QProcess::NormalExit || jq.exitCode() != 0)
        return false;
    timing.wall.push_back(double(timer.nsecsElapsed()) / 1e9);
    timing.cpu.push_back(childrenCpuSeconds() - cpuBefore);
    peakMegabytes = std::max(peakMegabytes, report.readAll().trimmed().toDouble() / 1024.0);
    return true;
}

} // namespace

int main() {
    const QByteArray utf8 = Generator().document();
    const double megabytes = double(utf8.size()) / (1024.0 * 1024.0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("document.json"));
    const QString jqOutput = dir.filePath(QStringLiteral("jq.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(utf8) != utf8.size())
            return 1;
    }
    std::printf("document: %.1f MB of JSON\n", megabytes);

    Timing jq;
    double jqPeak = 0;
    bool jqRuns = true;

    const QString input = QString::fromUtf8(utf8);
    const double baseline = peakMegabytes(RUSAGE_SELF);
    QString formatted;
    Timing ours;
    // Interleaved, so that both see the same load on a shared machine.
    for (int run = 0; run < 5; ++run) {
        formatted = QString();
        const double cpuBefore = threadCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        formatted = formatBody(input, QStringLiteral("application/json"));
        ours.wall.push_back(double(timer.nsecsElapsed()) / 1e9);
        ours.cpu.push_back(threadCpuSeconds() - cpuBefore);
        if (run == 0)
            std::printf(
                "formatBody: peak memory %.0f MB (%.0f MB before: generator, file bytes, input text)\n",
                peakMegabytes(RUSAGE_SELF), baseline);
        jqRuns = jqRuns && runJq(path, jqOutput, jq, jqPeak);
    }
    const double oursCpu = Timing::median(ours.cpu);
    std::printf("formatBody: median %.3f s CPU = %.0f MB/s (wall median %.3f s); output %.1f MB\n", oursCpu,
                megabytes / oursCpu, Timing::median(ours.wall),
                double(formatted.toUtf8().size()) / (1024.0 * 1024.0));

    const auto sourceNumbers = numbersOf(input);
    const bool numbersExact = numbersOf(formatted) == sourceNumbers;
    const bool sameDocument = withoutLayout(formatted) == withoutLayout(input);
    std::printf("numbers byte-exact: %s (%zu numbers); document unchanged but for layout: %s\n",
                numbersExact ? "yes" : "NO", sourceNumbers.size(), sameDocument ? "yes" : "NO");
    if (!jqRuns) {
        std::printf("jq could not run\n");
        return numbersExact && sameDocument ? 0 : 1;
    }

    const double jqCpu = Timing::median(jq.cpu);
    QFile jqFile(jqOutput);
    jqFile.open(QIODevice::ReadOnly);
    const auto jqNumbers = numbersOf(jqFile.readAll());
    const auto utf8Numbers = numbersOf(utf8);
    qsizetype changed = 0;
    for (size_t i = 0; i < std::min(jqNumbers.size(), utf8Numbers.size()); ++i)
        changed += jqNumbers[i] != utf8Numbers[i];
    std::printf("jq .: median %.3f s CPU = %.0f MB/s (wall median %.3f s), peak memory %.0f MB; "
                "%lld of its numbers differ from the source\n",
                jqCpu, megabytes / jqCpu, Timing::median(jq.wall), jqPeak, static_cast<long long>(changed));
    std::printf("speed-up over jq: %.1fx by CPU time, %.1fx by wall time\n", jqCpu / oursCpu,
                Timing::median(jq.wall) / Timing::median(ours.wall));
    return numbersExact && sameDocument ? 0 : 1;
}
