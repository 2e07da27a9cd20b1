// Helpers shared by the camera model tests: settings and register access by feature name.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "CameraModel.h"
#include "RegisterTable.h"

namespace camtest {

using norq::camera::CameraSettings;
using norq::camera::RegisterSpace;
using norq::camera::Transport;

// In these GenICam codes the third and fourth hex digits give the bits per pixel: 0x010C0006 holds
// 0x0C, so 12 for kMono12Packed.
constexpr uint64_t kMono8 = 0x01080001, kMono12Packed = 0x010C0006, kMono16 = 0x01100007, kBayerRG8 = 0x01080009,
                   kRGB8 = 0x02180014, kBGRa8 = 0x02200017, kMono10p = 0x010A0046;

// Returned by value, so a test can alter its copy. The transport also decides the byte order of
// the registers, see BigEndian.
inline CameraSettings Settings(Transport t) {
  CameraSettings s;
  s.transport = t;
  s.model = "SimCam";
  s.serial = "4711";
  s.deviceVersion = "1.2";
  s.userId = "left";
  s.sensorWidth = 640;
  s.sensorHeight = 480;
  s.pixelFormats = {kMono8, kMono12Packed, kMono16, kBayerRG8, kRGB8, kBGRa8, kMono10p};
  return s;
}

// Searches the table by name. An unknown name records a failure and returns the first entry,
// because a reference must refer to something; the caller then runs on with that register.
inline const norq::camera::detail::RegisterDef& Def(std::string_view name) {
  for (size_t i = 0; i < norq::camera::detail::kRegisterCount; ++i)
    if (name == norq::camera::detail::kRegisters[i].name) return norq::camera::detail::kRegisters[i];
  ADD_FAILURE() << "no register " << name;
  return norq::camera::detail::kRegisters[0];
}

// Elements of an array register lie back to back: element 2 of a 4-byte register is 8 bytes past
// its address.
inline uint64_t Address(std::string_view name, uint32_t element = 0) {
  const auto& d = Def(name);
  return d.address + uint64_t(element) * d.length;
}

// Bytes of `value` as the camera stores it: `length` bytes in the transport's order.
inline std::vector<uint8_t> Encode(uint64_t value, size_t length, bool bigEndian) {
  // At most 8 bytes, since shifting a 64-bit value by 64 or more is undefined. 0x1234 in 4 bytes
  // is 00 00 12 34 big-endian and 34 12 00 00 otherwise.
  std::vector<uint8_t> b(length);
  for (size_t i = 0; i < length; ++i) b[bigEndian ? length - 1 - i : i] = uint8_t(value >> (8 * i));
  return b;
}

inline uint64_t Decode(const std::vector<uint8_t>& b, bool bigEndian) {
  uint64_t v = 0;
  // Takes the most significant byte first in either order, so it reverses Encode.
  for (size_t i = 0; i < b.size(); ++i) v = (v << 8) | b[bigEndian ? i : b.size() - 1 - i];
  return v;
}

inline bool BigEndian(const RegisterSpace& s) { return s.Settings().transport == Transport::GEV; }

// Returns the camera's own result code, so tests can also expect a refusal. Value bits beyond the
// register's length are dropped.
inline int Poke(RegisterSpace& s, std::string_view name, uint64_t value, uint32_t element = 0) {
  auto bytes = Encode(value, Def(name).length, BigEndian(s));
  size_t size = bytes.size();
  return s.Write(Address(name, element), bytes.data(), &size);
}

// Sends the double's bit pattern as an integer, so the register has to be 8 bytes long.
inline int PokeFloat(RegisterSpace& s, std::string_view name, double value, uint32_t element = 0) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return Poke(s, name, bits, element);
}

inline int Execute(RegisterSpace& s, std::string_view command, uint32_t element = 0) {
  return Poke(s, command, 1, element);
}

// The result code is handed out only if asked for, but the size must match even when the read is
// refused.
inline std::vector<uint8_t> Peek(RegisterSpace& s, uint64_t address, size_t length, int* rc = nullptr) {
  std::vector<uint8_t> b(length);
  size_t size = length;
  const int r = s.Read(address, b.data(), &size);
  if (rc) *rc = r;
  EXPECT_EQ(size, length);
  return b;
}

inline uint64_t PeekInt(RegisterSpace& s, std::string_view name, uint32_t element = 0) {
  return Decode(Peek(s, Address(name, element), Def(name).length), BigEndian(s));
}

// The description window named by the camera's URL, "local:///<file>;<hex address>;<hex length>".
struct DescriptionWindow {
  std::string fileName;
  uint64_t address = 0;
  uint64_t length = 0;
};

inline DescriptionWindow FindDescription(const RegisterSpace& space) {
  const std::string url = space.DescriptionUrl();
  const std::string prefix = "local:///";
  const size_t semi1 = url.find(';'), semi2 = url.find(';', semi1 + 1);
  EXPECT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
  // Requires exactly two semicolons; otherwise the window returned is empty and ReadWindow reads
  // nothing.
  if (semi1 == std::string::npos || semi2 == std::string::npos || url.find(';', semi2 + 1) != std::string::npos) {
    ADD_FAILURE() << url;
    return {};
  }
  const std::string addressText = url.substr(semi1 + 1, semi2 - semi1 - 1), lengthText = url.substr(semi2 + 1);
  // Accepts upper-case digits only, although the conversion below would take both cases.
  EXPECT_EQ(addressText.find_first_not_of("0123456789ABCDEF"), std::string::npos) << url;
  EXPECT_EQ(lengthText.find_first_not_of("0123456789ABCDEF"), std::string::npos) << url;
  return {url.substr(prefix.size(), semi1 - prefix.size()), std::stoull(addressText, nullptr, 16),
          std::stoull(lengthText, nullptr, 16)};
}

// Reads a window in 512-byte port reads, as the host reads a remote device's description.
inline std::string ReadWindow(RegisterSpace& space, const DescriptionWindow& window) {
  std::string text;
  for (uint64_t at = 0; at < window.length; at += 512) {
    // The last piece is the remainder: 1200 bytes are read as 512, 512 and 176.
    const size_t piece = size_t(std::min<uint64_t>(512, window.length - at));
    std::vector<char> buffer(piece);
    size_t size = piece;
    EXPECT_EQ(space.Read(window.address + at, buffer.data(), &size), 0);
    EXPECT_EQ(size, piece);
    text.append(buffer.data(), piece);
  }
  return text;
}

}  // namespace camtest
