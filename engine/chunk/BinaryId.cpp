/*
 * Turns integers, raw bytes and hex text into one normalised big-endian identifier, and back.
 * Numbers and hex text both pass through FromBytes, which drops leading zero bytes, so values that
 * differ only in zero padding compare equal. Zero in whatever form becomes size 0.
 */
#include "gcengine/adapters/BinaryId.h"

#include <cstring>

#include "NumberText.h"

namespace gcengine::adapters {

BinaryId BinaryId::FromNumber(uint64_t value) {
  uint8_t bytes[8];
  // Fills from the last byte, so 0x1234 becomes six zero bytes followed by 12 34, which FromBytes
  // trims to two bytes.
  for (int i = 7; i >= 0; --i, value >>= 8) bytes[i] = static_cast<uint8_t>(value);
  BinaryId id;
  FromBytes(bytes, sizeof bytes, id);
  return id;
}

bool BinaryId::FromBytes(const uint8_t* bytes, size_t count, BinaryId& id) {
  size_t first = 0;
  while (first < count && bytes[first] == 0) ++first;
  const size_t size = count - first;
  // The limit counts bytes left after trimming, so longer zero-padded input still fits. On failure
  // id keeps its old value.
  if (size > MaxBytes) return false;
  BinaryId result;
  if (size > 0) std::memcpy(result.m_bytes, bytes + first, size);
  result.m_size = size;
  id = result;
  return true;
}

bool BinaryId::FromHexText(const std::string& text, BinaryId& id, int* declaredBytes) {
  size_t begin = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) begin = 2;
  const size_t digits = text.size() - begin;
  if (digits == 0) return false;
  size_t firstSignificant = begin;
  while (firstSignificant < text.size() && text[firstSignificant] == '0') ++firstSignificant;
  for (size_t i = begin; i < text.size(); ++i)
    if (gcengine::detail::HexDigitValue(text[i]) < 0) return false;
  const size_t significant = text.size() - firstSignificant;
  if (significant > 2 * MaxBytes) return false;
  // Assemble the significant digits right-aligned into whole bytes.
  uint8_t bytes[MaxBytes] = {};
  // An odd digit count starts in a low nibble: "ABC" ends the array as 0A BC.
  size_t pos = 2 * MaxBytes - significant;
  for (size_t i = firstSignificant; i < text.size(); ++i, ++pos) {
    const int d = gcengine::detail::HexDigitValue(text[i]);
    bytes[pos / 2] = static_cast<uint8_t>(bytes[pos / 2] | (pos % 2 ? d : d << 4));
  }
  FromBytes(bytes, MaxBytes, id);
  // Leading zeros count here: "0x0012" declares 2 bytes although the identifier keeps one.
  if (declaredBytes) *declaredBytes = static_cast<int>(digits > 2 * MaxBytes ? MaxBytes : (digits + 1) / 2);
  return true;
}

bool BinaryId::ToNumber(uint64_t& value) const {
  if (m_size > 8) return false;
  value = 0;
  for (size_t i = 0; i < m_size; ++i) value = (value << 8) | m_bytes[i];
  return true;
}

std::string BinaryId::ToHexText() const {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < m_size; ++i) {
    text += digits[m_bytes[i] >> 4];
    text += digits[m_bytes[i] & 15];
  }
  // Size 0 prints as "0", which FromHexText reads back as size 0.
  return text.empty() ? "0" : text;
}

bool operator==(const BinaryId& a, const BinaryId& b) {
  return a.m_size == b.m_size && std::memcmp(a.m_bytes, b.m_bytes, a.m_size) == 0;
}

}  // namespace gcengine::adapters
