/*
 * Fetches the XML description of a GenTL module, loads it into a node map and binds that map to a
 * Port on the module's handle. ConnectXmlToNodemap runs the steps in order: ReadDescription
 * gathers the bytes, LoadAndConnect builds or reloads the map, and CacheDescription comes last
 * because it reads model and serial through the connected map. ReadGuiXml takes a second path that
 * turns a manifest entry into a "local:" URL, so both paths share GetXMLInfoFromUrl and ReadXml.
 * Sizes taken from a device, a file or an archive header are checked against one limit before
 * memory is reserved for them. Nothing is kept between calls except the files in the cache folder.
 */
#include "transport/XmlFileUtils.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cerrno>
#include <new>
#include <vector>

#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/IString.h>
#include "foundation/Logger.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/RegularFile.h"
#include "foundation/ThrowPath.h"
#include "genapi/nodemap/NodeMapCall.h"
#include "transport/GenTLText.h"

KELV_SOURCE_UNIT("XmlFileUtils");

namespace Kelvorane::XmlFileUtils {

namespace {

constexpr size_t kUrlBufferSize = 512;
constexpr size_t kPieceSize = 512;
// Descriptions and unpacked texts above this size are refused (untrusted sizes).
constexpr uint64_t kMaxDescriptionSize = uint64_t{64} << 20;
// WriteCacheFile adds 8 characters to the name for its temporary file (a leading dot and
// ".XXXXXX"), so a name of 200 becomes 208, still below the 255 bytes common file systems allow
// for one entry.
constexpr size_t kMaxCacheNameLength = 200;

void LogPlainDebug(const std::string& text) { CPPLogger::GetLogger(1).LogMessage(700, 1, text); }

// Turns a failed allocation into the library's own exception with its own code. ReadWholeFile,
// ReadXml and UncompressGenICamXML call it from their bad_alloc handlers.
[[noreturn]] void RaiseOutOfMemory(const char* function) {
  KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, function, TranslateText("Not enough memory to read the description."));
}

// Reads a description file whole into text. False when it cannot be opened. Only a regular file
// of at most the description size limit is read; anything else (a device, a pipe, a folder, a
// larger file) is refused before a byte is read.
bool ReadWholeFile(const std::string& path, std::string& text, const char* function) {
  text.clear();
  bool notRegular = false;
  const int fd = detail::OpenRegularFile(path, &notRegular);
  if (notRegular) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, function,
               TranslateText("The description file is not a regular file: ") + path);
  }
  if (fd < 0) return false;
  // Closes the descriptor on each way out below, including the throws for size, memory and read
  // errors.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // The size is asked of the open descriptor, not of the path, so it belongs to the file that is
  // read even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) return false;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size > kMaxDescriptionSize) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, function,
               TranslateText("Description is too large: ") + std::to_string(size));
  }
  try {
    text.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory(function);
  }
  // A file that shrinks meanwhile ends early; one that grows is read only up to its size above.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    // A signal that arrives before any byte was read is no failure; the same read is made again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) KELV_THROW(KELVORANE_ERR_IO, function, GetFileOpenFailedMessage(path));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  // Cuts off the zero bytes that resize put in for a part of the file that was never read. A file
  // of 1000 bytes cut to 600 meanwhile gives a text of 600.
  text.resize(done);
  return true;
}

// Reads one text property of a port into a zero-filled buffer of capacity bytes. The outcome goes
// back in rc and the text is empty on failure, so each caller decides whether that is an error.
std::string PortInfoText(const GenTLProducer& producer, PORT_HANDLE port, PORT_INFO_CMD command, size_t capacity,
                         GC_ERROR& rc) {
  std::vector<char> buffer(capacity, '\0');
  INFO_DATATYPE type = INFO_DATATYPE_STRING;
  size_t size = capacity;
  rc = producer.GCGetPortInfo(port, command, &type, buffer.data(), &size);
  return rc == GC_ERR_SUCCESS ? transport::TextOf(buffer.data(), capacity) : std::string();
}

