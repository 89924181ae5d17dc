#pragma once

#ifdef _WIN32
#include <malloc.h>
#else
#include <sys/mman.h>
#endif

#include <cstddef>
#include <cstdlib>
#include <new>

namespace px800::data {

// Memory for the few large buffers (the 4-MiB flash image, a file read whole): aligned to 2 MiB
// and offered to the kernel for huge pages, so that filling it takes a few page faults instead
// of one for every 4 KiB, which cost a conversion more than its own work. Where the system
// gives no huge pages it is plain memory. Windows gives large pages only to a process holding
// the lock-pages privilege, so there the buffer is only aligned.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Whole huge pages, aligned to one; freed by FreeHugePages. Null when there is no memory.
inline void* AllocateHugePages(std::size_t rounded) {
#ifdef _WIN32
  // The C runtime of Windows has no aligned_alloc; its own aligned blocks are freed apart.
  return ::_aligned_malloc(rounded, kHugePage);
#else
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p != nullptr) ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused, the memory is as good
  return p;
#endif
}

inline void FreeHugePages(void* p) {
#ifdef _WIN32
  ::_aligned_free(p);
#else
  std::free(p);
#endif
}

inline void* AllocateLarge(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = AllocateHugePages(rounded);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

inline void FreeLarge(void* p, std::size_t bytes) {
  if (bytes < kHugePage) {
    ::operator delete(p);
  } else {
    FreeHugePages(p);
  }
}

// Frees what AllocateLarge gave, for a std::unique_ptr.
struct LargeFree {
  std::size_t Bytes = 0;
  void operator()(void* p) const { FreeLarge(p, Bytes); }
};

template <typename T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() = default;
  template <typename U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) {}  // NOLINT: as std::allocator
  T* allocate(std::size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { FreeLarge(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeBufferAllocator<U>&) const {
    return true;
  }
};

}  // namespace px800::data
