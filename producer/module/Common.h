// Shared helpers of the simulated producer: the internal error path and the GenTL "info"
// answer protocol (size query with a null buffer, BUFFER_TOO_SMALL, reported sizes).
#pragma once

#include <gentl/GenTLDefs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

namespace norq::sim {

// Writes `length` bytes of `value` in the given byte order (zero beyond 8 bytes).
inline void PutValue(uint8_t* p, uint64_t value, uint32_t length, bool bigEndian) {
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t shift = 8 * (bigEndian ? length - 1 - i : i);
    p[i] = shift < 64 ? static_cast<uint8_t>(value >> shift) : 0;
  }
}

inline uint64_t GetValue(const uint8_t* p, uint32_t length, bool bigEndian) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < length && i < 8; ++i) v |= uint64_t{p[i]} << (8 * (bigEndian ? length - 1 - i : i));
  return v;
}

// Time stamps of buffers and events: CLOCK_MONOTONIC in nanoseconds.
inline uint64_t NowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Thrown inside the module and turned into a GenTL status at the C boundary.
struct GcError {
  GC_ERROR code;
  const char* text;
};

[[noreturn]] inline void Fail(GC_ERROR code, const char* text = "") { throw GcError{code, text}; }

inline void Check(GC_ERROR code) {
  if (code != GC_ERR_SUCCESS) Fail(code);
}

// The module's process-wide objects are made on first use and never destroyed. A consumer that took
// its handles before it loaded the module (a global in the application) ends after the module's
// static objects would go at exit, and its teardown still calls the module; what these objects hold
// for the open handles is let go by GCCloseLib. Inlined (forced, as the accessors that use it: they
// are read on every call).
template <typename T>
[[gnu::always_inline]] inline T& NeverDestroyed() {
  static T* const object = new T();
  return *object;
}

// What a query with a too small buffer leaves in *piSize besides GC_ERR_BUFFER_TOO_SMALL (option
// "too_small_size"): the required size; the given size, the buffer filled as far as it goes; or
// nothing written at all.
enum class TooSmallAnswer : int { Required, Given, Unchanged };
inline std::atomic<TooSmallAnswer>& TooSmallSize() {
  static std::atomic<TooSmallAnswer> answer{TooSmallAnswer::Required};
  return answer;
}

// Answers one info query: `data`/`size` is the value, `type` its GenTL data type.
// A null `pBuffer` asks only for the size; a short buffer gets BUFFER_TOO_SMALL.
inline GC_ERROR Answer(INFO_DATATYPE type, const void* data, size_t size, INFO_DATATYPE* piType, void* pBuffer,
                       size_t* piSize) {
  if (piSize == nullptr) return GC_ERR_INVALID_PARAMETER;
  if (piType != nullptr) *piType = type;
  if (pBuffer == nullptr) {
    *piSize = size;
    return GC_ERR_SUCCESS;
  }
  if (*piSize < size) {
    switch (TooSmallSize().load(std::memory_order_relaxed)) {
      case TooSmallAnswer::Required:
        *piSize = size;
        break;
      case TooSmallAnswer::Given:
        std::memcpy(pBuffer, data, *piSize);
        break;
      case TooSmallAnswer::Unchanged:
        break;
    }
    return GC_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(pBuffer, data, size);
  *piSize = size;
  return GC_ERR_SUCCESS;
}

// A typed info value, built by the module that answers and written by Answer().
class InfoValue {
 public:
  static InfoValue String(std::string s) {
    InfoValue v(INFO_DATATYPE_STRING);
    v.text_ = std::move(s);
    return v;
  }
  template <typename T>
  static InfoValue Of(INFO_DATATYPE type, T value) {
    static_assert(sizeof(T) <= 8, "scalar info values only");
    InfoValue v(type);
    std::memcpy(v.raw_, &value, sizeof(T));
    v.size_ = sizeof(T);
    return v;
  }
  static InfoValue U64(uint64_t x) { return Of(INFO_DATATYPE_UINT64, x); }
  static InfoValue U32(uint32_t x) { return Of(INFO_DATATYPE_UINT32, x); }
  static InfoValue I32(int32_t x) { return Of(INFO_DATATYPE_INT32, x); }
  static InfoValue SizeT(size_t x) { return Of(INFO_DATATYPE_SIZET, x); }
  static InfoValue Bool(bool x) { return Of(INFO_DATATYPE_BOOL8, static_cast<bool8_t>(x ? 1 : 0)); }
  static InfoValue Ptr(const void* p) { return Of(INFO_DATATYPE_PTR, p); }
  static InfoValue Ptrdiff(ptrdiff_t x) { return Of(INFO_DATATYPE_PTRDIFF, x); }
  static InfoValue Float(double x) { return Of(INFO_DATATYPE_FLOAT64, x); }

  GC_ERROR WriteTo(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const {
    if (type_ == INFO_DATATYPE_STRING) return Answer(type_, text_.c_str(), text_.size() + 1, piType, pBuffer, piSize);
    return Answer(type_, raw_, size_, piType, pBuffer, piSize);
  }

 private:
  explicit InfoValue(INFO_DATATYPE type) : type_(type) {}
  INFO_DATATYPE type_;
  std::string text_;
  unsigned char raw_[8] = {};
  size_t size_ = 0;
};

// Writes an ID text (TLGetInterfaceID, IFGetDeviceID, DevGetDataStreamID) with the same protocol.
inline GC_ERROR AnswerText(const std::string& text, char* buffer, size_t* piSize) {
  return Answer(INFO_DATATYPE_STRING, text.c_str(), text.size() + 1, nullptr, buffer, piSize);
}

}  // namespace norq::sim