// A missing name does not stop the connection: the caller goes on with an empty port name.
// GetModuleName throws in the same case, because its answer decides how ReadXmlBytes reads.
std::string GetPortName(const GenTLProducer& producer, PORT_HANDLE port) {
  GC_ERROR rc = GC_ERR_SUCCESS;
  std::string name = PortInfoText(producer, port, PORT_INFO_PORTNAME, 100, rc);
  if (rc != GC_ERR_SUCCESS) {
    std::printf("Error: Could not read port name\n");
    return std::string();
  }
  return name;
}

std::string GetModuleName(const GenTLProducer& producer, PORT_HANDLE port) {
  GC_ERROR rc = GC_ERR_SUCCESS;
  std::string name = PortInfoText(producer, port, PORT_INFO_MODULE, 100, rc);
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "GetModuleName", TranslateText("Could not read port name"));
  return name;
}

// The port's first URL. Read into 512 bytes; a longer URL is read after asking its size.
std::string GetPortUrl(const GenTLProducer& producer, PORT_HANDLE port) {
  char buffer[kUrlBufferSize] = {};
  size_t size = sizeof buffer;
  GC_ERROR rc = producer.GCGetPortURL(port, buffer, &size);
  std::string url;
  if (rc == GC_ERR_SUCCESS) {
    url = transport::TextOf(buffer, sizeof buffer);
  } else if (rc == GC_ERR_BUFFER_TOO_SMALL) {
    rc = transport::QueryText(
        [&](void* text, size_t* textSize) { return producer.GCGetPortURL(port, static_cast<char*>(text), textSize); },
        url);
  }
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "ConnectXmlToNodemap", TranslateText("Could not read the XML URL"));
  return url;
}

// A string node's value when it is readable, otherwise empty.
std::string ReadableString(GenApi::INodeMap& nodeMap, const char* name) {
  // The cast gives null both for a node that does not exist and for one that is not a string, so
  // either case ends as an empty text.
  auto* node = dynamic_cast<GenApi::IString*>(nodeMap.GetNode(name));
  if (node == nullptr) return std::string();
  const GenApi::EAccessMode mode = node->GetAccessMode();
  if (mode != GenApi::RO && mode != GenApi::RW) return std::string();
  return node->GetValue(false, false).c_str();
}

std::string ToLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string ExtensionOf(const std::string& fileName) {
  const size_t dot = fileName.find_last_of('.');
  // A name without a dot and a name that ends in one both have no extension: "cam" and "cam." give
  // an empty text, "Cam.ZIP" gives "zip".
  if (dot == std::string::npos || dot + 1 >= fileName.size()) return std::string();
  return ToLower(fileName.substr(dot + 1));
}

[[noreturn]] void RaiseUrlParseFailure() {
  KELV_THROW(KELVORANE_ERR_ERROR, "GetXMLInfoFromUrl",
             TranslateText("Unable to parse first URL for \"local:\" format"));
}

