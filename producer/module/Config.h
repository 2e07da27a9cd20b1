// Configuration of the simulated producer: the virtual cameras (from the file named by the
// environment variable NORQSIM_CONFIG, read at GCInitLib) and the run-time options.
#pragma once

#include "camera/CameraModel.h"
#include "Common.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <istream>
#include <mutex>
#include <string>
#include <vector>

namespace norq::sim {

// What "chunk_records" does to the first chunk record of every buffer with chunk data (the
// buffer's bytes stay as they are; only the listed record changes).
enum class ChunkRecordFault : int32_t {
  None,
  OffsetPastEnd,  // the record starts past the filled bytes
  LengthPastEnd,  // its length alone exceeds the filled bytes
  Wrapping,       // offset + length wraps around 2^64 to a small number
  ZeroLength,     // the record has no bytes
  Overlapping,    // the record starts at offset 0, over the image data
};

// How the handles of a device that went away answer ("gone_device_answer"): its remote port's
// reads and writes fail at once with GC_ERR_IO; or wait "gone_device_delay_ms" and answer
// GC_ERR_TIMEOUT, as a network device that no longer answers; or every call on the device's handle
// and its remote port's handle but DevClose and the event calls answers GC_ERR_INVALID_HANDLE, as
// producers that drop a removed device's handles do.
enum class GoneDeviceAnswer : int32_t { Io, Timeout, InvalidHandle };

// Behaviour switches; set from the configuration file or through NORQSim_SetOption.
struct Options {
  std::atomic<bool> noFill{false};           // deliver buffers without writing pixels
  std::atomic<bool> unthrottled{false};      // ignore the frame rate: deliver as buffers allow
  std::atomic<bool> killLatch{true};         // EventKill without a waiter aborts the next wait
  std::atomic<uint32_t> incompleteEvery{0};  // every n-th frame is delivered incomplete (0: never)
  std::atomic<bool> jpeg12Colour{false};     // 12-bit JPEG payloads carry R, G, B instead of one grey component

  // Fault knobs (0 / empty: off).
  std::atomic<bool> refuseReadOnly{false};       // IFOpenDevice with READONLY access fails
  std::atomic<bool> refuseControl{false};        // IFOpenDevice with CONTROL or EXCLUSIVE access fails
  std::atomic<int32_t> failAcquisitionStart{0};  // the camera's AcquisitionStart fails with this code
  std::atomic<uint32_t> dropEvery{0};            // every n-th frame is lost (its buffer stays queued)
  std::atomic<uint32_t> truncateEvery{0};        // every n-th frame fills only half its bytes
  std::atomic<uint32_t> frameDelayMs{0};         // every frame takes this much longer
  std::atomic<uint32_t> devOpenDelayMs{0};       // IFOpenDevice sleeps this long before it opens
  std::atomic<int32_t> failPortRead{0};          // remote-port reads fail with this code
  std::atomic<int32_t> failPortWrite{0};         // remote-port writes fail with this code
  std::atomic<int32_t> refusedEvent{-1};         // GCRegisterEvent of this event type fails (-1003)
  std::atomic<bool> logLevelUnwritten{false};    // GCGetLoggingCallbackPriorityLevel writes nothing
  std::atomic<bool> callLog{false};              // record entry-point calls (NORQSim_GetCallLog)
  // Device states the consumer must refuse to initialise (device-module features).
  std::atomic<bool> deviceIsUpdater{false};    // DeviceIsUpdater
  std::atomic<bool> deviceWrongSubnet{false};  // GevDeviceIsWrongSubnet (GigE Vision devices)
  std::atomic<bool> deviceU3VProtocol{true};   // DeviceU3VProtocol (USB3 Vision devices)

