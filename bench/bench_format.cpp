// Times ONE cold formatBody call per fresh process on a generated JSON body of about 50 MB that ends
// with a line break, as a response from a server or a file usually does, beside one cold
// reindentJsonUtf8 call on its bytes and `jq .` on the same file, and prints the ratios. The runs of
// all three alternate so that they see the same load. Checks that every number comes out exactly as
// written, and that the UTF-8 output is the other one encoded.
#include "services/text/body_formatter.h"
#include "services/text/json_reindenter.h"

#include "process_memory.h"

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
#include <cstring>
#include <utility>
#include <vector>

using namespace orvella;
using orvella::bench::peakMegabytes;

namespace {

// A lower bound, not an exact size: document() checks it only between records, so the text ends
// with a whole record and runs slightly past it.
constexpr qsizetype kTargetBytes = 50 * 1024 * 1024;
// An odd count gives median() a true middle value: with 5 runs it takes index 2 of the sorted
// list.
constexpr int kRuns = 5;

// Builds the document by appending to m_out, which is never cleared, so each document needs a
// fresh instance. The seed is fixed, so each start of the benchmark generates the same sequence
// and its figures can be compared.
class Generator {
public:
    QByteArray document() {
        // The extra 1 MiB holds the last record, which may start just below the target, and the
        // closing bracket, so the buffer need not grow on the way.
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
        // The length is drawn from 20 to 2019, since bounded(n) gives 0 to n - 1.
        string(20 + m_random.bounded(2000));
        m_out += ",\"price\":";
        floating();
        m_out += ",\"active\":";
        m_out += m_random.bounded(2) ? "true" : "false";
        m_out += ",\"tags\":[";
        // The count is drawn once, in the initializer. It may be 0, which gives an empty array.
        for (int i = 0, n = m_random.bounded(6); i < n; ++i) {
            if (i)
                m_out += ',';
            string(3 + m_random.bounded(12));
        }
        m_out += "],\"detail\":";
        nested(0);
        m_out += ",\"empty\":{},\"none\":null}";
    }

    // Recursion ends in an array of numbers: by chance one time in four, and without exception at
    // depth 5. So "detail" has at most five levels of objects above its arrays.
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
        // At least one member, so empty objects come only from the "empty" key in record().
        for (int i = 0, n = 1 + m_random.bounded(4); i < n; ++i) {
            if (i)
                m_out += ',';
            // Depth and index make the key, such as "k2_0" for the first member at depth 2, so
            // keys within one object are unique.
            m_out += "\"k" + QByteArray::number(depth) + '_' + QByteArray::number(i) + "\":";
            nested(depth + 1);
        }
        m_out += '}';
    }

    // The samples include values just outside 64-bit ranges: 18446744073709551616 is 2^64 and
    // -9223372036854775809 is one below the smallest signed value. A formatter that converted
    // numbers instead of copying them would change such digits.
    void bigInteger() {
        static const char* samples[] = {
            "12345678901234567890", "-9223372036854775809", "0", "42", "18446744073709551616", "-7"};
        // One time in three a sample; otherwise 64 random bits shifted right by 0 to 63, which
        // spreads the lengths from one digit to twenty.
        if (m_random.bounded(3) == 0)
            m_out += samples[m_random.bounded(6)];
        else
            m_out += QByteArray::number(m_random.generate64() >> m_random.bounded(64));
    }

    // These spellings do not survive a trip through a double: 1.0e+2 could come back as 100, 0.10
    // as 0.1, and 1e400 overflows to infinity.
    void floating() {
        static const char* samples[] = {"1.0e+2", "-3.25E-5",      "0.10",
                                        "12.50",  "6.02214076e23", "0.1000000000000000055511151231257827",
                                        "-0.0",   "1e400"};
        // The other half joins two integers without padding the fraction: 7 and 120 give 7.120,
        // whose trailing zero must be kept, while 7 and 5 give 7.5.
        if (m_random.bounded(2) == 0)
            m_out += samples[m_random.bounded(8)];
        else
            m_out += QByteArray::number(m_random.bounded(100000)) + '.' +
                     QByteArray::number(m_random.bounded(1000));
    }

