// Register-level behaviour of the simulated camera: storage, validation, derived values,
// commands, user sets and the file store.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "CameraModel.h"
#include "RegisterTable.h"

namespace norq::camera {

using namespace detail;

namespace {

// GenTL error codes used by the register space.
constexpr int kSuccess = 0;
// Answers writes to locked registers, and UserSetLoad, while TLParamsLocked is not 0.
constexpr int kResourceInUse = -1004;
// Answers writes to read-only registers and to the description windows, and a save into the
// factory set.
constexpr int kAccessDenied = -1005;
constexpr int kInvalidParameter = -1009;
constexpr int kInvalidAddress = -1015;

// Values of the enumerations the camera itself interprets (see camera_features.py).
enum FileOperation { kOpen, kClose, kRead, kWrite, kDelete };
// An open file keeps one of these in File::openMode, where -1 means closed, so no mode may be
// negative.
enum FileOpenMode { kModeRead, kModeWrite, kModeReadWrite };
enum FileStatus { kStatusSuccess, kStatusFailure, kStatusOverflow };

// Bytes are taken from the most significant down in either order: 01 02 reads as 0x0102 when
// big-endian and 0x0201 when little-endian. Length may be at most 8, the size of the result.
uint64_t LoadUnsigned(const uint8_t* p, uint32_t length, bool bigEndian) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t b = bigEndian ? p[i] : p[length - 1 - i];
    v = (v << 8) | b;
  }
  return v;
}

// Writes the low length bytes of v and drops the rest without notice, so 0x1FF stored in one byte
// leaves 0xFF. Length may be at most 8.
void StoreUnsigned(uint8_t* p, uint32_t length, uint64_t v, bool bigEndian) {
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t b = static_cast<uint8_t>(v >> (8 * i));
    if (bigEndian)
      p[length - 1 - i] = b;
    else
      p[i] = b;
  }
}

// Returns the position in the list, not the bit count: 12 bits gives 5. The loop bound of 16 must
// match the list's length.
int PixelSizeEntry(uint32_t bits) {
  static const uint32_t kBits[] = {1, 2, 4, 8, 10, 12, 14, 16, 20, 24, 30, 32, 36, 48, 64, 96};
  for (int i = 0; i < 16; ++i)
    if (kBits[i] == bits) return i;
  // A size that is not listed is reported as entry 3, which is 8 bits.
  return 3;
}

// The result points into the static table, so nobody frees it. Null means an unknown code; the
// constructor turns that into an exception.
const PixelFormatDef* FindPixelFormat(uint64_t code) {
  for (size_t i = 0; i < kPixelFormatCount; ++i)
    if (kPixelFormats[i].code == code) return &kPixelFormats[i];
  return nullptr;
}

// A feature element addressed by name: register definition plus element index.
struct Slot {
  // Index into both kRegisters and Impl::values, which run in parallel.
  size_t reg;
  uint32_t element;
};

}  // namespace

// Holds whole register images per set; an empty inner vector marks a register the set does not
// cover. File contents are not part of it, so a camera built from a store starts with fresh files.
struct RegisterSpace::NonVolatile {
  std::vector<std::vector<std::vector<uint8_t>>> userSets;  // [set][register]
  int64_t userSetDefault = 0;
};

// None of these methods takes the mutex. The public methods of RegisterSpace lock it first and
// then call in here, so locking again inside would deadlock.
struct RegisterSpace::Impl {
  CameraSettings settings;
  bool bigEndian = false;
  uint8_t transportBit = kU3v;
  const BlobDef* description = nullptr;
  std::vector<uint8_t> manifest;
  std::vector<std::vector<uint8_t>> values;  // per kRegisters entry; empty when absent on this transport
  // The keys view the names in kRegisters and own no text. Registers absent on this transport are
  // listed too, which is why Reg also asks Present.
  std::unordered_map<std::string_view, size_t> byName;
  struct File {
    std::vector<uint8_t> data;
    int openMode = -1;  // -1 while closed
  };
  std::vector<File> files;
  std::vector<std::vector<std::vector<uint8_t>>> userSets;  // [set][register]
  // Zero point of the camera's time stamps, moved by TimestampReset. The steady clock keeps them
  // from jumping when the system time is changed.
  std::chrono::steady_clock::time_point timeBase = std::chrono::steady_clock::now();
  mutable std::mutex mutex;
  // Both hooks are set under the mutex, but Write calls copies of them after releasing it.
  CommandHook commandHook;
  ChangeHook changeHook;

  // --- raw element access
  bool Present(size_t r) const { return !values[r].empty(); }
  // No bounds check: the register must be present and e below its count.
  uint8_t* Element(size_t r, uint32_t e) { return values[r].data() + size_t(e) * kRegisters[r].length; }
  const uint8_t* Element(size_t r, uint32_t e) const { return values[r].data() + size_t(e) * kRegisters[r].length; }

