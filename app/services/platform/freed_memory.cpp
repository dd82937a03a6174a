#include "services/platform/freed_memory.h"

#include <cstdlib> // defines __GLIBC__ where glibc is the C library
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under a sanitizer the sanitizer's allocator serves every allocation: glibc's heap is never set up, and
// trimming it from two threads at once races on its first-use initialisation.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVELLA_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORVELLA_SANITIZED_HEAP 1
#endif
#endif

#if defined(__GLIBC__) && !defined(ORVELLA_SANITIZED_HEAP)
#define ORVELLA_TRIMMABLE_HEAP 1
#endif

namespace orvella {

void returnFreedMemory() {
#if defined(ORVELLA_TRIMMABLE_HEAP)
    // One trim at a time, whichever pool threads ask for it.
    static std::mutex trimming;
    const std::lock_guard<std::mutex> one(trimming);
    malloc_trim(0);
#endif
}

void holdSmallFreedMemory() {
#if defined(ORVELLA_TRIMMABLE_HEAP)
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
}

} // namespace orvella