    // `length` counts bytes between the quotes as written, escapes included. Only whole pieces are
    // added, so no escape or UTF-8 sequence is cut; the longest piece has 10 bytes, so the result
    // exceeds `length` by at most 9.
    void string(int length) {
        // The pieces cover UTF-8 sequences of one to four bytes, the last being a surrogate pair
        // in UTF-16, as well as escaped quotes that must not be taken for the end of the string.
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

// The two overloads let numbersOf() scan UTF-16 text and UTF-8 bytes with the same code.
int code(QChar c) {
    return c.unicode();
}
// The cast keeps bytes of multi-byte characters at 128 to 255 where char is signed, so they match
// none of the ASCII tests.
int code(char c) {
    return static_cast<unsigned char>(c);
}
// Accepts a run of characters, not the number grammar. That is enough for valid JSON, where a
// number is followed by a comma, a bracket, white space or the end.
bool isNumberChar(int c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Number tokens outside strings, in document order.
template <typename Text> std::vector<Text> numbersOf(const Text& text) {
    std::vector<Text> numbers;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int c = code(text[i]);
        // Inside a string a backslash skips the next character too, so \" does not end the string
        // and digits in text are not collected.
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            // Only a minus sign or a digit starts a token, so the "e" in true and false is passed
            // over although isNumberChar() accepts it.
            inString = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype end = i;
            while (end < text.size() && isNumberChar(code(text[end])))
                ++end;
            numbers.push_back(text.mid(i, end - i));
            // Steps back by one because the loop increments next. In "[42,7]" the token starts at
            // 1 and ends at 3, so i becomes 2 and the scan goes on at the comma.
            i = end - 1;
        }
    }
    return numbers;
}

// The text without the white space between tokens.
QString withoutLayout(const QString& text) {
    // Strings are copied whole, with the character after a backslash taken along, so { "a b": 1 }
    // becomes {"a b":1}. This relies on a backslash in a string being followed by another
    // character, as valid JSON guarantees.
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

double seconds(const timespec& from, const timespec& to) {
    // The nanosecond difference may be negative and still adds up: from 1.9 s to 2.1 s is 1 - 0.8
    // = 0.2.
    return double(to.tv_sec - from.tv_sec) + double(to.tv_nsec - from.tv_nsec) / 1e9;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; for an
// even count it returns the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The child: reads the file, decoding it unless it formats UTF-8 (not timed), then times the
// process's first formatBody or reindentJsonUtf8 call (with indentation counted, as for a response).
// Prints the output's size in its own units.
int formatOnce(const QString& path, bool utf8) {
    QByteArray bytes;
    QString input;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        bytes = file.readAll();
        // The exchange hands the bytes to a temporary that is freed at the end of the statement,
        // so the UTF-8 copy is gone before the timed call.
        if (!utf8)
            input = QString::fromUtf8(std::exchange(bytes, QByteArray()));
    }
    // The peak is a high-water mark, so it is read after loading; the parent subtracts it to get
    // what the call added.
    const double before = peakMegabytes();
    timespec wall0{}, wall1{}, cpu0{}, cpu1{};
    clock_gettime(CLOCK_MONOTONIC, &wall0);
    // This clock sums the CPU time of all threads, so it can exceed the wall time when the work
    // runs in parallel.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    qsizetype outputSize = 0;
    if (utf8) {
        bool same = false;
        // Without a result the size is printed as 0 and the child still exits normally.
        outputSize = reindentJsonUtf8(bytes, &same, Indentation::counted).value_or(QByteArray()).size();
    } else {
        outputSize = formatBody(input, QStringLiteral("application/json")).size();
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    clock_gettime(CLOCK_MONOTONIC, &wall1);
    // runChild() depends on this line: five fields in this order, separated by single spaces.
    std::printf("%.6f %.6f %.1f %.1f %lld\n", seconds(wall0, wall1), seconds(cpu0, cpu1), before,
                peakMegabytes(), static_cast<long long>(outputSize));
    return 0;
}

struct ChildRun {
    double wall = 0;
    double cpu = 0;
    double peakBefore = 0;
    double peakAfter = 0;
    // Characters for a formatBody run, bytes for a UTF-8 run.
    qint64 outputChars = 0;
};

// Starts this same program again for each measurement, so no run profits from memory or caches
// that an earlier call warmed up in its process. `run` is set only on success.
bool runChild(const QString& self, const QString& path, bool utf8, ChildRun& run) {
    QProcess child;
    child.start(self, {utf8 ? QStringLiteral("--one-utf8") : QStringLiteral("--one"), path});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return false;
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 5)
        return false;
    run = {fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble(), fields[3].toDouble(),
           fields[4].toLongLong()};
    return true;
}

// The system's total for children that have ended and been waited for, including their own
// waited-for children. It only grows, so one process is measured as a difference; jq counts
// although it runs beneath GNU time.
double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall and CPU seconds of one `jq .` process writing to `output`; its peak memory through GNU time.
bool runJq(const QString& path, const QString& output, double& wall, double& cpu, double& peak) {
    // GNU time writes its figure to this file, which keeps it apart from jq's output.
    QTemporaryFile report;
    if (!report.open())
        return false;
    QProcess jq;
    jq.setStandardOutputFile(output);
    const double cpuBefore = childrenCpuSeconds();
    // The wall time covers the whole process, with start-up, reading the file and writing the
    // output, whereas formatOnce() times the call alone.
    QElapsedTimer timer;
    timer.start();
    jq.start(QStringLiteral("/usr/bin/time"),
             {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), report.fileName(),
              QStringLiteral("jq"), QStringLiteral("."), path});
    if (!jq.waitForFinished(-1) || jq.exitStatus() != QProcess::NormalExit || jq.exitCode() != 0)
        return false;
    wall = double(timer.nsecsElapsed()) / 1e9;
    cpu = childrenCpuSeconds() - cpuBefore;
    // %M is in kilobytes, so dividing by 1024 gives megabytes.
    peak = report.readAll().trimmed().toDouble() / 1024.0;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--one") == 0)
        return formatOnce(QString::fromLocal8Bit(argv[2]), false);
    if (argc == 3 && std::strcmp(argv[1], "--one-utf8") == 0)
        return formatOnce(QString::fromLocal8Bit(argv[2]), true);
    const QString self = QString::fromLocal8Bit(argv[0]);

    QByteArray utf8 = Generator().document();
    utf8 += '\n';
    const double megabytes = double(utf8.size()) / (1024.0 * 1024.0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("document.json"));
    {
        // The scope closes the file, which flushes it, before a child opens it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(utf8) != utf8.size())
            return 1;
    }
    std::printf("document: %.1f MB of JSON ending with a line break; %d cold runs of each\n", megabytes,
                kRuns);

    std::vector<double> oursWall, oursCpu, utf8Wall, utf8Cpu, jqWall, jqCpu;
    double oursPeak = 0, utf8Peak = 0, jqPeak = 0;
    qint64 outputChars = 0, outputBytes = 0;
    // Cleared at the first failure, after which jq is not tried again. If it is still set after
    // the loop, the jq lists hold all kRuns values that median() needs.
    bool jqRuns = true;
    for (int i = 0; i < kRuns; ++i) {
        ChildRun run, utf8Run;
        if (!runChild(self, path, false, run) || !runChild(self, path, true, utf8Run)) {
            std::printf("the formatting process failed\n");
            return 1;
        }
        oursWall.push_back(run.wall);
        oursCpu.push_back(run.cpu);
        // Memory is reported as the largest growth over the runs, while the times are medians.
        oursPeak = std::max(oursPeak, run.peakAfter - run.peakBefore);
        outputChars = run.outputChars;
        utf8Wall.push_back(utf8Run.wall);
        utf8Cpu.push_back(utf8Run.cpu);
        utf8Peak = std::max(utf8Peak, utf8Run.peakAfter - utf8Run.peakBefore);
        outputBytes = utf8Run.outputChars;
        double wall = 0, cpu = 0, peak = 0;
        if (jqRuns && runJq(path, QStringLiteral("/dev/null"), wall, cpu, peak)) {
            jqWall.push_back(wall);
            jqCpu.push_back(cpu);
            jqPeak = std::max(jqPeak, peak);
        } else {
            jqRuns = false;
        }
    }
    std::printf(
        "formatBody, one cold call: median %.3f s wall (%.3f s CPU, all threads) = %.0f MB/s; %.0f MB above "
        "the input during the call; output %.1f M characters\n",
        median(oursWall), median(oursCpu), megabytes / median(oursWall), oursPeak, outputChars / 1e6);
    std::printf(
        "reindentJsonUtf8, one cold call: median %.3f s wall (%.3f s CPU, all threads) = %.0f MB/s; %.0f MB "
        "above the input during the call; output %.1f MB\n",
        median(utf8Wall), median(utf8Cpu), megabytes / median(utf8Wall), utf8Peak,
        outputBytes / (1024.0 * 1024.0));

    // Fidelity, checked in this process: numbers byte-exact and nothing but layout changed.
    const QString input = QString::fromUtf8(utf8);
    const QString formatted = formatBody(input, QStringLiteral("application/json"));
    const auto sourceNumbers = numbersOf(input);
    const bool numbersExact = numbersOf(formatted) == sourceNumbers;
    const bool sameDocument = withoutLayout(formatted) == withoutLayout(input);
    // An empty result compares unequal to the text, so a refused document counts as a mismatch.
    const bool utf8Same = reindentJsonUtf8(utf8) == formatted.toUtf8();
    std::printf("numbers byte-exact: %s (%zu numbers); document unchanged but for layout: %s; UTF-8 output "
                "is the same text: %s\n",
                numbersExact ? "yes" : "NO", sourceNumbers.size(), sameDocument ? "yes" : "NO",
                utf8Same ? "yes" : "NO");
    // Only fidelity decides the exit code; a missing jq or a missed speed goal does not fail the
    // run.
    const bool faithful = numbersExact && sameDocument && utf8Same;
    if (!jqRuns) {
        std::printf("jq could not run\n");
        return faithful ? 0 : 1;
    }

    const QString jqOutput = dir.filePath(QStringLiteral("jq.json"));
    double ignored = 0;
    qsizetype changed = 0;
    if (runJq(path, jqOutput, ignored, ignored, ignored)) {
        QFile jqFile(jqOutput);
        jqFile.open(QIODevice::ReadOnly);
        const auto jqNumbers = numbersOf(jqFile.readAll());
        const auto utf8Numbers = numbersOf(utf8);
        // Numbers are compared by position and spelling, as far as the shorter list reaches:
        // 1.0e+2 against 100 counts as changed.
        for (size_t i = 0; i < std::min(jqNumbers.size(), utf8Numbers.size()); ++i)
            changed += jqNumbers[i] != utf8Numbers[i];
    }
    std::printf(
        "jq . > /dev/null: median %.3f s wall (%.3f s CPU) = %.0f MB/s, peak memory %.0f MB; %lld of its "
        "numbers differ from the source\n",
        median(jqWall), median(jqCpu), megabytes / median(jqWall), jqPeak, static_cast<long long>(changed));
    // Jq's median divided by ours: 3.0 s against 0.2 s would print 15.0x.
    std::printf("formatBody is %.1fx faster than jq by wall time, %.1fx by CPU time (goal >= 15x)\n",
                median(jqWall) / median(oursWall), median(jqCpu) / median(oursCpu));
    std::printf("reindentJsonUtf8 is %.1fx faster than jq by wall time, %.1fx by CPU time\n",
                median(jqWall) / median(utf8Wall), median(jqCpu) / median(utf8Cpu));
    return faithful ? 0 : 1;
}