  int64_t Int(size_t r, uint32_t e = 0) const {
    const RegisterDef& d = kRegisters[r];
    uint64_t v = LoadUnsigned(Element(r, e), d.length, bigEndian);
    // Extends the sign of short signed registers: two bytes 0xFFFE become -2. Length 8 is left out
    // because it needs no extension and a shift by 64 is undefined.
    if (d.isSigned && d.length < 8 && (v >> (8 * d.length - 1)) & 1) v |= ~uint64_t(0) << (8 * d.length);
    return static_cast<int64_t>(v);
  }
  // Stores without validation; a value wider than the register loses its upper bytes.
  void SetInt(size_t r, uint32_t e, int64_t v) {
    StoreUnsigned(Element(r, e), kRegisters[r].length, static_cast<uint64_t>(v), bigEndian);
  }
  double Float(size_t r, uint32_t e = 0) const {
    const RegisterDef& d = kRegisters[r];
    // The bytes are first assembled as an integer, which settles the byte order, and the bit
    // pattern is then copied into the floating-point type.
    const uint64_t bits = LoadUnsigned(Element(r, e), d.length, bigEndian);
    if (d.length == 4) {
      float f;
      const uint32_t b32 = static_cast<uint32_t>(bits);
      std::memcpy(&f, &b32, 4);
      return f;
    }
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  void SetFloat(size_t r, uint32_t e, double v) {
    const RegisterDef& d = kRegisters[r];
    uint64_t bits;
    // A 4-byte register keeps single precision, so a value read back may differ slightly from the
    // one stored.
    if (d.length == 4) {
      const float f = static_cast<float>(v);
      uint32_t b32;
      std::memcpy(&b32, &f, 4);
      bits = b32;
    } else {
      std::memcpy(&bits, &v, 8);
    }
    StoreUnsigned(Element(r, e), d.length, bits, bigEndian);
  }
  std::string String(size_t r, uint32_t e = 0) const {
    const char* p = reinterpret_cast<const char*>(Element(r, e));
    // A text that fills the register has no terminator, so the length is bounded by the register's
    // size.
    return std::string(p, strnlen(p, kRegisters[r].length));
  }
  void SetString(size_t r, uint32_t e, std::string_view s) {
    uint8_t* p = Element(r, e);
    // Clearing first removes the tail of a longer earlier text. Text beyond the register's length
    // is cut off.
    std::memset(p, 0, kRegisters[r].length);
    std::memcpy(p, s.data(), std::min<size_t>(s.size(), kRegisters[r].length));
  }

  // A register that exists just on the other transport is treated like an unknown name and throws
  // std::out_of_range.
  size_t Reg(std::string_view name) const {
    auto it = byName.find(name);
    if (it == byName.end() || !Present(it->second))
      throw std::out_of_range("camera has no feature " + std::string(name));
    return it->second;
  }
  // The overloads by name use element 0 and ignore selectors; use Resolve where the selected
  // element is wanted.
  int64_t Int(std::string_view name) const { return Int(Reg(name)); }
  void SetInt(std::string_view name, int64_t v) { SetInt(Reg(name), 0, v); }

  // Element of a selector-indexed register chosen by the selector's current value.
  uint32_t SelectedElement(size_t r) const {
    // For an enumeration selector the element is the position of the current entry, not its value:
    // if the third entry has value 5, selector value 5 picks element 2. Anything that matches no
    // element falls back to 0.
    const RegisterDef& d = kRegisters[r];
    if (d.selector < 0) return 0;
    const RegisterDef& s = kRegisters[d.selector];
    const int64_t v = Int(static_cast<size_t>(d.selector));
    if (s.kind == Kind::Enumeration) {
      for (uint32_t i = 0; i < s.entryCount && i < d.count; ++i)
        if (s.entries[i].value == v) return i;
      return 0;
    }
    return v >= 0 && v < int64_t(d.count) ? uint32_t(v) : 0;
  }

  // "Feature" or "Feature[Entry]" (entry name, "Chunk"+entry, or a decimal index).
  Slot Resolve(std::string_view spec) const {
    const size_t open = spec.find('[');
    if (open == std::string_view::npos) {
      const size_t r = Reg(spec);
      return {r, SelectedElement(r)};
    }
    // The text holds at least the opening bracket here, so back() has a character to look at.
    if (spec.back() != ']') throw std::invalid_argument("bad feature spelling " + std::string(spec));
    const size_t r = Reg(spec.substr(0, open));
    // Takes what lies between the brackets: for "A[Gain]", open is 1 and the length is 7 - 1 - 2 =
    // 4.
    const std::string_view entry = spec.substr(open + 1, spec.size() - open - 2);
    const RegisterDef& d = kRegisters[r];
    if (d.selector >= 0 && kRegisters[d.selector].kind == Kind::Enumeration) {
      const RegisterDef& s = kRegisters[d.selector];
      // The first pass compares the spelling as given, the second without a leading "Chunk". An
      // entry whose own name begins with "Chunk" is therefore found before a shortened match.
      for (int pass = 0; pass < 2; ++pass) {
        std::string_view name = entry;
        if (pass == 1) {
          if (name.substr(0, 5) != "Chunk") break;
          name.remove_prefix(5);
        }
        for (uint32_t i = 0; i < s.entryCount; ++i)
          if (name == s.entries[i].name) return {r, i};
      }
    } else if (!entry.empty() && entry.find_first_not_of("0123456789") == std::string_view::npos) {
      // An index too large for unsigned long makes stoul throw std::out_of_range, the same type as
      // the throw below.
      const unsigned long index = std::stoul(std::string(entry));
      if (index < d.count) return {r, static_cast<uint32_t>(index)};
    }
    throw std::out_of_range("feature " + std::string(spec) + " has no such element");
  }

  // --- settings and derived values
  void ApplyDefaults();
  void UpdateDerived();
  uint64_t PixelFormatCode() const { return static_cast<uint64_t>(Int("PixelFormat")); }

  // --- write path
  int Validate(size_t r, uint32_t e, const uint8_t* element) const;
  int ExecuteCommand(size_t r, uint32_t e);
  int SaveUserSet();
  int LoadUserSet();
  void ApplyUserSet(size_t set);
  void ExecuteFileOperation(uint32_t file);

  // Registers that are not persistent, or not present, stay empty in the copy, and ApplyUserSet
  // then leaves them alone.
  std::vector<std::vector<uint8_t>> Snapshot() const {
    std::vector<std::vector<uint8_t>> set(kRegisterCount);
    for (size_t r = 0; r < kRegisterCount; ++r)
      if (kRegisters[r].persistent && Present(r)) set[r] = values[r];
    return set;
  }
};

void RegisterSpace::Impl::ApplyDefaults() {
  const auto& s = settings;
  uint64_t serialValue = 0;
  // Takes the leading digits and stops at the first other character: "12A7" gives 12, and a serial
  // without leading digits gives 0. The number feeds the network defaults below.
  for (char c : s.serial) {
    if (c < '0' || c > '9') break;
    serialValue = serialValue * 10 + uint64_t(c - '0');
  }
  for (size_t r = 0; r < kRegisterCount; ++r) {
    if (!Present(r)) continue;
    const RegisterDef& d = kRegisters[r];
    // A default is either a literal or a token starting with "$" that is filled in from the
    // settings. For numeric registers an unrecognised token gives 0.
    const std::string_view token = d.defaultValue;
    for (uint32_t e = 0; e < d.count; ++e) {
      if (d.kind == Kind::String) {
        std::string_view text = token;
        if (token == "$vendor")
          text = s.vendor;
        else if (token == "$model")
          text = s.model;
        else if (token == "$deviceVersion")
          text = s.deviceVersion;
        else if (token == "$serial")
          text = s.serial;
        else if (token == "$userId")
          text = s.userId;
        SetString(r, e, text);
      } else if (d.kind == Kind::Float) {
        double v = 0;
        if (token == "$frameRate")
          v = s.frameRate;
        else if (token == "$colorMatrix")
          v = e == 0 || e == 4 || e == 8 ? 1.0 : 0.0;  // identity gains
        else if (token == "$frameRateMax")
          v = std::max(1000.0, s.frameRate);
        else if (!token.empty() && token[0] != '$')
          v = std::stod(std::string(token));
        SetFloat(r, e, v);
      } else if (d.kind == Kind::Register || d.kind == Kind::Command) {
        // zero-filled
      } else {
        // The serial number sets the last byte of the IP address, which runs from 2 to 251: serial
        // 7 gives 9, and serial 250 wraps round to 2. Numeric literals are parsed with base 0, so
        // a 0x prefix is accepted.
        int64_t v = 0;
        if (token == "$sensorWidth")
          v = s.sensorWidth;
        else if (token == "$sensorHeight")
          v = s.sensorHeight;
        else if (token == "$tlType")
          v = s.transport == Transport::GEV ? 0 : 4;
        else if (token == "$bigEndian")
          v = bigEndian ? 1 : 0;
        else if (token == "$pixelFormat")
          v = static_cast<int64_t>(s.pixelFormats.front());
        else if (token == "$chunkEnable")
          v = e == 0 ? 1 : 0;  // the image chunk is always on
        else if (token == "$identity")
          v = e;
        else if (token == "$ipAddress")
          v = 0xC0A80A00 | int64_t(2 + serialValue % 250);  // 192.168.10.x
        else if (token == "$subnetMask")
          v = 0xFFFFFF00;  // 255.255.255.0
        else if (token == "$gateway")
          v = 0xC0A80A01;  // 192.168.10.1
        else if (token == "$macAddress")
          v = 0x024E51000000 | int64_t(serialValue & 0xFFFFFF);  // locally administered, 02:4E:51:..
        else if (token == "$implemented")
          v = std::count(s.pixelFormats.begin(), s.pixelFormats.end(), kPixelFormats[e].code) ? 1 : 0;
        else if (!token.empty() && token[0] != '$')
          v = std::stoll(std::string(token), nullptr, 0);
        SetInt(r, e, v);
      }
    }
  }
  // Width and Height start at the largest size their increments allow.
  const size_t w = Reg("Width"), h = Reg("Height");
  // This replaces what the loop stored. With an increment of 8, a sensor width of 1283 would start
  // at 1280.
  SetInt(w, 0, s.sensorWidth - s.sensorWidth % kRegisters[w].increment);
  SetInt(h, 0, s.sensorHeight - s.sensorHeight % kRegisters[h].increment);
}

// Recomputes the registers that depend on others. It must run after each change to the values or
// file contents, and with the mutex held once the camera is in use; the constructor, Write,
// SetInteger and SetFloat all end their changes with it.
void RegisterSpace::Impl::UpdateDerived() {
  const uint64_t code = PixelFormatCode();
  const PixelFormatDef* pf = FindPixelFormat(code);
  // A PFNC code carries the bits per pixel in bits 16 to 23: Mono8, 0x01080001, gives 8.
  const uint32_t bits = static_cast<uint32_t>((code >> 16) & 0xFF);
  SetInt("PixelSize", PixelSizeEntry(bits));
  // An unknown code has no table entry, which can follow a SetInteger that skipped validation; the
  // filter is then 0.
  SetInt("PixelColorFilter", pf ? pf->colorFilter : 0);
  // Colour formats carry 8 bits per channel here; mono and Bayer formats use all their bits.
  const uint32_t channelBits = (code >> 24) == 0x02 ? 8 : std::min(bits, 16u);
  // 8 bits give 255 and 12 bits give 4095; the cap of 16 bits above limits this to 65535.
  SetInt("PixelDynamicRangeMax", (int64_t(1) << channelBits) - 1);
  const uint64_t pixels = uint64_t(Int("Width")) * uint64_t(Int("Height"));
  // The image is counted as one packed run without row padding and rounded up to whole bytes: 9
  // pixels of 12 bits are 108 bits, or 14 bytes.
  SetInt("PayloadSize", static_cast<int64_t>((pixels * bits + 7) / 8));
  // Frames cannot come faster than the exposure allows.
  const double exposureLimit = 1e6 / Float(Reg("ExposureTime"));
  // With the rate control switched off the camera asks for its maximum rate, and the exposure
  // alone may lower it.
  const double requested =
      Int("AcquisitionFrameRateEnable") ? Float(Reg("AcquisitionFrameRate")) : Float(Reg("AcquisitionFrameRateMax"));
  SetFloat(Reg("AcquisitionResultingFrameRate"), 0, std::min(requested, exposureLimit));
  const size_t fileSize = Reg("FileSize");
  for (uint32_t f = 0; f < kFileCount; ++f) SetInt(fileSize, f, static_cast<int64_t>(files[f].data.size()));
}

// Checks an element's proposed bytes before they are stored. Limits that involve other registers
// are compared with those registers' current values.
int RegisterSpace::Impl::Validate(size_t r, uint32_t e, const uint8_t* element) const {
  const RegisterDef& d = kRegisters[r];
  const std::string_view name = d.name;
  if (d.kind == Kind::String || d.kind == Kind::Register) return kSuccess;
  if (d.kind == Kind::Float) {
    const uint64_t raw = LoadUnsigned(element, d.length, bigEndian);
    double v;
    if (d.length == 4) {
      float f;
      const uint32_t b32 = static_cast<uint32_t>(raw);
      std::memcpy(&f, &b32, 4);
      v = f;
    } else {
      std::memcpy(&v, &raw, 8);
    }
    // NaN makes both range comparisons false, so without the isfinite test it would be accepted.
    if (!std::isfinite(v) || (d.hasMin && v < d.minValue) || (d.hasMax && v > d.maxValue)) return kInvalidParameter;
    if (name == "AcquisitionFrameRate" && v > Float(Reg("AcquisitionFrameRateMax"))) return kInvalidParameter;
    return kSuccess;
  }
  uint64_t raw = LoadUnsigned(element, d.length, bigEndian);
  // The same sign extension as in Int, repeated because these bytes are not in the register yet.
  if (d.isSigned && d.length < 8 && (raw >> (8 * d.length - 1)) & 1) raw |= ~uint64_t(0) << (8 * d.length);
  const int64_t v = static_cast<int64_t>(raw);
  switch (d.kind) {
    case Kind::Boolean:
      if (v != 0 && v != 1) return kInvalidParameter;
      if (name == "ChunkEnable" && e == 0 && v == 0) return kInvalidParameter;  // the image chunk stays on
      return kSuccess;
    case Kind::Command:
      return v == 0 || v == 1 ? kSuccess : kInvalidParameter;
    case Kind::Enumeration: {
      bool known = false;
      // Being listed in the table is not enough for PixelFormat: the code must also be among the
      // formats this camera was set up with.
      for (uint32_t i = 0; i < d.entryCount; ++i) known |= d.entries[i].value == v;
      if (!known) return kInvalidParameter;
      if (name == "PixelFormat" && !std::count(settings.pixelFormats.begin(), settings.pixelFormats.end(), uint64_t(v)))
        return kInvalidParameter;
      return kSuccess;
    }
    default:
      break;
  }
  if ((d.hasMin && double(v) < d.minValue) || (d.hasMax && double(v) > d.maxValue)) return kInvalidParameter;
  // Steps count from the minimum, not from zero: with a minimum of 8 and an increment of 16, 24 is
  // accepted and 32 is refused.
  const int64_t base = d.hasMin ? static_cast<int64_t>(d.minValue) : 0;
  if (d.increment > 1 && (v - base) % d.increment != 0) return kInvalidParameter;
  // Offset and size must fit together after each single write, so their order matters to the
  // caller. With WidthMax and Width both 1280, an OffsetX of 64 is refused until Width has been
  // lowered to 1216 or less.
  if (name == "Width" && v + Int("OffsetX") > Int("WidthMax")) return kInvalidParameter;
  if (name == "OffsetX" && v + Int("Width") > Int("WidthMax")) return kInvalidParameter;
  if (name == "Height" && v + Int("OffsetY") > Int("HeightMax")) return kInvalidParameter;
  if (name == "OffsetY" && v + Int("Height") > Int("HeightMax")) return kInvalidParameter;
  return kSuccess;
}

int RegisterSpace::Impl::SaveUserSet() {
  const int64_t set = Int("UserSetSelector");
  if (set == 0) return kAccessDenied;  // the factory set is read-only
  // The selector's value serves directly as the index, so set values must run from 0 without gaps.
  // The earlier content of the set is replaced as a whole.
  userSets[size_t(set)] = Snapshot();
  return kSuccess;
}

// A set can change geometry and pixel format, so the whole load is refused while the
// transport-layer parameters are locked, and nothing is applied in part.
int RegisterSpace::Impl::LoadUserSet() {
  if (Int("TLParamsLocked") != 0) return kResourceInUse;
  ApplyUserSet(size_t(Int("UserSetSelector")));
  return kSuccess;
}

// Copies the saved bytes back without validating them. Derived registers are not refreshed here;
// the callers run UpdateDerived afterwards.
void RegisterSpace::Impl::ApplyUserSet(size_t index) {
  const auto& set = userSets[index];
  for (size_t r = 0; r < kRegisterCount; ++r)
    if (!set[r].empty()) values[r] = set[r];
}

// The outcome goes into the FileOperationStatus and FileOperationResult registers. A failed
// operation still leaves the command write itself successful, so a client has to read the status.
void RegisterSpace::Impl::ExecuteFileOperation(uint32_t index) {
  File& file = files[index];
  const FileDef& def = kFiles[index];
  const int64_t operation = Int(Reg("FileOperationSelector"), index);
  const int64_t mode = Int(Reg("FileOpenMode"), index);
  const size_t buffer = Reg("FileAccessBuffer");
  const uint64_t offset = static_cast<uint64_t>(Int("FileAccessOffset"));
  // The transfer length is cut to the size of the access buffer, which bounds both copies below.
  const uint64_t length = std::min<uint64_t>(static_cast<uint64_t>(Int("FileAccessLength")), values[buffer].size());
  // Failure with 0 bytes is the starting point; a case that meets its conditions replaces it, and
  // an unknown operation keeps it.
  int status = kStatusFailure;
  int64_t result = 0;
  switch (operation) {
    case kOpen:
      // A file that is already open cannot be opened again, and a read-only file accepts just the
      // read mode.
      if (file.openMode < 0 && (mode == kModeRead || def.writable)) {
        file.openMode = static_cast<int>(mode);
        // Write mode empties the file on opening, while read-write mode keeps its content.
        if (mode == kModeWrite) file.data.clear();
        status = kStatusSuccess;
      }
      break;
    case kClose:
      if (file.openMode >= 0) {
        file.openMode = -1;
        status = kStatusSuccess;
      }
      break;
    case kRead:
      // An offset equal to the file's size is allowed: it reads 0 bytes with success, which tells
      // a client it has reached the end.
      if ((file.openMode == kModeRead || file.openMode == kModeReadWrite) && offset <= file.data.size()) {
        const uint64_t n = std::min<uint64_t>(length, file.data.size() - offset);
        std::memcpy(values[buffer].data(), file.data.data() + offset, n);
        result = static_cast<int64_t>(n);
        status = kStatusSuccess;
      }
      break;
    case kWrite:
      // Writing may start at the end of the file but not beyond it, so a file never gets an
      // unwritten gap.
      if ((file.openMode == kModeWrite || file.openMode == kModeReadWrite) && offset <= file.data.size()) {
        // With a capacity of 100, an offset of 90 and a length of 20, 10 bytes are written and the
        // status is overflow.
        const uint64_t room = def.capacity > offset ? def.capacity - offset : 0;
        const uint64_t n = std::min(length, room);
        // The file grows when needed and is not shortened, so overwriting in the middle keeps what
        // follows.
        if (file.data.size() < offset + n) file.data.resize(offset + n);
        std::memcpy(file.data.data() + offset, values[buffer].data(), n);
        result = static_cast<int64_t>(n);
        status = n < length ? kStatusOverflow : kStatusSuccess;
      }
      break;
    case kDelete:
      // The file must be closed first. Deleting empties it but keeps its place in the list, so it
      // can be opened again.
      if (file.openMode < 0 && def.writable) {
        file.data.clear();
        status = kStatusSuccess;
      }
      break;
    default:
      break;
  }
  SetInt("FileOperationStatus", status);
  SetInt("FileOperationResult", result);
}

// Runs the part of a command that concerns registers. A command without a branch here, such as
// AcquisitionStart, succeeds without effect, and Write then passes it to the command hook.
int RegisterSpace::Impl::ExecuteCommand(size_t r, uint32_t e) {
  const std::string_view name = kRegisters[r].name;
  const auto now = std::chrono::steady_clock::now();
  if (name == "UserSetSave") return SaveUserSet();
  if (name == "FileOperationExecute") ExecuteFileOperation(e);
  // Freezes the time since timeBase in its own register, so a client can read it in several steps
  // without it moving on.
  if (name == "TimestampLatch")
    SetInt("TimestampLatchValue", std::chrono::duration_cast<std::chrono::nanoseconds>(now - timeBase).count());
  if (name == "TimestampReset") timeBase = now;
  // Resets the counter that belongs to the written command element, not the one the selector
  // points at.
  if (name == "CounterReset") SetInt(Reg("CounterValue"), e, 0);
  return kSuccess;
}

// ------------------------------------------------------------------------------------------

RegisterSpace::RegisterSpace(const CameraSettings& settings) : RegisterSpace(settings, nullptr) {}

// Throws before any register exists if the settings are unusable. No lock is taken, since nobody
// else can hold the object yet.
RegisterSpace::RegisterSpace(const CameraSettings& settings, std::shared_ptr<const NonVolatile> store)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.settings = settings;
  // ApplyDefaults takes the front of this list as the default format, so it must not be empty.
  if (m.settings.pixelFormats.empty()) m.settings.pixelFormats.push_back(kPixelFormats[0].code);
  for (uint64_t code : m.settings.pixelFormats)
    if (!FindPixelFormat(code))
      throw std::invalid_argument("camera model does not know pixel format " + std::to_string(code));
  if (m.settings.sensorWidth < 8 || m.settings.sensorHeight < 2 || m.settings.sensorWidth > 65536 ||
      m.settings.sensorHeight > 65536)
    throw std::invalid_argument("camera sensor size out of range");
  // Written as a negated comparison so that NaN is refused as well.
  if (!(m.settings.frameRate > 0) || !std::isfinite(m.settings.frameRate))
    throw std::invalid_argument("camera frame rate must be positive");
  m.bigEndian = settings.transport == Transport::GEV;
  m.transportBit = m.bigEndian ? kGev : kU3v;
  if (settings.zippedDescription)
    m.description = m.bigEndian ? &kZippedDescriptionGev : &kZippedDescriptionU3v;
  else
    m.description = m.bigEndian ? &kDescriptionGev : &kDescriptionU3v;
  m.values.resize(kRegisterCount);
  for (size_t r = 0; r < kRegisterCount; ++r) {
    // The name is recorded even if the register is absent on this transport; its values then stay
    // empty, which is what Present tests.
    m.byName.emplace(kRegisters[r].name, r);
    if (kRegisters[r].transports & m.transportBit)
      m.values[r].assign(size_t(kRegisters[r].length) * kRegisters[r].count, 0);
  }
  m.files.resize(kFileCount);
  const std::string factoryText = "NORQ factory user set\n";
  m.files[0].data.assign(factoryText.begin(), factoryText.end());
  // The order matters: defaults first, then the values derived from them, then the snapshot. Each
  // user set, including the factory set, thus starts with the complete factory state.
  m.ApplyDefaults();
  m.UpdateDerived();
  m.userSets.assign(kRegisters[m.Reg("UserSetSelector")].entryCount, m.Snapshot());
  // A store with another number of sets, or with a default that names no set, is ignored and the
  // factory sets stay in use.
  if (store && store->userSets.size() == m.userSets.size() && store->userSetDefault >= 0 &&
      size_t(store->userSetDefault) < m.userSets.size()) {
    // Power-up: the saved sets are kept, and the one UserSetDefault names is loaded.
    m.userSets = store->userSets;
    m.SetInt("UserSetDefault", store->userSetDefault);
    m.ApplyUserSet(size_t(store->userSetDefault));
    // Loading a set may have changed geometry, pixel format or exposure, so the values derived
    // above are out of date.
    m.UpdateDerived();
  }