bool ParseHex(const std::string& text, uint64_t& value) {
  const char* begin = text.c_str();
  while (*begin == ' ') ++begin;
  // strtoull would also take a sign and other white space, so the first character after the spaces
  // must be a hex digit. "0x1F" passes through its leading 0, and "-5" is refused.
  if (!std::isxdigit(static_cast<unsigned char>(*begin))) return false;
  char* end = nullptr;
  // Parsing stops at the first character that is not a hex digit, so a query behind the number
  // does no harm: "1A00?schemaversion=1.1.0" gives 0x1A00. A number too big for 64 bits becomes
  // the largest value, which ReadXmlBytes refuses when it is a length.
  value = std::strtoull(begin, &end, 16);
  return end != begin;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a '%' with two hex digits behind it is decoded: "My%20Cam.xml" becomes "My Cam.xml",
    // while "100%" and "%zz" stay as written.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One read through a port with byte-order correction of every 4-byte word.
void PortRead(const GenTLProducer& producer, PORT_HANDLE port, void* buffer, uint64_t address, size_t length) {
  INFO_DATATYPE type = INFO_DATATYPE_BOOL8;
  bool8_t bigEndian = 0;
  size_t flagSize = 1;
  // The byte order is asked anew for each read, and before it, so a port that cannot tell its
  // order fails before the buffer is touched.
  GC_ERROR rc = producer.GCGetPortInfo(port, PORT_INFO_BIG_ENDIAN, &type, &bigEndian, &flagSize);
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "PortRead", TranslateText("Could not read port endianness"));
  size_t size = length;
  rc = producer.GCReadPort(port, address, buffer, &size);
  if (rc != GC_ERR_SUCCESS) {
    KELV_THROW(rc, "PortRead",
               detail::FormatMessageText(TranslateFormat("Could not read From port at address %.8X").c_str(),
                                         static_cast<unsigned>(address)));
  }
  // Reverses each whole 4-byte word in place, so that LittleEndian gives the right number on any
  // host: bytes 12 34 56 78 become 78 56 34 12 and read as 0x12345678. Bytes after the last whole
  // word keep their order.
  if (bigEndian != 0) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i + 4 <= length; i += 4) {
      std::swap(bytes[i], bytes[i + 3]);
      std::swap(bytes[i + 1], bytes[i + 2]);
    }
  }
}

// One manifest value; a 64-bit value of a GigE Vision port is read as two words, the higher
// address first.
void ReadManifestReg(const GenTLProducer& producer, PORT_HANDLE port, void* buffer, uint64_t address, size_t length) {
  GC_ERROR rc = GC_ERR_SUCCESS;
  const std::string tlType = PortInfoText(producer, port, PORT_INFO_TLTYPE, 50, rc);
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "ReadManifestReg", TranslateText("Could not read port TLType"));
  // PortRead swaps only inside a word, so the two words are exchanged here. With 00 00 00 01 at
  // address and 00 00 00 02 at address + 4 on a big-endian port, the buffer holds 02 00 00 00 01
  // 00 00 00, which LittleEndian reads as 0x100000002.
  if (tlType == "GEV" && length == 8) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    PortRead(producer, port, bytes, address + 4, 4);
    PortRead(producer, port, bytes + 4, address, 4);
  } else {
    PortRead(producer, port, buffer, address, length);
  }
}

