#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace orvella {

// Asks the kernel to back the whole 2 MB pages inside [data, data + bytes) with huge pages. Arrays
// of tens of megabytes that are filled once, front to back, otherwise spend most of their time
// in first-touch page faults.
void adviseHugePages(void* data, std::size_t bytes);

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

} // namespace orvella
