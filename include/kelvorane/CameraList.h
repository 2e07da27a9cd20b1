#pragma once
// Kelvorane::CameraList: an ordered list of cameras, a value. Copying a list copies its handles;
// removing an entry changes neither the camera nor any other list. Duplicates are allowed.
// Cameras are found and removed by index, serial number or device ID, compared exactly. The
// serial number is read from the transport-layer device feature "DeviceSerialNumber": a camera
// whose serial number cannot be read is passed by, and raised (-1009) only when no readable camera
// matches. The device ID is the one each camera was made with (CameraBase::GetUniqueID): nothing
// is read, so a camera whose device is gone or reopening is found by its ID all the same.

#include <string>

#include "CameraPtr.h"
#include "KelvoraneDefs.h"

namespace Kelvorane {

class KELVORANE_API ICameraList {
 public:
  virtual ~ICameraList() = default;
  virtual CameraPtr operator[](unsigned int index) = 0;
  virtual unsigned int GetSize() const = 0;
  virtual CameraPtr GetByIndex(unsigned int index) const = 0;
  virtual CameraPtr GetBySerial(std::string serialNumber) const = 0;
  virtual CameraPtr GetByDeviceID(std::string deviceID) const = 0;
  virtual void Clear() = 0;
  virtual void RemoveBySerial(std::string serialNumber) = 0;
  virtual void RemoveByIndex(unsigned int index) = 0;
  virtual void RemoveByDeviceID(std::string deviceID) = 0;
  virtual void Append(const class CameraList& other) = 0;
};

class KELVORANE_API CameraList : public ICameraList {
 public:
  CameraList();
  CameraList(const CameraList& other);
  CameraList& operator=(const CameraList& other);
  ~CameraList() override;

  // GetByIndex and operator[] refuse an index at or beyond the size with -1009.
  CameraPtr operator[](unsigned int index) override;
  unsigned int GetSize() const override;
  CameraPtr GetByIndex(unsigned int index) const override;
  // The first camera with that serial number / device ID, or an empty handle.
  CameraPtr GetBySerial(std::string serialNumber) const override;
  CameraPtr GetByDeviceID(std::string deviceID) const override;
  void Clear() override;
  // Removes every camera with that serial number, with the entries of the same device (same device
  // ID) whose serial can no longer be read; -1014 when none has it, -1009 when none readable has it
  // and an entry cannot be read.
  void RemoveBySerial(std::string serialNumber) override;
  void RemoveByIndex(unsigned int index) override;
  // Removes the first camera with that device ID; -1014 when none has it.
  void RemoveByDeviceID(std::string deviceID) override;
  void Append(const CameraList& other) override;

 protected:
  struct Impl;
  Impl* m_pImpl;
  friend struct detail::ImplAccess;
};

}  // namespace Kelvorane