uint64_t LittleEndian(const unsigned char* bytes, size_t count) {
  uint64_t value = 0;
  // Runs from the last byte to the first, so the result does not depend on the host's byte order:
  // {0x34, 0x12} gives 0x1234. The test before the decrement lets the unsigned index end at 0
  // without wrapping into the loop. At most 8 bytes fit the result.
  for (size_t i = count; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

std::string GetGuiXmlUrl(const GenTLProducer& producer, PORT_HANDLE port, uint64_t manifest) {
  unsigned char word[8] = {};
  ReadManifestReg(producer, port, word, manifest, 8);
  // The manifest starts with an 8-byte entry count, and the first entry follows at offset 8. Only
  // that first entry is used, so a count of 0 is the one value that must be refused here.
  if (LittleEndian(word, 8) == 0) {
    KELV_THROW(KELVORANE_ERR_ERROR, "GetGuiXmlUrl", TranslateText("No manifest entries are available for GUI XML!"));
  }
  unsigned char version[4] = {}, type[4] = {}, address[8] = {}, length[8] = {}, hash[20] = {};
  ReadManifestReg(producer, port, version, manifest + 8, 4);
  ReadManifestReg(producer, port, type, manifest + 12, 4);
  ReadManifestReg(producer, port, address, manifest + 16, 8);
  ReadManifestReg(producer, port, length, manifest + 24, 8);
  ReadManifestReg(producer, port, hash, manifest + 32, 20);
  // The file type sits in bits 10 to 15 of the word: 0x400 gives 1 and so ".zip", 0 gives ".xml".
  // Other types get no extension, which ReadGuiXml takes as no usable description.
  const unsigned fileType = (static_cast<unsigned>(LittleEndian(type, 4)) >> 10) & 0x3F;
  const char* extension = fileType == 0 ? ".xml" : fileType == 1 ? ".zip" : "";
  char url[128];
  // Writes the entry as a URL so that GetXMLInfoFromUrl applies its checks for zero address and
  // length here too. Type 1, address 0x10000 and length 0x2000 give
  // "local:JUX_GUI_XML.zip;10000;2000"; the numbers are hex because the parser reads hex.
  std::snprintf(url, sizeof url, "local:JUX_GUI_XML%s;%llx;%llx", extension,
                static_cast<unsigned long long>(LittleEndian(address, 8)),
                static_cast<unsigned long long>(LittleEndian(length, 8)));
  return url;
}

}  // namespace

UrlInfo GetXMLInfoFromUrl(const std::string& url) {
  UrlInfo info;
  // The lower-case copy has the same length as the URL, so positions found in one hold in the
  // other. The "file:" branch cuts its path from the original text, since file names may depend on
  // case.
  const std::string lower = ToLower(url);
  const size_t local = lower.find("local:");
  if (local == std::string::npos) {
    // "file:" URL: the rest up to a query is the path ("file:///abs", "file://host/abs",
    // "file:relative").
    if (lower.compare(0, 5, "file:") != 0) RaiseUrlParseFailure();
    std::string rest = url.substr(5);
    // The query is cut off before decoding, so a "%3F" in the path becomes a '?' of the file name
    // and does not end it.
    rest = rest.substr(0, rest.find('?'));
    if (rest.compare(0, 2, "//") == 0) {
      // The search starts behind the two slashes: "//host/abs" and "///abs" both leave "/abs". A
      // host with no path behind it leaves nothing and is refused below.
      const size_t slash = rest.find('/', 2);
      rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    info.path = PercentDecode(rest);
    if (info.path.empty()) RaiseUrlParseFailure();
    info.isFile = true;
    info.extension = ExtensionOf(info.path);
    return info;
  }
  const size_t first = lower.find(';', local);
  const size_t second = first == std::string::npos ? first : lower.find(';', first + 1);
  if (second == std::string::npos) RaiseUrlParseFailure();
  std::string fileName = lower.substr(local + 6, first - local - 6);
  fileName.erase(0, fileName.find_first_not_of('/'));
  const std::string addressText = lower.substr(first + 1, second - first - 1);
  const std::string lengthText = lower.substr(second + 1);
  if (fileName.empty() || !ParseHex(addressText, info.address) || !ParseHex(lengthText, info.length) ||
      info.address == 0 || info.length == 0) {
    RaiseUrlParseFailure();
  }
  info.extension = ExtensionOf(fileName);
  return info;
}

namespace {

void ReadXmlBytes(const GenTLProducer& producer, PORT_HANDLE port, uint64_t address, uint64_t length,
                  std::string& text) {
  text.clear();
  if (length > kMaxDescriptionSize) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ReadXml",
               TranslateText("Description is too large: ") + std::to_string(length));
  }
  // A remote device is read in pieces, the last one shorter: 1300 bytes are asked for as 512, 512
  // and 276. A port may also return less than asked, and the next piece then starts where that one
  // ended.
  if (GetModuleName(producer, port) == "Device") {
    uint64_t remaining = length;
    uint64_t current = address;
    char piece[kPieceSize];
    while (remaining != 0) {
      const size_t asked = static_cast<size_t>(std::min<uint64_t>(remaining, kPieceSize));
      std::memset(piece, 0, sizeof piece);
      size_t size = asked;
      GC_ERROR rc = producer.GCReadPort(port, current, piece, &size);
      // A reported size of 0 would never advance: it counts as a failed read.
      if (rc == GC_ERR_SUCCESS && size == 0) rc = GC_ERR_IO;
      if (rc != GC_ERR_SUCCESS) {
        char message[96];
        std::snprintf(message, sizeof message, "Could not read XML from device at address: %.8llX\n",
                      static_cast<unsigned long long>(address));
        KELV_THROW(rc, "ReadXMLFromCamera", message);
      }
      // Never trusts a reported size above what was asked: it would read past the piece and make
      // remaining wrap around below zero.
      const size_t got = std::min(size, asked);
      text.append(piece, got);
      current += got;
      remaining -= got;
    }
    return;
  }
  std::vector<char> buffer(static_cast<size_t>(length), '\0');
  size_t size = buffer.size();
  const GC_ERROR rc = producer.GCReadPort(port, address, buffer.data(), &size);
  if (rc != GC_ERR_SUCCESS)
    KELV_THROW(rc, "ReadXmlFromGenTLModule", TranslateText("Could not read port on GenTL module"));
  // The text is as long as the port reports, but never longer than the buffer.
  text.assign(buffer.data(), std::min(size, buffer.size()));
}

void UncompressBytes(std::string& text) {
  // Bytes that begin with this signature are unpacked as a ZIP entry, all others as a zlib stream.
  static const unsigned char kSignature[4] = {0x50, 0x4B, 0x03, 0x04};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (text.size() >= 4 && std::memcmp(bytes, kSignature, 4) == 0) {
    // Header fields are checked against the text before any byte of the entry is read.
    bool ok = text.size() >= 30;
    uint64_t compressed = 0, uncompressed = 0, dataStart = 0;
    if (ok) {
      compressed = LittleEndian(bytes + 18, 4);
      uncompressed = LittleEndian(bytes + 22, 4);
      // The packed data follows the 30 fixed header bytes, the file name and the extra field: a
      // name of 7 bytes and no extra field put it at offset 37. The sums are made in 64 bits, so
      // large header values cannot wrap past the check below.
      dataStart = 30 + LittleEndian(bytes + 26, 2) + LittleEndian(bytes + 28, 2);
      ok = dataStart + compressed <= text.size() && uncompressed <= kMaxDescriptionSize;
    }
    std::string out;
    if (ok) {
      out.resize(static_cast<size_t>(uncompressed));
      z_stream stream{};
      // Negative window bits tell zlib to expect raw deflate data, since a ZIP entry has no zlib
      // header or checksum around it.
      ok = inflateInit2(&stream, -MAX_WBITS) == Z_OK;
      if (ok) {
        stream.next_in = const_cast<Bytef*>(bytes + dataStart);
        stream.avail_in = static_cast<uInt>(compressed);
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&stream, Z_FINISH);
        // Only a complete stream counts: a partial one would hand on bytes never written.
        ok = rc == Z_STREAM_END;
        // Drops the unused tail when the header announced more bytes than the stream produced.
        out.resize(stream.total_out);
        // inflateEnd stands on the left so that it runs, and frees zlib's state, also after a
        // failed inflate.
        ok = inflateEnd(&stream) == Z_OK && ok;
      }
    }
    if (!ok) KELV_THROW(KELVORANE_ERR_ERROR, "UncompressGenICamXML", TranslateText("Unable to uncompress ZIP file"));
    text = std::move(out);
    return;
  }
  // A zlib stream does not tell its unpacked size, so room is made for 100 times the input: 2000
  // bytes get 200001. From 671089 bytes on, the description limit is used instead. A stream that
  // needs more room fails in uncompress and is raised as an error.
  uLongf size = static_cast<uLongf>(std::min<uint64_t>(uint64_t{100} * text.size() + 1, kMaxDescriptionSize));
  std::string out(size, '\0');
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, bytes, static_cast<uLong>(text.size())) != Z_OK) {
    KELV_THROW(KELVORANE_ERR_ERROR, "UncompressGenICamXML", TranslateText("Unable to uncompress XML data"));
  }
  out.resize(size);
  // Ends the text at the first zero byte, if there is one.
  text.assign(out.c_str());
}

}  // namespace

