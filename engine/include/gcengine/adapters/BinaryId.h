// Identity of a chunk or an event: a number of up to 128 bits as a big-endian byte string without leading
// zero bytes. Description files give it as hex text (ChunkID, EventID), transports as 32-bit, 64-bit or
// GUID fields; all of them compare through this one form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gcengine::adapters {

class BinaryId {
 public:
  static constexpr size_t MaxBytes = 16;

  BinaryId() = default;
  static BinaryId FromNumber(uint64_t value);
  // Leading zero bytes are dropped; false when more than MaxBytes significant bytes remain.
  static bool FromBytes(const uint8_t* bytes, size_t count, BinaryId& id);
  // Hex digits with an optional "0x"/"0X" prefix; at most 32 significant digits. declaredBytes (optional)
  // receives the byte count the text spells out, leading zeros included (digits / 2, rounded up).
  static bool FromHexText(const std::string& text, BinaryId& id, int* declaredBytes = nullptr);

  // True when the value fits in 64 bits; value then receives it.
  bool ToNumber(uint64_t& value) const;
  const uint8_t* Data() const { return m_bytes; }
  size_t Size() const { return m_size; }
  std::string ToHexText() const;

  friend bool operator==(const BinaryId& a, const BinaryId& b);
  friend bool operator!=(const BinaryId& a, const BinaryId& b) { return !(a == b); }

 private:
  uint8_t m_bytes[MaxBytes] = {};
  size_t m_size = 0;  // significant bytes; 0 for the value zero
};

}  // namespace gcengine::adapters
