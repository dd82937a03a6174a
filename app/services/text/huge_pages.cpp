#include "services/text/huge_pages.h"

#include <QtGlobal>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstdlib>

namespace orvella {

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;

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

} // namespace orvella