void ReadXml(const GenTLProducer& producer, PORT_HANDLE port, uint64_t address, uint64_t length, std::string& text) {
  try {
    ReadXmlBytes(producer, port, address, length, text);
  } catch (const std::bad_alloc&) {
    // Drops the pieces already appended, so a partial description is never left behind as if it
    // were whole.
    text.clear();
    RaiseOutOfMemory("ReadXml");
  }
}

// The unpacked bytes are built apart and replace text only at the end, so on any failure text
// still holds the packed bytes.
void UncompressGenICamXML(std::string& text) {
  try {
    UncompressBytes(text);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory("UncompressGenICamXML");
  }
}

std::string GetXmlCacheFolder() {
  // Without a usable home folder there is no cache: never the working folder, never "/".
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::string();
  const std::string path = std::string(home) + "/.config/kelvorane/xml";
  std::error_code error;
  // Folders that exist already are no error. What is left at that path may still be something
  // other than a folder, hence the second check.
  std::filesystem::create_directories(path, error);
  if (error || !std::filesystem::is_directory(path, error) || error) return std::string();
  return path;
}

std::string GetCacheFileName(const std::string& model, const std::string& serial, const std::string& suffix) {
  // Model "Cam X/1", serial "42" and suffix "_GUI.xml" give "Cam_X_1_42_GUI.xml". Model and serial
  // are device texts, so the replacement of '/' is what keeps them from choosing another folder.
  std::string name = model + "_" + serial + suffix;
  for (char& c : name) {
    const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    if (!allowed) c = '_';
  }
  // A name that is too long is refused, not shortened, as a cut could make two cameras share one
  // file. WriteCacheFile takes the empty name as nothing to write.
  if (name.size() > kMaxCacheNameLength) return std::string();
  // Without '/' the name is one entry of the folder; only "." and ".." would name another place.
  if (name.empty() || name == "." || name == "..") return std::string();
  return name;
}

