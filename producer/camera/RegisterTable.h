// Internal tables of the camera model. The definitions are generated from camera_features.py
// into CameraRegisterMap.cpp in the build tree.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norq::camera::detail {

enum class Kind : uint8_t { Integer, Float, Boolean, Command, String, Enumeration, Register };
enum class Access : uint8_t { RO, WO, RW };
enum : uint8_t { kGev = 1, kU3v = 2 };

struct EntryDef {
  const char* name;
  int64_t value;
};

// One register region: `count` elements of `length` bytes from `address` on. Elements are
// chosen by the entries of `selector` (an index into kRegisters), or are a single register.
struct RegisterDef {
  const char* name;
  uint64_t address;
  uint32_t length;
  uint32_t count;
  Kind kind;
  Access access;
  bool isSigned;
  bool lockedWhileTLParamsLocked;
  bool persistent;  // saved and restored by user sets
  bool internal;    // helper register, not a feature of its own
  uint8_t transports;
  const char* defaultValue;  // literal, or "$token" resolved from the camera settings
  int selector;
  const EntryDef* entries;
  uint32_t entryCount;
  bool hasMin;
  double minValue;
  bool hasMax;
  double maxValue;
  int64_t increment;
};
extern const RegisterDef kRegisters[];
extern const size_t kRegisterCount;

struct ChunkDef {
  const char* entry;    // ChunkSelector entry
  const char* feature;  // "Chunk" + entry, e.g. "ChunkCRC"
  uint64_t id;
  uint32_t length;
};
extern const ChunkDef kChunks[];
extern const size_t kChunkCount;

struct EventDef {
  const char* name;
  uint64_t id;
  uint32_t payloadSize;
};
extern const EventDef kEvents[];  // EventSelector entries, then Test
extern const size_t kEventCount;

struct EventHeaderDef {
  uint32_t length;
  uint32_t eventIdOffset;
  uint32_t timestampOffset;
};
extern const EventHeaderDef kEventHeaderGev;
extern const EventHeaderDef kEventHeaderU3v;

struct BlobDef {
  const char* fileName;
  const unsigned char* data;
  size_t size;
};
extern const BlobDef kDescriptionGev;
extern const BlobDef kDescriptionU3v;
extern const BlobDef kZippedDescriptionGev;
extern const BlobDef kZippedDescriptionU3v;
extern const BlobDef kGuiDescription;  // zipped
extern const unsigned char kGuiSha1[20];
extern const uint64_t kGuiManifestAddress;
extern const uint64_t kDescriptionAddress;
extern const uint64_t kGuiAddress;

struct FileDef {
  const char* name;
  bool writable;
  uint32_t capacity;
};
extern const FileDef kFiles[];
extern const uint32_t kFileCount;

struct PixelFormatDef {
  const char* name;
  uint64_t code;
  int colorFilter;  // PixelColorFilter entry value
};
extern const PixelFormatDef kPixelFormats[];
extern const size_t kPixelFormatCount;

}  // namespace norq::camera::detail