  // GUI description manifest: one entry pointing at the zipped GUI description.
  m.manifest.assign(52, 0);
  // The 52 bytes are an 8-byte entry count, here 1, and one entry: two 4-byte version fields, an
  // 8-byte address, an 8-byte size and a 20-byte SHA-1. Numbers follow the camera's register byte
  // order.
  StoreUnsigned(&m.manifest[0], 8, 1, m.bigEndian);
  StoreUnsigned(&m.manifest[8], 4, 0x01000000, m.bigEndian);                             // version 1.0.0
  StoreUnsigned(&m.manifest[12], 4, (1u << 24) | (1u << 16) | (1u << 10), m.bigEndian);  // schema 1.1, zip
  StoreUnsigned(&m.manifest[16], 8, kGuiAddress, m.bigEndian);
  StoreUnsigned(&m.manifest[24], 8, kGuiDescription.size, m.bigEndian);
  // The hash is a byte string, so it is copied as it stands on both transports.
  std::memcpy(&m.manifest[32], kGuiSha1, 20);
}

// Defined here because Impl is complete only in this source file, and unique_ptr needs the
// complete type to delete it.
RegisterSpace::~RegisterSpace() = default;

// Needs no lock because the settings do not change after construction. The reference is valid as
// long as the RegisterSpace is.
const CameraSettings& RegisterSpace::Settings() const { return impl_->settings; }