  // Answers the standard allows in more than one way (defaults: this module's own answers).
  std::atomic<bool> urlSlashes{true};    // "local:///Name" (true) or "local:Name"
  std::atomic<bool> urlLowerHex{false};  // hex address and length in lower case
  std::atomic<uint32_t> gentlMinor{0};   // reported GenTL minor version (0: the build's own)
  std::atomic<uint32_t> bufferParts{0};  // DSGetNumBufferParts of a single-part buffer: 0 or 1
  std::atomic<int32_t> openAccessStatus{DEVICE_ACCESS_STATUS_OPEN_READWRITE};  // open read-write: 5 or 4
  std::atomic<bool> sameInterfaceHandle{false};               // a second TLOpenInterface answers the open handle
  std::atomic<bool> portDeviceInfo{true};                     // DevGetInfo answers for a remote port handle
  std::atomic<int32_t> revokeQueued{GC_ERR_RESOURCE_IN_USE};  // DSRevokeBuffer of a queued buffer
  std::atomic<bool> requeueAccepted{false};                   // DSQueueBuffer of a queued buffer succeeds
  std::atomic<bool> infoBeforeInit{false};                    // GCGetInfo answers before GCInitLib
  std::atomic<int32_t> startWithoutBuffers{0};                // DSStartAcquisition with no announced buffer
  std::atomic<int32_t> stopWhenStopped{0};                    // DSStopAcquisition of a stream that is not started
  std::atomic<ChunkRecordFault> chunkRecords{ChunkRecordFault::None};  // spoils the first chunk record
  std::atomic<bool> colourScene{false};  // frames show the colour scene instead of the test pattern
  std::atomic<GoneDeviceAnswer> goneDeviceAnswer{GoneDeviceAnswer::Io};
  std::atomic<uint32_t> goneDeviceDelayMs{200};  // the wait of a "timeout" answer

  // Returns false for an unknown key or a bad value.
  bool Set(const std::string& key, const std::string& value);
  // Back to the defaults.
  void Reset();
  // TL_INFO_ID as reported (the producer's own unless overridden by "tl_id").
  std::string TlId() const;
  // TL_INFO_GENTL_VER_MINOR as reported: the build's own unless overridden by "gentl_version".
  uint32_t GentlMinor(uint32_t buildMinor) const {
    const uint32_t chosen = gentlMinor.load();
    return chosen != 0 ? chosen : buildMinor;
  }
  // "?SchemaVersion=" suffix of description URLs ("" = none).
  std::string UrlSchemaVersion() const;
  // Directory where descriptions are written and served as "file:" URLs ("" = "local:" URLs).
  std::string UrlFileDirectory() const;
  // The sleep of a call that stands for a device that takes long to answer (a gone device's "timeout"
  // answer, a slow open): `delayMs` long, ended early when an option that sets such a sleep is set,
  // at Reset, by WakeSleeps, or as soon as `stop` holds.
  void Sleep(const std::atomic<uint32_t>& delayMs, const std::function<bool()>& stop);
  void WakeSleeps();

 private:
  std::mutex sleepMutex_;
  std::condition_variable sleepWake_;
  uint64_t sleepGeneration_ = 0;  // counted up by every wake; guarded by sleepMutex_
  mutable std::mutex textMutex_;
  std::string tlId_;
  std::string urlSchemaVersion_;
  std::string urlFileDirectory_;
};

// Inlined (forced: the compiler keeps a guarded static's accessor out of line by itself): read on
// every call and every frame, so the accessor must cost no call.
[[gnu::always_inline]] inline Options& GlobalOptions() { return NeverDestroyed<Options>(); }

// Where a configured camera starts: on the first interface of its transport unless named, and
// plugged in unless `plugged = 0` (then NORQSim_ReplugDevice brings it in).
struct CameraPlacement {
  std::string interfaceId;
  bool plugged = true;
  int line = 0;  // the camera's "camera" line in the file (0: not from a file)
};

struct ExtraInterface {
  std::string id;
  camera::Transport transport;
  int line = 0;  // its "interface" line
};

struct Config {
  std::vector<camera::CameraSettings> cameras;
  std::vector<CameraPlacement> placements;  // one per camera
  std::vector<ExtraInterface> interfaces;   // "interface" lines, after the two default ones
  std::vector<std::string> faults;          // "fault" lines (see ParseFaultRule)
  std::vector<std::pair<std::string, std::string>> options;
  std::string source;  // the file it was read from (empty: the defaults)
};

// The two default cameras: a mono GigE Vision camera and a Bayer USB3 Vision camera.
Config DefaultConfig();

// Parses the line-based key = value format (see producer/README.md). On failure returns false
// and names the line in `error`.
bool ParseConfig(std::istream& in, Config* config, std::string* error);

// One camera from the keys of a "camera" section, given as "key = value" lines or separated by ';'.
bool ParseCameraSettings(const std::string& text, camera::CameraSettings* settings, std::string* error);

// Reads the file named by NORQSIM_CONFIG, or returns the defaults when the variable is unset.
bool LoadConfig(Config* config, std::string* error);

}  // namespace norq::sim
