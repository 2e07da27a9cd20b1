// A GenTL port: module ports (system, interface, TL device, stream) and remote device ports.
#pragma once

#include "Common.h"

#include <string>

namespace norq::sim {

struct PortIdentity {
  std::string id;
  std::string tlType;    // "GEV", "U3V", "Mixed"
  std::string module;    // "TLSystem", "TLInterface", "TLDevice", "TLDataStream", "Device"
  std::string portName;  // the <Port> node of the module's description
  bool bigEndian = false;
  std::string owner;  // a stream port's device ID: published file names carry it (stream IDs repeat)
};

struct PortAccess {
  bool read = true;
  bool write = true;
  bool notAvailable = false;
};

class Port {
 public:
  virtual ~Port() = default;
  virtual GC_ERROR Read(uint64_t address, void* buffer, size_t* size) = 0;
  virtual GC_ERROR Write(uint64_t address, const void* buffer, size_t* size) = 0;
  // The first description URL in this module's own form ("local:///Name;HEX;HEX"); empty when
  // the port has none.
  virtual std::string Url() = 0;
  // The URL as published by GCGetPortURL and GCGetPortURLInfo: the form the URL options choose
  // (slashes, hex case, schema version, or a "file:" URL to a copy written to disk).
  std::string PublishedUrl();
  // Reads the description window regardless of the caller's access rights.
  virtual GC_ERROR ReadDescription(uint64_t address, void* buffer, size_t* size) { return Read(address, buffer, size); }
  virtual PortIdentity Identity() = 0;
  virtual PortAccess Access() { return {}; }

  GC_ERROR Info(PORT_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
  GC_ERROR UrlInfo(uint32_t index, URL_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
};

}  // namespace norq::sim