std::shared_ptr<const RegisterSpace::NonVolatile> RegisterSpace::NonVolatileStore() const {
  auto store = std::make_shared<NonVolatile>();
  // One lock covers the sets and the default, so the copy shows a single moment even while another
  // thread writes.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  store->userSets = impl_->userSets;
  store->userSetDefault = impl_->Int("UserSetDefault");
  return store;
}

std::string RegisterSpace::DescriptionUrl() const {
  char tail[64];
  // Address and length are written in hexadecimal without a 0x prefix, the form the URL expects.
  // At 16 digits each they fit the buffer with room to spare.
  std::snprintf(tail, sizeof tail, ";%llX;%zX", static_cast<unsigned long long>(kDescriptionAddress),
                impl_->description->size);
  return std::string("local:///") + impl_->description->fileName + tail;
}

int RegisterSpace::Read(uint64_t address, void* buffer, size_t* size) {
  if (!buffer || !size || *size == 0) return kInvalidParameter;
  Impl& m = *impl_;
  std::lock_guard<std::mutex> lock(m.mutex);
  const size_t want = *size;
  // Refuses a range that would wrap past the top of the address space, so that end can be computed
  // below.
  if (address > UINT64_MAX - want) return kInvalidAddress;
  const uint64_t end = address + want;
  auto* out = static_cast<uint8_t*>(buffer);
  // Serves a request that lies completely inside one window. A range that runs over the window's
  // end is not cut short; it falls through to the register search.
  auto blob = [&](uint64_t base, const uint8_t* data, size_t length) {
    if (address < base || end > base + length) return false;
    std::memcpy(out, data + (address - base), want);
    return true;
  };
  if (blob(kDescriptionAddress, m.description->data, m.description->size) ||
      blob(kGuiAddress, kGuiDescription.data, kGuiDescription.size) ||
      blob(kGuiManifestAddress, m.manifest.data(), m.manifest.size()))
    return kSuccess;
  // Feature registers: the range may span neighbouring registers, but no gap.
  const size_t timestamp = m.byName.at("Timestamp");
  // The first pass just checks that registers cover the whole range. An address error is thus
  // found before anything is copied, and the caller's buffer stays untouched.
  for (uint64_t at = address; at < end;) {
    size_t found = kRegisterCount;
    for (size_t r = 0; r < kRegisterCount; ++r) {
      const RegisterDef& d = kRegisters[r];
      if (m.Present(r) && at >= d.address && at < d.address + m.values[r].size()) {
        found = r;
        break;
      }
    }
    if (found == kRegisterCount) return kInvalidAddress;
    at = kRegisters[found].address + m.values[found].size();
  }
  for (uint64_t at = address; at < end;) {
    for (size_t r = 0; r < kRegisterCount; ++r) {
      const RegisterDef& d = kRegisters[r];
      if (!m.Present(r) || at < d.address || at >= d.address + m.values[r].size()) continue;
      // The time stamp is computed at the moment of reading. Reading its two halves in separate
      // calls can therefore mix two times; read it whole or use TimestampLatch.
      if (r == timestamp)
        m.SetInt(r, 0,
                 std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m.timeBase)
                     .count());
      // Copies up to the end of this register or of the request. With 4-byte registers at 0x100
      // and 0x104, a read of 6 bytes from 0x102 takes 2 bytes and then 4.
      const uint64_t n = std::min<uint64_t>(end, d.address + m.values[r].size()) - at;
      std::memcpy(out + (at - address), m.values[r].data() + (at - d.address), n);
      at += n;
      break;
    }
  }
  return kSuccess;
}