bool WriteCacheFile(const std::string& folder, const std::string& name, const std::string& bytes) {
  if (folder.empty() || name.empty()) return false;
  // The temporary file lies in the target folder itself, because rename replaces a file in one
  // step only within one file system. A reader of the folder sees the old file or the whole new
  // one.
  std::string temp = folder + "/." + name + ".XXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs a writable buffer with a
  // closing zero.
  std::vector<char> pattern(temp.begin(), temp.end());
  pattern.push_back('\0');
  // mkstemp creates the file exclusively (never through an existing link), mode 0600.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return false;
  temp.assign(pattern.data());
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // close comes first in the test so that the descriptor is released after a failed write too. Its
  // result counts, because some file systems report a write error only then.
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), (folder + "/" + name).c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

namespace {

// A module's description as read, and whether it is loaded as a ZIP archive.
struct DescriptionBytes {
  std::string text;
  // Stays false for a description file given by the caller, whatever its extension; only a URL
  // that ends in "zip" sets it.
  bool zipped = false;
};

DescriptionBytes ReadDescription(const GenTLProducerPtr& producer, PORT_HANDLE portHandle,
                                 const std::string& descriptionFile) {
  DescriptionBytes description;
  if (!descriptionFile.empty()) {
    if (!ReadWholeFile(descriptionFile, description.text, "ConnectXmlToNodemap"))
      KELV_THROW(KELVORANE_ERR_ERROR, "ConnectXmlToNodemap", GetFileOpenFailedMessage(descriptionFile));
    return description;
  }
  // Reached only without a description file, so a caller who gives one does not depend on the port
  // having a readable URL.
  const UrlInfo url = GetXMLInfoFromUrl(GetPortUrl(*producer, portHandle));
  // The bytes are not unpacked here. The flag goes along to the node map's loader, and
  // CacheDescription uses it to choose the suffix for the same packed bytes.
  description.zipped = url.extension == "zip";
  if (url.isFile) {
    if (!ReadWholeFile(url.path, description.text, "ConnectXmlToNodemap"))
      KELV_THROW(KELVORANE_ERR_ERROR, "ConnectXmlToNodemap", GetFileOpenFailedMessage(url.path));
  } else {
    ReadXml(*producer, portHandle, url.address, url.length, description.text);
  }
  return description;
}

[[noreturn]] void RaiseConnectFailure(const std::exception& e) {
  KELV_THROW(KELVORANE_ERR_ERROR, "ConnectXmlToNodemap",
             TranslateText("Cannot connect NodeMap to Port, Error: ") + e.what());
}

// Loads the description into a new node map, or into the module's node map when it holds one (a
// camera's at every Init after the first: the map and its wrappers stay, bound to the new nodes), and
// connects a new Port to it under the port's name. A module's map that was there before stays on a
// failure.
void LoadAndConnect(const GenTLProducerPtr& producer, PORT_HANDLE portHandle, const DescriptionBytes& description,
                    std::shared_ptr<GenApi::NodeMap>& nodeMap, std::shared_ptr<Port>& port, const PortModule& module) {
  // Remembered before anything changes, since nodeMap is set in both cases further down. The
  // failure paths use it to discard only a map that this call made.
  const bool kept = nodeMap != nullptr;
  try {
    if (!kept) nodeMap = std::make_shared<GenApi::NodeMap>("Device");
    GenApi::detail::NodeMapAccess::LoadAgain(*nodeMap, description.text.data(), description.text.size(),
                                             description.zipped);
  } catch (const std::exception& e) {
    if (!kept) nodeMap.reset();
    KELV_THROW(KELVORANE_ERR_ERROR, "ConnectXmlToNodemap", TranslateText("Cannot load NodeMap, Error: ") + e.what());
  }
  try {
    port = std::make_shared<Port>(producer, portHandle, module);
    nodeMap->Connect(port.get(), GenICam::gcstring(GetPortName(*producer, portHandle).c_str()));
  } catch (const std::exception& e) {
    port.reset();
    if (!kept) nodeMap.reset();
    RaiseConnectFailure(e);
  }
}

// Keeps a copy of the camera's description in the cache folder, named by the camera's model and
// serial number; failures are only logged.
void CacheDescription(GenApi::INodeMap& nodeMap, const std::string& text, bool zipped) {
  try {
    const std::string model = ReadableString(nodeMap, "DeviceModelName");
    std::string serial = ReadableString(nodeMap, "DeviceSerialNumber");
    // Some cameras have no readable serial number node; without this second choice, all of them of
    // one model would share a cache file.
    if (serial.empty()) serial = ReadableString(nodeMap, "DeviceID");
    const std::string folder = GetXmlCacheFolder();
    if (folder.empty()) {
      LogPlainDebug("Caching path for GenICam XML is empty.");
      return;
    }
    WriteCacheFile(folder, GetCacheFileName(model, serial, zipped ? "_GenICam.zip" : "_GenICam.xml"), text);
  } catch (const Exception& e) {
    LogPlainDebug(e.GetErrorMessage());
  } catch (const std::bad_alloc& e) {
    LogPlainDebug(e.what());
  }
}

}  // namespace

