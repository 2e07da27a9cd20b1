// Loads of fixed-width integers from untrusted byte buffers in a chosen byte order. Callers check the
// bounds first; these helpers only assemble the bytes.
#pragma once

#include <cstdint>

namespace gcengine::adapters {

enum class ByteOrder { Big, Little };

template <ByteOrder Order, class T>
inline T LoadUInt(const uint8_t* p) {
  T v = 0;
  for (unsigned i = 0; i < sizeof(T); ++i) {
    const unsigned shift = Order == ByteOrder::Big ? 8u * (sizeof(T) - 1 - i) : 8u * i;
    v |= static_cast<T>(static_cast<T>(p[i]) << shift);
  }
  return v;
}

template <ByteOrder Order, class T>
inline void StoreUInt(uint8_t* p, T v) {
  for (unsigned i = 0; i < sizeof(T); ++i) {
    const unsigned shift = Order == ByteOrder::Big ? 8u * (sizeof(T) - 1 - i) : 8u * i;
    p[i] = static_cast<uint8_t>(v >> shift);
  }
}

inline uint16_t LoadBE16(const uint8_t* p) { return LoadUInt<ByteOrder::Big, uint16_t>(p); }
inline uint32_t LoadBE32(const uint8_t* p) { return LoadUInt<ByteOrder::Big, uint32_t>(p); }
inline uint16_t LoadLE16(const uint8_t* p) { return LoadUInt<ByteOrder::Little, uint16_t>(p); }
inline uint32_t LoadLE32(const uint8_t* p) { return LoadUInt<ByteOrder::Little, uint32_t>(p); }

}  // namespace gcengine::adapters