// Checks, stores and recomputes under the mutex, then calls the hooks after releasing it, so a
// hook may read or set camera values without deadlocking.
int RegisterSpace::Write(uint64_t address, const void* buffer, size_t* size) {
  if (!buffer || !size || *size == 0) return kInvalidParameter;
  Impl& m = *impl_;
  std::vector<size_t> changed;
  std::string command;
  CommandHook commandHook;
  ChangeHook changeHook;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    const size_t want = *size;
    // Subtracting instead of adding the length to the base avoids overflow at high addresses.
    auto inside = [&](uint64_t base, size_t length) { return address >= base && address - base < length; };
    if (inside(kDescriptionAddress, m.description->size) || inside(kGuiAddress, kGuiDescription.size) ||
        inside(kGuiManifestAddress, m.manifest.size()))
      return kAccessDenied;
    size_t r = 0;
    for (; r < kRegisterCount; ++r)
      if (m.Present(r) && address >= kRegisters[r].address && address - kRegisters[r].address < m.values[r].size())
        break;
    if (r == kRegisterCount) return kInvalidAddress;
    const RegisterDef& d = kRegisters[r];
    const uint64_t offset = address - d.address;
    // A write may cover several elements of one register, but it may not run on into the next
    // register. The search above ensures that offset is below the size.
    if (want > m.values[r].size() - offset) return kInvalidParameter;  // one register per write
    if (d.access == Access::RO) return kAccessDenied;
    if (d.lockedWhileTLParamsLocked && m.Int("TLParamsLocked") != 0) return kResourceInUse;

    // The new bytes are laid over a copy, so a write of part of an element is validated together
    // with the bytes it leaves alone.
    std::vector<uint8_t> candidate = m.values[r];
    std::memcpy(candidate.data() + offset, buffer, want);
    // With 4-byte elements, 8 bytes written at offset 4 touch elements 1 and 2. If either is
    // refused, neither is stored.
    const uint32_t first = static_cast<uint32_t>(offset / d.length);
    const uint32_t last = static_cast<uint32_t>((offset + want - 1) / d.length);
    for (uint32_t e = first; e <= last; ++e) {
      const int rc = m.Validate(r, e, candidate.data() + size_t(e) * d.length);
      if (rc != kSuccess) return rc;
    }
    if (d.kind == Kind::Command &&
        LoadUnsigned(candidate.data() + size_t(first) * d.length, d.length, m.bigEndian) == 0)
      return kSuccess;  // writing 0 to a command register runs nothing
    // A full copy is kept because one write can change many registers, through derived values or a
    // loaded user set, and all of them are to be reported.
    const std::vector<std::vector<uint8_t>> before = m.values;
    if (d.kind == Kind::Command) {
      // The written 1 is not stored, so the command register keeps its value. A command refused
      // here returns before the hook hears of it.
      const int rc = d.name == std::string_view("UserSetLoad") ? m.LoadUserSet() : m.ExecuteCommand(r, first);
      if (rc != kSuccess) return rc;
      command = d.name;
      commandHook = m.commandHook;
    } else {
      m.values[r] = std::move(candidate);
    }
    // Must come before the comparison below, so that derived registers such as PayloadSize are
    // reported as changed too.
    m.UpdateDerived();
    for (size_t i = 0; i < kRegisterCount; ++i)
      if (before[i] != m.values[i]) changed.push_back(i);
    if (!changed.empty()) changeHook = m.changeHook;
  }
  if (commandHook) {
    // The hook's error becomes the result of the write, and the change hook is then not called.
    // Register effects the command already had remain.
    const int rc = commandHook(command);
    if (rc != kSuccess) return rc;
  }
  // Called once per changed register with its plain name, however many elements changed. Registers
  // marked internal are left out.
  if (changeHook)
    for (size_t r : changed)
      if (!kRegisters[r].internal) changeHook(kRegisters[r].name);
  return kSuccess;
}

