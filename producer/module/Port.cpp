/*
 * Answers GenTL port queries from what a concrete port reports about itself, and turns its
 * description URL into the form consumers are shown. PublishedUrl parses the module's own "local:"
 * URL, then either copies the description to disk and names that file, or prints the URL again in
 * the configured style. UrlInfo parses that published text once more, so its answers describe the
 * URL the consumer sees rather than the internal one.
 */
#include "Port.h"

#include "Config.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace norq::sim {
namespace {

struct ParsedUrl {
  std::string fileName;
  uint64_t address = 0;
  uint64_t length = 0;
  bool file = false;          // a "file:" URL: fileName is the path
  std::string schemaVersion;  // "?SchemaVersion=" value, "" when absent
};

std::string SchemaVersionOf(const std::string& url) {
  constexpr std::string_view kKey = "?SchemaVersion=";
  const size_t at = url.find(kKey);
  // Takes everything behind the key up to the end of the URL: "?SchemaVersion=1.1.0" gives
  // "1.1.0".
  return at == std::string::npos ? std::string() : url.substr(at + kKey.size());
}

// "file:///path[?...]"
bool ParseFileUrl(const std::string& url, ParsedUrl* out) {
  if (url.rfind("file://", 0) != 0) return false;
  std::string path = url.substr(7);
  // Without a '?' find answers npos, and substr then keeps the whole path.
  path = path.substr(0, path.find('?'));
  out->fileName = path;
  out->file = true;
  out->schemaVersion = SchemaVersionOf(url);
  return true;
}

// "local:[///]name;hexaddr;hexlen[?...]"
bool ParseLocalUrl(const std::string& url, ParsedUrl* out) {
  if (url.rfind("local:", 0) != 0) return false;
  std::string rest = url.substr(6);
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  const size_t a = rest.find(';');
  // A missing first ';' passes npos on to b, so the single test below catches either separator
  // being absent.
  const size_t b = a == std::string::npos ? a : rest.find(';', a + 1);
  if (b == std::string::npos) return false;
  out->fileName = rest.substr(0, a);
  // strtoull stops at the first character that is no hex digit, so ';' or '?' ends each number:
  // "Cam.xml;1F00;2A0" gives address 0x1F00 and length 0x2A0.
  out->address = std::strtoull(rest.c_str() + a + 1, nullptr, 16);
  out->length = std::strtoull(rest.c_str() + b + 1, nullptr, 16);
  out->schemaVersion = SchemaVersionOf(url);
  return true;
}

// A file name made from a port ID: letters, digits, '.', '-' and '_' only.
std::string PlainName(const std::string& text) {
  std::string name = text;
  for (char& c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    // Path separators are replaced too: "a/b:c" becomes "a_b_c" and stays one file name inside the
    // directory.
    if (!plain) c = '_';
  }
  return name;
}

}  // namespace

std::string Port::PublishedUrl() {
  const std::string url = Url();
  ParsedUrl parsed;
  // A URL that is not in "local:" form is passed through as it is, without the schema version
  // option being applied.
  if (!ParseLocalUrl(url, &parsed)) return url;
  const Options& options = GlobalOptions();
  std::string published;
  const std::string directory = options.UrlFileDirectory();
  if (!directory.empty()) {
    // The description as a file of its own; a failed copy keeps the "local:" URL.
    std::string bytes(parsed.length, '\0');
    size_t size = bytes.size();
    const PortIdentity identity = Identity();
    const std::string owner = identity.owner.empty() ? std::string() : PlainName(identity.owner) + "_";
    const std::string path = directory + "/" + owner + PlainName(identity.id) + "_" + parsed.fileName;
    // size goes in as the room available and is compared afterwards, so a short read is not
    // published as a complete description.
    if (ReadDescription(parsed.address, bytes.data(), &size) == GC_ERR_SUCCESS && size >= bytes.size()) {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      // flush is tested as well as write because buffered data may fail to reach the disk only
      // then. On failure published stays empty and the "local:" form below is built.
      if (file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && file.flush())
        published = "file://" + std::string(path.front() == '/' ? "" : "/") + path;
    }
  }
  if (published.empty()) {
    // Address 0x1F00 and length 0x2A0 print as ";1F00;2A0" or ";1f00;2a0". Two separators, twice
    // 16 digits and the terminator need 35 characters, so tail has room for the largest values.
    const char* format = options.urlLowerHex ? ";%" PRIx64 ";%" PRIx64 : ";%" PRIX64 ";%" PRIX64;
    char tail[48];
    std::snprintf(tail, sizeof tail, format, parsed.address, parsed.length);
    published = std::string(options.urlSlashes ? "local:///" : "local:") + parsed.fileName + tail;
  }
  const std::string schema = options.UrlSchemaVersion();
  if (!schema.empty()) published += "?SchemaVersion=" + schema;
  return published;
}

