#pragma once
// CameraListImpl: the vector of shared camera pointers behind a CameraList, and how the library
// fills a list.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kelvorane/CameraList.h>

namespace Kelvorane {

class Camera;
class CameraBase;

class CameraListImpl {
 public:
  std::vector<std::shared_ptr<Camera>> cameras;

  // Appends one camera (the library's camera objects are all Cameras; anything else is skipped).
  static void AddCamera(CameraList& list, const std::shared_ptr<CameraBase>& camera);

  // The keys a camera is looked up by.
  enum class KeyKind { kSerialNumber, kDeviceID };
  // A camera's key. Its device ID is the one it was made with (its unique ID): nothing is read, so
  // a camera whose device is gone or reopening is found by its ID all the same. Its serial number is
  // the text of the transport-layer device feature "DeviceSerialNumber", read from the device
  // module; throws when it cannot be read.
  static std::string Key(Camera& camera, KeyKind key);
  // Index of the first camera at or after `from` whose key equals text, or -1. A camera whose key
  // cannot be read (its device gone) is passed by, so that it hides none behind it; the reason of
  // the first such one goes to `unreadable` (when none matches, the caller raises it, -1009).
  long Find(KeyKind key, const std::string& text, size_t from, std::optional<std::string>& unreadable) const;
  // Which entries are the camera of that serial number: every entry whose serial number reads as
  // `serial`, and every entry whose serial cannot be read (its device gone) but whose device ID is
  // that of such a readable entry, so that a dead entry of the camera goes with its live ones. The
  // reason of the first entry that cannot be read goes to `unreadable` (when nothing matches, the
  // caller raises it, -1009: the list may hold that camera only in entries that cannot say so).
  std::vector<bool> EntriesOfSerial(const std::string& serial, std::optional<std::string>& unreadable) const;
  // Raises -1009 with `format` (one %s for the reason) from `function`.
  [[noreturn]] static void ThrowUnreadable(const char* function, const char* format, const std::string& reason);

  // The implementation behind a list.
  static CameraListImpl& Of(const CameraList& list);
};

}  // namespace Kelvorane
