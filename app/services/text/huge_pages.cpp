#include "services/text/huge_pages.h"

#include <QtGlobal>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace orvella {

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;

// Two helpers zero pages faster than one writer fills them; more only take cores from other work.
constexpr int kPrefaultHelpers = 2;

#ifdef MADV_POPULATE_WRITE
// Cleared for the rest of the run once the kernel turns the request down (before Linux 5.14).
std::atomic<bool> populateSupported{true};
#endif

std::size_t pageSize() {
#ifdef __linux__
    static const auto size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
#else
    return 4096;
#endif
}

uintptr_t alignDown(uintptr_t p, std::size_t alignment) {
    return p & ~uintptr_t(alignment - 1);
}
char* alignDown(char* p, std::size_t alignment) {
    return reinterpret_cast<char*>(alignDown(reinterpret_cast<uintptr_t>(p), alignment));
}
char* alignUp(char* p, std::size_t alignment) {
    return reinterpret_cast<char*>(alignDown(reinterpret_cast<uintptr_t>(p) + alignment - 1, alignment));
}

} // namespace

void adviseHugePages(void* data, std::size_t bytes) {
#ifdef __linux__
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(hugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

void releaseWholePages(const void* data, std::size_t bytes) {
#ifdef __linux__
    char* const begin = const_cast<char*>(static_cast<const char*>(data));
    char* const from = alignUp(begin, pageSize());
    char* const to = alignDown(begin + bytes, pageSize());
    if (to > from)
        madvise(from, std::size_t(to - from), MADV_DONTNEED);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

void* allocateLarge(std::size_t bytes) {
    if (bytes < hugePage)
        return ::operator new(bytes);
    void* data = std::aligned_alloc(hugePage, (bytes + hugePage - 1) & ~(hugePage - 1));
    if (!data)
        throw std::bad_alloc();
    adviseHugePages(data, bytes);
    return data;
}

void freeLarge(void* data, std::size_t bytes) {
    if (bytes < hugePage)
        ::operator delete(data);
    else
        std::free(data);
}

std::unique_ptr<PrefaultAhead> PrefaultAhead::start(void* data, std::size_t bytes, std::size_t written) {
#ifdef MADV_POPULATE_WRITE
    if (!populateSupported.load(std::memory_order_relaxed))
        return nullptr;
    std::unique_ptr<PrefaultAhead> prefault(new PrefaultAhead(static_cast<char*>(data), bytes, written));
    try {
        for (int i = 0; i < kPrefaultHelpers; ++i)
            prefault->m_helpers.emplace_back(&PrefaultAhead::help, prefault.get());
    } catch (const std::system_error&) {
        // Fewer helpers, or none: the writer faults the rest itself.
    }
    if (prefault->m_helpers.empty())
        return nullptr;
    return prefault;
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
    Q_UNUSED(written);
    return nullptr;
#endif
}

// madvise takes whole pages only; the partial pages at either end are left to the writer.
PrefaultAhead::PrefaultAhead(char* data, std::size_t bytes, std::size_t written)
    : m_begin(data), m_end(alignDown(data + bytes, pageSize())), m_written(data + written),
      m_cursor(alignUp(data + written, pageSize())) {}

PrefaultAhead::~PrefaultAhead() {
    stop();
}

void PrefaultAhead::advance(std::size_t written) {
    {
        const std::lock_guard lock(m_mutex);
        m_written = m_begin + written;
    }
    m_wake.notify_all();
}

void PrefaultAhead::finish(std::size_t used) {
    stop();
#ifdef MADV_POPULATE_WRITE
    // Only whole pages past the used bytes: they hold nothing the result needs.
    char* const from = alignUp(m_begin + used, pageSize());
    if (from < m_cursor)
        madvise(from, std::size_t(m_cursor - from), MADV_DONTNEED);
#else
    Q_UNUSED(used);
#endif
}

void PrefaultAhead::stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& helper : m_helpers)
        helper.join();
    m_helpers.clear();
}

// Takes the next step of pages (up to a 2 MB boundary, so that huge pages are populated whole) once it
// is within reach of the writer, until the buffer is done or the helpers are stopped.
void PrefaultAhead::help() {
#ifdef MADV_POPULATE_WRITE
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] {
            return m_stop || m_cursor >= m_end || m_cursor < m_written ||
                   std::size_t(m_cursor - m_written) < ahead;
        });
        if (m_stop || m_cursor >= m_end)
            return;
        // Pages the writer has passed are faulted already.
        char* const from = std::max(m_cursor, std::min(m_end, alignUp(m_written, pageSize())));
        char* const to = from + std::min(std::size_t(m_end - from),
                                         hugePage - reinterpret_cast<uintptr_t>(from) % hugePage);
        m_cursor = to;
        lock.unlock();
        const bool populated = madvise(from, std::size_t(to - from), MADV_POPULATE_WRITE) == 0;
        const int error = errno;
        lock.lock();
        if (!populated) {
            // Out of memory or an old kernel: the writer faults its pages itself.
            if (error == EINVAL)
                populateSupported.store(false, std::memory_order_relaxed);
            return;
        }
    }
#endif
}

} // namespace orvella