void ConnectXmlToNodemap(const GenTLProducerPtr& producer, PORT_HANDLE portHandle,
                         std::shared_ptr<GenApi::NodeMap>& nodeMap, std::shared_ptr<Port>& port,
                         const std::string& descriptionFile, bool cache, const PortModule& module) {
  // Read before the map or port is touched, so a failed read leaves both as the caller passed
  // them.
  const DescriptionBytes description = ReadDescription(producer, portHandle, descriptionFile);
  LoadAndConnect(producer, portHandle, description, nodeMap, port, module);
  if (cache) CacheDescription(*nodeMap, description.text, description.zipped);
}

void ConnectNodemapToPort(const GenTLProducerPtr& producer, PORT_HANDLE portHandle,
                          std::shared_ptr<GenApi::NodeMap>& nodeMap, std::shared_ptr<Port>& port,
                          const PortModule& module) {
  // All that can throw works on this local pointer. The caller's port is replaced only by the last
  // statement, which is also where the old port loses this reference.
  std::shared_ptr<Port> fresh;
  try {
    fresh = std::make_shared<Port>(producer, portHandle, module);
    // The node map is pointed at the new port before the old one goes: a read on another thread
    // uses the old port or the new one, never a freed one. When the map takes no port of that name
    // the old port stays with it (its reads fail on the closed handle).
    if (nodeMap && !nodeMap->Connect(fresh.get(), GenICam::gcstring(GetPortName(*producer, portHandle).c_str())))
      return;
  } catch (const std::exception& e) {
    // The node map and the old port stay: feature members are bound to the map, and the map may
    // still point at the port.
    KELV_THROW(KELVORANE_ERR_ERROR, "ConnectNodemapToPort",
               TranslateText("Cannot connect NodeMap to Port, Error: ") + e.what());
  }
  port = std::move(fresh);
}

