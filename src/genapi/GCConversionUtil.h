#pragma once
// Conversions between the library's string, string-list and version types and the engine's
// (internal: the engine types never reach a public header). Strings go through their
// zero-terminated text, so an embedded zero cuts them. List conversions append.

#include <kelvorane/KelvGenApi/GCString.h>
#include <kelvorane/KelvGenApi/GCStringVector.h>
#include <kelvorane/KelvGenApi/Types.h>
#include "gcengine/Types.h"

namespace Kelvorane::GenApi {

class GCConversionUtil {
 public:
  GCConversionUtil() = default;
  ~GCConversionUtil() = default;

  static GenICam::gcstring ConvertToKelvGCString(gcengine::gcstring source);
  static gcengine::gcstring ConvertToGenICamGCString(GenICam::gcstring source);
  static void GetKelvGCString(gcengine::gcstring source, GenICam::gcstring& destination);
  static void GetGenICamGCString(GenICam::gcstring source, gcengine::gcstring& destination);
  static void ConvertToKelvGCStringVector(gcengine::gcstring_vector source, GenICam::gcstring_vector& destination);
  static void ConvertToGenICamGCStringVector(GenICam::gcstring_vector source, gcengine::gcstring_vector& destination);
  static void ConvertToKelvVersion_t(gcengine::Version_t source, GenICam::Version_t& destination);
  static void ConvertToGenICamVersion_t(GenICam::Version_t source, gcengine::Version_t& destination);
};

}  // namespace Kelvorane::GenApi
