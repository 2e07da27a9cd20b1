// Test access to the simulated producer module: dlopen of the built NORQ_GenTL.cti, its 63
// entry points and its NORQSim_ controls, plus helpers for ports and description files.
#pragma once

#include "GenTLEntryPoints.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string>

namespace norqtest {

struct GenTLModule : GenTLEntryPoints {
  // The module built next to the library (loaded once per process).
  static GenTLModule& Get();
};

// A description file as read through a port (unzipped when the URL names a .zip file).
struct Description {
  std::string url;
  std::string fileName;
  std::string bytes;  // as read through the port
  std::string xml;    // unzipped text
};

// Reads the first URL's file through the port in pieces of `piece` bytes (0: one read) and
// checks every reported size. Adds a gtest failure and returns an empty xml on error.
Description ReadDescription(GenTLModule& m, PORT_HANDLE port, size_t piece = 0);

// Extracts the single file of a ZIP archive (raw deflate), or "" when malformed.
std::string Unzip(const std::string& zip);

// Address and length of the register behind a feature (following pValue to a register node).
bool FindRegister(const pugi::xml_document& doc, const std::string& feature, uint64_t* address, uint32_t* length);

// The system module's TLID, GenTLVersionMajor and GenTLVersionMinor, read through its port as a
// node map reads them, against TL_INFO_ID and TL_INFO_GENTL_VER_MAJOR/MINOR: a failure where they differ.
void ExpectSystemFeaturesMatchInformation(GenTLModule& m, TL_HANDLE tl);

std::string PortInfoString(GenTLModule& m, PORT_HANDLE port, PORT_INFO_CMD cmd);
bool PortInfoBool(GenTLModule& m, PORT_HANDLE port, PORT_INFO_CMD cmd);

template <typename T>
T BufferInfo(GenTLModule& m, DS_HANDLE ds, BUFFER_HANDLE b, BUFFER_INFO_CMD cmd, GC_ERROR* rc = nullptr) {
  T value{};
  size_t size = sizeof value;
  INFO_DATATYPE type = 0;
  const GC_ERROR r = m.DSGetBufferInfo(ds, b, cmd, &type, &value, &size);
  if (rc != nullptr) *rc = r;
  return value;
}

}  // namespace norqtest
