// A bump allocator owned by the node map: the nodes' edge lists live in it and are released together
// when the map goes (single blocks are never given back; lists grow rarely and stay small).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace gcengine::detail {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* Allocate(size_t bytes, size_t align) {
    uintptr_t p = (m_next + (align - 1)) & ~uintptr_t(align - 1);
    if (m_next == 0 || p > m_end || bytes > m_end - p) {
      NewChunk(bytes + align);
      p = (m_next + (align - 1)) & ~uintptr_t(align - 1);
    }
    m_next = p + bytes;
    return reinterpret_cast<void*>(p);
  }

 private:
  void NewChunk(size_t atLeast) {
    size_t size = atLeast > ChunkSize / 4 ? atLeast : ChunkSize;
    m_chunks.emplace_back(new unsigned char[size]);  // aligned for any fundamental type
    m_next = reinterpret_cast<uintptr_t>(m_chunks.back().get());
    m_end = m_next + size;
  }
  static constexpr size_t ChunkSize = 64 * 1024;
  std::vector<std::unique_ptr<unsigned char[]>> m_chunks;
  uintptr_t m_next = 0, m_end = 0;
};

// Standard allocator interface over an Arena; deallocation is a no-op.
template <class T>
struct ArenaAllocator {
  using value_type = T;
  explicit ArenaAllocator(Arena* arena) noexcept : arena(arena) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena(other.arena) {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T) / 2) throw std::bad_alloc();
    return static_cast<T*>(arena->Allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T*, size_t) noexcept {}
  template <class U>
  bool operator==(const ArenaAllocator<U>& o) const noexcept {
    return arena == o.arena;
  }
  template <class U>
  bool operator!=(const ArenaAllocator<U>& o) const noexcept {
    return arena != o.arena;
  }
  Arena* arena;
};

}  // namespace gcengine::detail
