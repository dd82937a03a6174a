#include <QTest>

#include "services/text/huge_pages.h"
#include "support/test_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using namespace orvella;

namespace {

constexpr std::size_t kMB = std::size_t(1) << 20;
// Room for a kernel that backs a whole 2 MB block once part of it is touched.
constexpr std::size_t kBlock = 2 * kMB;

// A private anonymous mapping, so that which of its pages are resident is up to the test alone.
class Region {
public:
    explicit Region(std::size_t bytes) : m_bytes(bytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_data = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    ~Region() {
        if (m_data)
            munmap(m_data, m_bytes);
    }
    char* data() const { return m_data; }

    // Resident pages among [from, to).
    std::size_t resident(std::size_t from, std::size_t to) const {
        const auto page = std::size_t(sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> flags((to - from + page - 1) / page);
        if (mincore(m_data + from, to - from, flags.data()) != 0)
            return std::size_t(-1);
        std::size_t count = 0;
        for (unsigned char f : flags)
            count += f & 1;
        return count * page;
    }

private:
    std::size_t m_bytes;
    char* m_data;
};

} // namespace

class TestHugePages : public QObject {
    Q_OBJECT
private slots:
    // The helpers populate what lies just ahead of the writer and nothing far beyond it; finishing
    // gives back what they populated past the used bytes and keeps what was written.
    void prefaultStaysAheadAndGivesBackTheRest() {
        const std::size_t size = 64 * kMB;
        Region region(size);
        QVERIFY(region.data());
        const int threadsBefore = test::threadCount();
        auto prefault = PrefaultAhead::start(region.data(), size, 0);
        if (!prefault)
            QSKIP("this kernel cannot populate pages ahead");
        QTRY_COMPARE(region.resident(0, PrefaultAhead::ahead), PrefaultAhead::ahead);
        QCOMPARE(region.resident(PrefaultAhead::ahead + kBlock, size), std::size_t(0));

        const std::size_t written = 20 * kMB;
        const std::size_t used = written + 123; // the page holding the last used byte is kept
        std::memset(region.data(), 'x', used);
        prefault->advance(written);
        const std::size_t reach = written + PrefaultAhead::ahead;
        QTRY_COMPARE(region.resident(written + kBlock, reach - kBlock), reach - written - 2 * kBlock);
        QCOMPARE(region.resident(reach + kBlock, size), std::size_t(0));

        prefault->finish(used);
        QCOMPARE(region.resident(written + kBlock, size), std::size_t(0));
        QCOMPARE(test::threadCount(), threadsBefore);
        const std::vector<char> expected(used, 'x');
        QVERIFY(std::memcmp(region.data(), expected.data(), used) == 0);
    }

    // Destroyed while its helpers wait or work, it stops and joins them all.
    void noHelperOutlivesIt() {
        const std::size_t size = 32 * kMB;
        Region region(size);
        QVERIFY(region.data());
        const int threadsBefore = test::threadCount();
        for (std::size_t written : {std::size_t(0), 3 * kMB}) {
            auto prefault = PrefaultAhead::start(region.data(), size, written);
            if (!prefault)
                QSKIP("this kernel cannot populate pages ahead");
            // Until stopped they wait for the writer's next step.
            QVERIFY(test::threadCount() > threadsBefore);
            prefault.reset();
            QCOMPARE(test::threadCount(), threadsBefore);
        }
    }
};

QTEST_GUILESS_MAIN(TestHugePages)
#include "tst_huge_pages.moc"