GC_ERROR Port::Info(PORT_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  // Identity and access are asked anew for each query, so a change of access rights shows in the
  // next answer.
  const PortIdentity id = Identity();
  const PortAccess access = Access();
  switch (cmd) {
    case PORT_INFO_ID:
      return InfoValue::String(id.id).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_VENDOR:
      return InfoValue::String("NORQ").WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_MODEL:
      return InfoValue::String(NORQ_TL_ID).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_TLTYPE:
      return InfoValue::String(id.tlType).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_MODULE:
      return InfoValue::String(id.module).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_LITTLE_ENDIAN:
      return InfoValue::Bool(!id.bigEndian).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_BIG_ENDIAN:
      return InfoValue::Bool(id.bigEndian).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_ACCESS_READ:
      return InfoValue::Bool(access.read).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_ACCESS_WRITE:
      return InfoValue::Bool(access.write).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_ACCESS_NA:
      return InfoValue::Bool(access.notAvailable).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_ACCESS_NI:
      return InfoValue::Bool(false).WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_VERSION:
      return InfoValue::String("1.0").WriteTo(piType, pBuffer, piSize);
    case PORT_INFO_PORTNAME:
      return InfoValue::String(id.portName).WriteTo(piType, pBuffer, piSize);
    default:
      return GC_ERR_INVALID_PARAMETER;
  }
}

GC_ERROR Port::UrlInfo(uint32_t index, URL_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  if (Url().empty()) return GC_ERR_NOT_IMPLEMENTED;
  // A port has at most one URL, at index 0. Having none is reported first, whatever the index.
  if (index != 0) return GC_ERR_INVALID_INDEX;
  // With a URL file directory set, this writes the description file again on each query.
  const std::string url = PublishedUrl();
  ParsedUrl parsed;
  const bool local = ParseLocalUrl(url, &parsed);
  const bool file = !local && ParseFileUrl(url, &parsed);
  int schemaMajor = 1, schemaMinor = 1;
  // sscanf leaves what it cannot parse at the default of 1: "1.0.0" gives 1 and 0, while "2" gives
  // 2 and 1.
  if (!parsed.schemaVersion.empty()) std::sscanf(parsed.schemaVersion.c_str(), "%d.%d", &schemaMajor, &schemaMinor);
  switch (cmd) {
    case URL_INFO_URL:
      return InfoValue::String(url).WriteTo(piType, pBuffer, piSize);
    case URL_INFO_SCHEMA_VER_MAJOR:
      return InfoValue::I32(schemaMajor).WriteTo(piType, pBuffer, piSize);
    case URL_INFO_SCHEMA_VER_MINOR:
      return InfoValue::I32(schemaMinor).WriteTo(piType, pBuffer, piSize);
    case URL_INFO_FILE_VER_MAJOR:
      return InfoValue::I32(1).WriteTo(piType, pBuffer, piSize);
    case URL_INFO_FILE_VER_MINOR:
    case URL_INFO_FILE_VER_SUBMINOR:
      return InfoValue::I32(0).WriteTo(piType, pBuffer, piSize);
    case URL_INFO_SCHEME:
      return InfoValue::I32(local  ? URL_SCHEME_LOCAL
                            : file ? URL_SCHEME_FILE
                                   : URL_SCHEME_CUSTOM_ID)
          .WriteTo(piType, pBuffer, piSize);
    case URL_INFO_FILE_REGISTER_ADDRESS:
      // Address and length are part of the "local:" form alone; a "file:" URL carries a path and
      // has neither.
      return local ? InfoValue::U64(parsed.address).WriteTo(piType, pBuffer, piSize) : GC_ERR_NOT_AVAILABLE;
    case URL_INFO_FILE_SIZE:
      return local ? InfoValue::U64(parsed.length).WriteTo(piType, pBuffer, piSize) : GC_ERR_NOT_AVAILABLE;
    case URL_INFO_FILENAME:
      return local || file ? InfoValue::String(parsed.fileName).WriteTo(piType, pBuffer, piSize) : GC_ERR_NOT_AVAILABLE;
    case URL_INFO_FILE_SHA1_HASH:
      return GC_ERR_NOT_AVAILABLE;
    default:
      return GC_ERR_INVALID_PARAMETER;
  }
}

}  // namespace norq::sim
