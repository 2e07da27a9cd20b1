// Register-level model of a simulated area-scan camera: the description file it serves
// through its remote port and the register map behind it, both generated from one feature table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norq::camera {

// GEV-like: big-endian registers, 16-byte event header, Gev* features.
// U3V-like: little-endian registers, 12-byte event header.
enum class Transport { GEV, U3V };

struct CameraSettings {
  Transport transport = Transport::U3V;
  std::string vendor = "NORQ", model, serial /*decimal digits*/, deviceVersion, userId;
  uint32_t sensorWidth = 1280, sensorHeight = 1024;
  std::vector<uint64_t> pixelFormats;  // PFNC codes the camera offers; first = default
  double frameRate = 30.0;             // default AcquisitionFrameRate
  bool zippedDescription = false;      // serve the description as a ZIP file (the GUI description always is)
};

class RegisterSpace {  // thread-safe (one mutex inside); every int result is a GC_ERROR code
 public:
  // Throws std::invalid_argument for a pixel format the model does not know, a sensor smaller
  // than 8x2 or larger than 65536, or a frame rate that is not positive.
  explicit RegisterSpace(const CameraSettings&);
  // What the camera keeps over a power cycle: its user sets and UserSetDefault.
  struct NonVolatile;
  // A camera that powers up with the store of an earlier one with the same settings (null: the
  // factory store): it keeps those user sets and that UserSetDefault, and loads the set it names.
  RegisterSpace(const CameraSettings&, std::shared_ptr<const NonVolatile> store);
  ~RegisterSpace();
  RegisterSpace(const RegisterSpace&) = delete;
  RegisterSpace& operator=(const RegisterSpace&) = delete;

  const CameraSettings& Settings() const;
  // A copy of the non-volatile store as it is now, for the camera that takes this one's place.
  std::shared_ptr<const NonVolatile> NonVolatileStore() const;
  // "local:///<file>;<hex addr>;<hex len>" of the description window.
  std::string DescriptionUrl() const;
  // Never reports more than asked, never 0 bytes with success.
  int Read(uint64_t address, void* buffer, size_t* size);
  // -1004 for locked geometry/pixel format while TLParamsLocked=1; -1015 outside any register.
  int Write(uint64_t address, const void* buffer, size_t* size);

  // Integer/enum/bool/command registers by feature name (enum = its value).
  // Selector-indexed features use the "Feature[Entry]" spelling (entry name, "Chunk"+entry for
  // ChunkSelector entries, or a decimal index); without it the selector's current value decides.
  // An unknown feature or entry throws std::out_of_range, a feature of another kind
  // std::invalid_argument. Boolean and enumeration values are those of the description
  // (e.g. EventNotification Off=0, On=1; PixelFormat the PFNC code).
  int64_t GetInteger(std::string_view feature) const;
  void SetInteger(std::string_view feature, int64_t value);  // producer-side update (no hooks fire)
  double GetFloat(std::string_view feature) const;
  void SetFloat(std::string_view feature, double value);  // producer-side update (no hooks fire)
  std::string GetString(std::string_view feature) const;

  // AcquisitionStart, AcquisitionStop, TriggerSoftware, ...; a non-zero return fails the write.
  using CommandHook = std::function<int(std::string_view command)>;
  void SetCommandHook(CommandHook);
  // Called after any caller write that changed a value.
  using ChangeHook = std::function<void(std::string_view feature)>;
  void SetChangeHook(ChangeHook);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Layout facts the producer needs, generated from the same table as the register map.
//
// Chunk data is written in the camera's register byte order (GEV-like big-endian, U3V-like
// little-endian), each chunk's values from offset 0 of its data:
//   ChunkCRC u32 (CRC-32 of the image bytes); ChunkFrameID u64; ChunkTimestamp u64 (ns);
//   ChunkExposureTime, ChunkGain IEEE double; ChunkWidth, ChunkHeight, ChunkOffsetX, ChunkOffsetY,
//   ChunkPixelFormat u32 (PFNC code); ChunkInference 32 bytes: frame ID u64 @0, result i32 @8,
//   confidence u32 (x 65535) @12, bounding box 16 bytes @16.
// Event payloads (after the header, same byte order): ExposureEnd and FrameStart {u64 frame ID};
// Error {u64 frame ID; i32 code}; Inference {i32 result; u32 confidence x 65535; u64 frame ID};
// Test has no payload.

// The camera's made-up classifier: the result cycles over four classes, the confidence is 0.75
// (x 65535). The Inference chunk and the Inference event of a frame carry the same values.
struct Inference {
  int32_t result;
  uint32_t confidence;
};
inline Inference InferenceOf(uint64_t frameId) { return Inference{static_cast<int32_t>(frameId % 4), 49151}; }

struct ChunkInfo {
  std::string_view name;
  uint64_t chunkId;
  uint32_t length;
};
// Data chunks the camera can append (ChunkEnable per ChunkSelector entry); ChunkCRC among them.
const std::vector<ChunkInfo>& Chunks();
// Chunk ID of the image data chunk (listed last by the producer).
uint64_t ImageChunkId();

struct EventInfo {
  std::string_view name;
  uint64_t eventId;
  uint32_t payloadSize;
};
// Every EventSelector entry plus Test.
const std::vector<EventInfo>& Events();

// Layout of the header in front of every event payload, in the camera's register byte order:
// a 16-bit event ID and a 64-bit time stamp (GEV-like: 16 bytes, with stream channel and block ID
// at 4 and 6; U3V-like: 12 bytes). The description's event-data addresses count from the header start.
struct EventHeaderLayout {
  uint32_t size;
  uint32_t eventIdOffset;
  uint32_t timestampOffset;
};
EventHeaderLayout EventHeader(Transport);

}  // namespace norq::camera