// Returns the stored value. Timestamp is refreshed by Read and not here, so this gives the value
// of the last read through the port.
int64_t RegisterSpace::GetInteger(std::string_view feature) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Slot s = impl_->Resolve(feature);
  const Kind k = kRegisters[s.reg].kind;
  if (k == Kind::Float || k == Kind::String || k == Kind::Register)
    throw std::invalid_argument(std::string(feature) + " is not an integer feature");
  return impl_->Int(s.reg, s.element);
}

// Skips the access, lock and range checks that Write makes, so the caller must supply a value the
// register can hold.
void RegisterSpace::SetInteger(std::string_view feature, int64_t value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Slot s = impl_->Resolve(feature);
  const Kind k = kRegisters[s.reg].kind;
  if (k == Kind::Float || k == Kind::String || k == Kind::Register)
    throw std::invalid_argument(std::string(feature) + " is not an integer feature");
  impl_->SetInt(s.reg, s.element, value);
  // Values that depend on the new one follow at once. A derived register set directly, such as
  // PayloadSize, is recomputed here and loses the given value.
  impl_->UpdateDerived();
}

double RegisterSpace::GetFloat(std::string_view feature) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Slot s = impl_->Resolve(feature);
  if (kRegisters[s.reg].kind != Kind::Float)
    throw std::invalid_argument(std::string(feature) + " is not a float feature");
  return impl_->Float(s.reg, s.element);
}

