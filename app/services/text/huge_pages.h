#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace orvella {

// Asks the kernel to back the whole 2 MB pages inside [data, data + bytes) with huge pages. Arrays
// of tens of megabytes that are filled once, front to back, otherwise spend most of their time
// in first-touch page faults.
void adviseHugePages(void* data, std::size_t bytes);

// Gives the whole pages inside [data, data + bytes) back to the system: their contents are no longer
// needed by anyone, and reading them afterwards finds zeros. Pages the range shares with its neighbours
// stay.
void releaseWholePages(const void* data, std::size_t bytes);

void* allocateLarge(std::size_t bytes);
void freeLarge(void* data, std::size_t bytes);

// An allocator that backs blocks of 2 MB and more with huge pages.
template <typename T> struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(allocateLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { freeLarge(p, n * sizeof(T)); }

    template <typename U> bool operator==(const HugePageAllocator<U>&) const noexcept { return true; }
};

// A vector for per-line data of large texts.
template <typename T> using LargeVector = std::vector<T, HugePageAllocator<T>>;

// Bytes that read as zeros until written, for per-line data that most lines never set: the pages
// of a large array are backed only once one of their bytes is written.
class ZeroedBytes {
public:
    ZeroedBytes() = default;
    explicit ZeroedBytes(std::size_t size)
        : m_data(static_cast<std::uint8_t*>(std::calloc(size + 1, 1))), m_size(size) {
        if (!m_data)
            throw std::bad_alloc();
    }
    std::uint8_t& operator[](std::size_t i) { return m_data.get()[i]; }
    std::uint8_t operator[](std::size_t i) const { return m_data.get()[i]; }
    std::size_t size() const { return m_size; }

private:
    struct Free {
        void operator()(std::uint8_t* data) const { std::free(data); }
    };
    std::unique_ptr<std::uint8_t[], Free> m_data;
    std::size_t m_size = 0;
};

// Faults in the pages of a large buffer that one writer fills front to back, on helper threads that
// keep a bounded distance ahead of the writer: the kernel zeroes fresh pages beside the writing instead
// of inside it. No helper outlives the object.
class PrefaultAhead {
public:
    // How far ahead of the reported progress the helpers go: enough that the writer rarely meets a
    // fresh page, small enough that little memory past the end of the result is touched. The writer
    // should report at least every `progressStep` bytes.
    static constexpr std::size_t ahead = std::size_t(8) << 20;
    static constexpr std::size_t progressStep = std::size_t(2) << 20;

    // Helpers for [data, data + bytes), of which the first `written` bytes are filled already; nothing
    // where the platform cannot populate pages ahead or no thread can be started.
    static std::unique_ptr<PrefaultAhead> start(void* data, std::size_t bytes, std::size_t written);

    ~PrefaultAhead();
    PrefaultAhead(const PrefaultAhead&) = delete;
    PrefaultAhead& operator=(const PrefaultAhead&) = delete;

    // The writer has filled the first `written` bytes.
    void advance(std::size_t written);
    // Stops and joins the helpers, then gives back the pages they populated past the first `used` bytes.
    void finish(std::size_t used);

private:
    PrefaultAhead(char* data, std::size_t bytes, std::size_t written);
    void help();
    void stop();

    char* const m_begin;
    char* const m_end; // the last whole page of the buffer ends here
    char* m_written;   // reported progress
    char* m_cursor;    // the next page no helper has taken yet
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::thread> m_helpers;
};

} // namespace orvella