void ReadGuiXml(const GenTLProducerPtr& producer, PORT_HANDLE portHandle, GenApi::INodeMap& cameraNodeMap,
                std::string& guiXml, const std::string& guiFile) {
  guiXml.clear();
  if (!guiFile.empty()) {
    try {
      if (!ReadWholeFile(guiFile, guiXml, "ReadGuiXml")) {
        KELV_REPORT_ERROR(KELVORANE_ERR_ERROR, "ReadGuiXml", GetFileOpenFailedMessage(guiFile));
        return;
      }
    } catch (const std::exception& e) {
      // A read that broke off may have left part of the file in guiXml; it must not be cached or
      // handed on as a description.
      guiXml.clear();
      KELV_REPORT_DEBUG(KELVORANE_ERR_ERROR, "ReadGuiXml", e.what());
    }
  } else {
    auto* manifest = dynamic_cast<GenApi::IInteger*>(cameraNodeMap.GetNode("GuiXmlManifestAddress"));
    if (manifest == nullptr) {
      KELV_REPORT_DEBUG(KELVORANE_ERR_NOT_AVAILABLE, "ReadGuiXml",
                        TranslateText("No GUI XML Available (GUI XML May Not Be Available For All Camera Models)"));
      return;
    }
    // From here to the unpacking no exception is caught, so a failed register read reaches the
    // caller, while a failed read of guiFile is only reported.
    const std::string url =
        GetGuiXmlUrl(*producer, portHandle, static_cast<uint64_t>(manifest->GetValue(false, false)));
    const UrlInfo info = GetXMLInfoFromUrl(url);
    if (info.extension.empty()) {
      KELV_REPORT_DEBUG(
          KELVORANE_ERR_NOT_AVAILABLE, "ReadGuiXml",
          TranslateText("No GUI XML Extension Available (GUI XML May Not Be Available For All Camera Models)"));
      return;
    }
    ReadXml(*producer, portHandle, info.address, info.length, guiXml);
    if (info.extension == "zip") UncompressGenICamXML(guiXml);
  }
  // Nothing was read, so a copy cached earlier must not be replaced by an empty file.
  if (guiXml.empty()) return;
  try {
    const std::string folder = GetXmlCacheFolder();
    if (folder.empty()) {
      KELV_REPORT_DEBUG(KELVORANE_ERR_NOT_AVAILABLE, "ReadGuiXml", TranslateText("Caching path for GUI XML is empty"));
      return;
    }
    const std::string model = ReadableString(cameraNodeMap, "DeviceModelName");
    const std::string serial = ReadableString(cameraNodeMap, "DeviceSerialNumber");
    // A zipped description from the camera has been unpacked by now, so the suffix is ".xml" for
    // it too. CacheDescription differs: it stores the bytes as they were read.
    WriteCacheFile(folder, GetCacheFileName(model, serial, "_GUI.xml"), guiXml);
  } catch (const Exception& e) {
    KELV_REPORT_DEBUG(KELVORANE_ERR_ERROR, "ReadGuiXml", e.GetErrorMessage());
  } catch (const std::bad_alloc& e) {
    KELV_REPORT_DEBUG(KELVORANE_ERR_OUT_OF_MEMORY, "ReadGuiXml", e.what());
  }
}

}  // namespace Kelvorane::XmlFileUtils
