/*
 * Converts between text and 64-bit integers or doubles. The parsers trim white space first, then
 * must consume everything that is left, and report failure by returning false, so a caller may use
 * the output value only after true. ParseInt64 is the common fallback: ParseDouble hands it hex
 * text, and ParseIntByRepresentation hands it whatever is not in dotted or colon form. FormatInt
 * writes the forms that ParseIntByRepresentation reads back.
 */
#include "NumberText.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace gcengine::detail {

int HexDigitValue(char c) {
  unsigned value = 0;
  // Parsing into an unsigned type makes a lone '-' an error, so signs yield -1 just as 'g' does;
  // 'b' yields 11.
  const auto [end, error] = std::from_chars(&c, &c + 1, value, 16);
  return error == std::errc() && end == &c + 1 ? int(value) : -1;
}

std::string_view Trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
    t.remove_suffix(1);
  return t;
}

bool ParseInt64(std::string_view text, int64_t& value) {
  std::string_view t = Trim(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return false;
  uint64_t magnitude = 0;
  // A bare "0x" is too short for this branch and fails in the decimal one, which stops at the 'x'.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    auto r = std::from_chars(t.data() + 2, t.data() + t.size(), magnitude, 16);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    // No range check here, since all 64 bits are allowed; "-0x10" gives 0 - 16, which converts to
    // -16.
    value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
  }
  auto r = std::from_chars(t.data(), t.data() + t.size(), magnitude, 10);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  if (negative) {
    // The negative range reaches one further than the positive: magnitude 9223372036854775808 is
    // accepted here and becomes the int64_t minimum.
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return false;
    value = int64_t(0 - magnitude);
  } else {
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    value = int64_t(magnitude);
  }
  return true;
}

bool ParseDouble(std::string_view text, double& value) {
  std::string_view t = Trim(text);
  int64_t i;
  if (t.size() > 2 && (t.find('x') != std::string_view::npos || t.find('X') != std::string_view::npos)) {
    if (!ParseInt64(t, i)) return false;
    value = double(i);
    return true;
  }
  // std::from_chars does not accept a leading '+', so it is removed first.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

std::string FormatInt(int64_t value, ERepresentation representation) {
  char buffer[64];
  uint64_t u = uint64_t(value);
  switch (representation) {
    case HexNumber:
      std::snprintf(buffer, sizeof buffer, "0x%" PRIX64, u);
      break;
    case IPV4Address:
      std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", unsigned(u >> 24 & 0xFF), unsigned(u >> 16 & 0xFF),
                    unsigned(u >> 8 & 0xFF), unsigned(u & 0xFF));
      break;
    case MACAddress:
      std::snprintf(buffer, sizeof buffer, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned(u >> 40 & 0xFF),
                    unsigned(u >> 32 & 0xFF), unsigned(u >> 24 & 0xFF), unsigned(u >> 16 & 0xFF),
                    unsigned(u >> 8 & 0xFF), unsigned(u & 0xFF));
      break;
    default:
      std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
      break;
  }
  return buffer;
}

namespace {
// Parses "a<sep>b<sep>..." with exactly count fields of the given base, each below limit.
bool ParseFields(std::string_view t, char separator, int count, int base, unsigned limit, uint64_t& out) {
  out = 0;
  for (int i = 0; i < count; ++i) {
    // The last field takes all the remaining text, so a surplus separator makes its number parse
    // stop early and fail.
    size_t end = i + 1 < count ? t.find(separator) : t.size();
    if (end == std::string_view::npos || end == 0 || end > 3) return false;
    unsigned field = 0;
    auto r = std::from_chars(t.data(), t.data() + end, field, base);
    if (r.ec != std::errc() || r.ptr != t.data() + end || field >= limit) return false;
    out = out << 8 | field;
    t.remove_prefix(i + 1 < count ? end + 1 : end);
  }
  return t.empty();
}
}  // namespace

bool ParseIntByRepresentation(std::string_view text, ERepresentation representation, int64_t& value) {
  std::string_view t = Trim(text);
  uint64_t packed;
  if (representation == IPV4Address && t.find('.') != std::string_view::npos) {
    if (!ParseFields(t, '.', 4, 10, 256, packed)) return false;
    value = int64_t(packed);
    return true;
  }
  if (representation == MACAddress && t.find(':') != std::string_view::npos) {
    if (!ParseFields(t, ':', 6, 16, 256, packed)) return false;
    value = int64_t(packed);
    return true;
  }
  return ParseInt64(t, value);
}

std::string FormatFloat(double value, EDisplayNotation notation, int64_t precision) {
  if (precision < 0) precision = 6;
  if (precision > 40) precision = 40;
  std::chars_format format = notation == fnFixed        ? std::chars_format::fixed
                             : notation == fnScientific ? std::chars_format::scientific
                                                        : std::chars_format::general;
  // Large enough for the longest fixed output: a sign, 309 integer digits, the point and 40
  // decimals. The clamp on precision above keeps this true.
  char buffer[512];
  auto r = std::to_chars(buffer, buffer + sizeof buffer - 1, value, format, int(precision));
  *r.ptr = '\0';
  return buffer;
}

}  // namespace gcengine::detail