// Takes any double without a range check; Write is the path that enforces limits and refuses NaN.
void RegisterSpace::SetFloat(std::string_view feature, double value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Slot s = impl_->Resolve(feature);
  if (kRegisters[s.reg].kind != Kind::Float)
    throw std::invalid_argument(std::string(feature) + " is not a float feature");
  impl_->SetFloat(s.reg, s.element, value);
  impl_->UpdateDerived();
}

std::string RegisterSpace::GetString(std::string_view feature) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Slot s = impl_->Resolve(feature);
  if (kRegisters[s.reg].kind != Kind::String)
    throw std::invalid_argument(std::string(feature) + " is not a string feature");
  return impl_->String(s.reg, s.element);
}

// A Write that has already copied the earlier hook may still call it after this returns, so what
// that hook uses must outlive such a call.
void RegisterSpace::SetCommandHook(CommandHook hook) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->commandHook = std::move(hook);
}

void RegisterSpace::SetChangeHook(ChangeHook hook) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->changeHook = std::move(hook);
}

// ------------------------------------------------------------------------------------------

const std::vector<ChunkInfo>& Chunks() {
  // Never destroyed: an open device of the module may read it while the process ends.
  static const auto* const chunks = new const std::vector<ChunkInfo>([] {
    std::vector<ChunkInfo> v;
    // Table entries with length 0 are left out of the list; ImageChunkId searches the full table
    // instead.
    for (size_t i = 0; i < kChunkCount; ++i)
      if (kChunks[i].length > 0) v.push_back({kChunks[i].feature, kChunks[i].id, kChunks[i].length});
    return v;
  }());
  return *chunks;
}

uint64_t ImageChunkId() {
  for (size_t i = 0; i < kChunkCount; ++i)
    if (std::string_view(kChunks[i].entry) == "Image") return kChunks[i].id;
  // 0 means the table has no entry named "Image".
  return 0;
}

const std::vector<EventInfo>& Events() {
  static const auto* const events = new const std::vector<EventInfo>([] {  // never destroyed, as Chunks()
    std::vector<EventInfo> v;
    // The names view text held by the static event table, so copying an EventInfo copies no
    // characters.
    for (size_t i = 0; i < kEventCount; ++i) v.push_back({kEvents[i].name, kEvents[i].id, kEvents[i].payloadSize});
    return v;
  }());
  return *events;
}

EventHeaderLayout EventHeader(Transport transport) {
  const EventHeaderDef& h = transport == Transport::GEV ? kEventHeaderGev : kEventHeaderU3v;
  return {h.length, h.eventIdOffset, h.timestampOffset};
}

}  // namespace norq::camera
