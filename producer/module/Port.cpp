#include "Port.h"

#include <cstdlib>

namespace norq::sim {
namespace {

struct ParsedUrl {
  std::string fileName;
  uint64_t address = 0;
  uint64_t length = 0;
};

// "local:[///]name;hexaddr;hexlen[?...]"
bool ParseLocalUrl(const std::string& url, ParsedUrl* out) {
  if (url.rfind("local:", 0) != 0) return false;
  std::string rest = url.substr(6);
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  const size_t a = rest.find(';');
  const size_t b = a == std::string::npos ? a : rest.find(';', a + 1);
  if (b == std::string::npos) return false;
  out->fileName = rest.substr(0, a);
  out->address = std::strtoull(rest.c_str() + a + 1, nullptr, 16);
  out->length = std::strtoull(rest.c_str() + b + 1, nullptr, 16);
  return true;
}

}  // namespace

GC_ERROR Port::Info(PORT_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  const PortIdentity id = Identity();
  const PortAccess access = Access();
  switch (cmd) {
    case PORT_INFO_ID: return InfoValue::String(id.id).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_VENDOR: return InfoValue::String("NORQ").WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_MODEL: return InfoValue::String(NORQ_TL_ID).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_TLTYPE: return InfoValue::String(id.tlType).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_MODULE: return InfoValue::String(id.module).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_LITTLE_ENDIAN: return InfoValue::Bool(!id.bigEndian).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_BIG_ENDIAN: return InfoValue::Bool(id.bigEndian).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_ACCESS_READ: return InfoValue::Bool(access.read).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_ACCESS_WRITE: return InfoValue::Bool(access.write).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_ACCESS_NA: return InfoValue::Bool(access.notAvailable).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_ACCESS_NI: return InfoValue::Bool(false).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_VERSION: return InfoValue::String("1.0").WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_PORTNAME: return InfoValue::String(id.portName).WriteTo(piType, pBuffer, piSize);
    default: return GC_ERR_INVALID_PARAMETER;
  }
}

GC_ERROR Port::UrlInfo(uint32_t index, URL_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  const std::string url = Url();
  if (url.empty()) return GC_ERR_NOT_IMPLEMENTED;
  if (index != 0) return GC_ERR_INVALID_INDEX;
  ParsedUrl parsed;
  const bool local = ParseLocalUrl(url, &parsed);
  switch (cmd) {
    case URL_INFO_URL: return InfoValue::String(url).WriteTo(piType, pBuffer, piSize);
    case URL_INFO_SCHEMA_VER_MAJOR: return InfoValue::I32(1).WriteTo(piType, pBuffer, piSize);
    case URL_INFO_SCHEMA_VER_MINOR: return InfoValue::I32(1).WriteTo(piType, pBuffer, piSize);
    case URL_INFO_FILE_VER_MAJOR: return InfoValue::I32(1).WriteTo(piType, pBuffer, piSize);
    case URL_INFO_FILE_VER_MINOR:
    case URL_INFO_FILE_VER_SUBMINOR: return InfoValue::I32(0).WriteTo(piType, pBuffer, piSize);
    case URL_INFO_SCHEME:
      return InfoValue::I32(local ? URL_SCHEME_LOCAL : URL_SCHEME_CUSTOM_ID).WriteTo(piType, pBuffer, piSize);
    case URL_INFO_FILE_REGISTER_ADDRESS:
      return local ? InfoValue::U64(parsed.address).WriteTo(piType, pBuffer, piSize) : GC_ERR_NOT_AVAILABLE;
    case URL_INFO_FILE_SIZE:
      return local ? InfoValue::U64(parsed.length).WriteTo(piType, pBuffer, piSize) : GC_ERR_NOT_AVAILABLE;
    case URL_INFO_FILENAME:
      return local ? InfoValue::String(parsed.fileName).WriteTo(piType, pBuffer, piSize) : GC_ERR_NOT_AVAILABLE;
    case URL_INFO_FILE_SHA1_HASH: return GC_ERR_NOT_AVAILABLE;
    default: return GC_ERR_INVALID_PARAMETER;
  }
}

}  // namespace norq::sim
