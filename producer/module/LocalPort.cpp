/*
 * Turns one table of features into a register map and a GenICam XML description of that map, then
 * serves both through byte-addressed reads and writes. The constructor lays the registers out from
 * address 0, builds the XML from them and places it, zipped on request, at kFileAddress, with a
 * URL that points there. After that only the features' callbacks bring in changing data: Read asks
 * a getter for the current value, Write decodes the bytes and passes them to a setter. Registers
 * hold pointers into features_, so that vector must not change once they are built.
 */
#include "LocalPort.h"

#include "Zip.h"

#include <cinttypes>
#include <cstdio>

namespace norq::sim {

Feature Feature::Text(std::string name, std::function<std::string()> get, bool isVolatile) {
  Feature f;
  f.name = std::move(name);
  f.type = Type::String;
  f.getString = std::move(get);
  f.isVolatile = isVolatile;
  return f;
}

// The setter decides the access: without one the feature is read-only. Enum, Bool and Cmd build on
// this, so their values travel through the same 8-byte integer register.
Feature Feature::Int(std::string name, std::function<int64_t()> get, std::function<GC_ERROR(int64_t)> set) {
  Feature f;
  f.name = std::move(name);
  f.type = Type::Integer;
  f.getInt = std::move(get);
  // Tested before the move below, which leaves `set` in an unspecified state.
  f.writable = static_cast<bool>(set);
  f.setInt = std::move(set);
  return f;
}

Feature Feature::Enum(std::string name, std::vector<std::pair<std::string, int64_t>> entries,
                      std::function<int64_t()> get, std::function<GC_ERROR(int64_t)> set) {
  Feature f = Int(std::move(name), std::move(get), std::move(set));
  f.type = Type::Enumeration;
  f.entries = std::move(entries);
  return f;
}

Feature Feature::Bool(std::string name, std::function<int64_t()> get, std::function<GC_ERROR(int64_t)> set) {
  Feature f = Int(std::move(name), std::move(get), std::move(set));
  f.type = Type::Boolean;
  return f;
}

// A command reads as 0 at any time; only writing to its register runs `execute`.
Feature Feature::Cmd(std::string name, std::function<GC_ERROR(int64_t)> execute) {
  Feature f = Int(
      std::move(name), [] { return int64_t{0}; }, std::move(execute));
  f.type = Type::Command;
  f.isVolatile = true;
  return f;
}

namespace {

std::string Hex(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%" PRIX64, v);
  return text;
}

// A stable GUID-shaped text derived from a name (descriptions must carry product/version GUIDs).
std::string GuidFor(const std::string& name, uint64_t salt) {
  uint64_t h = 1469598103934665603ull ^ salt;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  // A GUID needs 128 bits: h fills the first three groups (8+4+4 hex digits), g the last two
  // (4+12). The salt lets one name yield two different GUIDs.
  uint64_t g = h * 0x9E3779B97F4A7C15ull;
  char text[48];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012" PRIX64, static_cast<unsigned>(h >> 32),
                static_cast<unsigned>((h >> 16) & 0xFFFF), static_cast<unsigned>(h & 0xFFFF),
                static_cast<unsigned>(g >> 48), static_cast<uint64_t>(g & 0xFFFFFFFFFFFFull));
  return text;
}

}  // namespace

LocalPort::LocalPort(PortIdentity identity, DescriptionInfo info, std::vector<Feature> features)
    : identity_(std::move(identity)), features_(std::move(features)) {
  uint64_t next = 0;
  for (const Feature& f : features_) {
    // Registers are packed without gaps in table order: an integer, a string and a boolean land at
    // 0, 8 and 264. Inserting a feature therefore moves the address of those after it.
    const uint32_t length = f.type == Feature::Type::String ? kStringLength : 8;
    registers_.push_back(Register{next, length, &f});
    next += length;
  }
  // Needs the finished registers_, whose addresses it writes out, and must precede file_, which is
  // made from xml_.
  BuildXml(info);
  const std::string fileName = info.fileStem + (info.zipped ? ".zip" : ".xml");
  file_ = info.zipped ? ZipOneFile(info.fileStem + ".xml", xml_) : xml_;
  char url[256];
  std::snprintf(url, sizeof url, "local:///%s;%" PRIX64 ";%zX", fileName.c_str(), kFileAddress, file_.size());
  url_ = url;
}

void LocalPort::BuildXml(const DescriptionInfo& info) {
  const std::string& port = identity_.portName;
  std::string x;
  x.reserve(16384);
  x += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  x += "<RegisterDescription ModelName=\"" + info.modelName + "\" VendorName=\"NORQ\" ToolTip=\"" + info.toolTip +
       "\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
       "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"" +
       GuidFor(info.fileStem, 1) + "\" VersionGuid=\"" + GuidFor(info.fileStem, 2) +
       "\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
  x += "  <Category Name=\"Root\" NameSpace=\"Standard\">\n";
  // A hidden feature is left out here but still gets its nodes below, so that a pMax can refer to
  // it by name.
  for (const Feature& f : features_) {
    if (!f.hidden) x += "    <pFeature>" + f.name + "</pFeature>\n";
  }
  x += "  </Category>\n";
  for (const Register& r : registers_) {
    const Feature& f = *r.feature;
    const std::string access = f.writable ? "RW" : "RO";
    const std::string cache = f.isVolatile ? "    <Cachable>NoCache</Cachable>\n" : "";
    const std::string ns = f.hidden ? "Custom" : "Standard";
    // A StringReg is feature and register in one; the other types get a typed node whose pValue
    // names a separate IntReg, the feature's name plus "Reg".
    if (f.type == Feature::Type::String) {
      x += "  <StringReg Name=\"" + f.name + "\" NameSpace=\"" + ns + "\">\n    <Address>" + Hex(r.address) +
           "</Address>\n    <Length>" + std::to_string(r.length) + "</Length>\n    <AccessMode>" + access +
           "</AccessMode>\n    <pPort>" + port + "</pPort>\n" + cache + "  </StringReg>\n";
      continue;
    }
    const std::string reg = f.name + "Reg";
    std::string selected;
    for (const std::string& s : f.selected) selected += "    <pSelected>" + s + "</pSelected>\n";
    switch (f.type) {
      case Feature::Type::Integer:
        x += "  <Integer Name=\"" + f.name + "\" NameSpace=\"" + ns + "\">\n    <pValue>" + reg + "</pValue>\n";
        if (f.min) x += "    <Min>" + std::to_string(*f.min) + "</Min>\n";
        if (f.max) x += "    <Max>" + std::to_string(*f.max) + "</Max>\n";
        if (!f.pMax.empty()) x += "    <pMax>" + f.pMax + "</pMax>\n";
        x += selected + "  </Integer>\n";
        break;
      case Feature::Type::Enumeration:
        x += "  <Enumeration Name=\"" + f.name + "\" NameSpace=\"" + ns + "\">\n";
        for (const auto& [entry, value] : f.entries) {
          x += "    <EnumEntry Name=\"" + entry + "\" NameSpace=\"Standard\">\n      <Value>" + std::to_string(value) +
               "</Value>\n    </EnumEntry>\n";
        }
        x += "    <pValue>" + reg + "</pValue>\n" + selected + "  </Enumeration>\n";
        break;
      case Feature::Type::Boolean:
        x += "  <Boolean Name=\"" + f.name + "\" NameSpace=\"" + ns + "\">\n    <pValue>" + reg +
             "</pValue>\n    <OnValue>1</OnValue>\n    <OffValue>0</OffValue>\n" + selected + "  </Boolean>\n";
        break;
      case Feature::Type::Command:
        x += "  <Command Name=\"" + f.name + "\" NameSpace=\"" + ns + "\">\n    <pValue>" + reg +
             "</pValue>\n    <CommandValue>1</CommandValue>\n  </Command>\n";
        break;
      // Already handled above; listed so that the switch covers the whole enum.
      case Feature::Type::String:
        break;
    }
    x += "  <IntReg Name=\"" + reg + "\">\n    <Address>" + Hex(r.address) + "</Address>\n    <Length>" +
         std::to_string(r.length) + "</Length>\n    <AccessMode>" + access + "</AccessMode>\n    <pPort>" + port +
         "</pPort>\n" + cache + "    <Sign>Unsigned</Sign>\n    <Endianess>LittleEndian</Endianess>\n  </IntReg>\n";
  }
  x += "  <Port Name=\"" + port + "\" NameSpace=\"Standard\"/>\n";
  x += "</RegisterDescription>\n";
  xml_ = std::move(x);
}

// An access must lie within a single register. In an 8-byte register at 264, address 268 with size
// 4 fits (4 + 4 <= 8), while size 5 yields null even if another register follows.
const LocalPort::Register* LocalPort::FindRegister(uint64_t address, size_t size) const {
  for (const Register& r : registers_) {
    if (address >= r.address && address < r.address + r.length) {
      return address - r.address + size <= r.length ? &r : nullptr;
    }
  }
  return nullptr;
}

GC_ERROR LocalPort::Read(uint64_t address, void* buffer, size_t* size) {
  if (buffer == nullptr || size == nullptr || *size == 0) return GC_ERR_INVALID_PARAMETER;
  const size_t n = *size;
  if (address >= kFileAddress && address - kFileAddress < file_.size()) {
    const uint64_t offset = address - kFileAddress;
    // Compared with what is left of the file, as adding n to offset could wrap around.
    if (n > file_.size() - offset) return GC_ERR_INVALID_ADDRESS;
    std::memcpy(buffer, file_.data() + offset, n);
    return GC_ERR_SUCCESS;
  }
  const Register* r = FindRegister(address, n);
  if (r == nullptr) return GC_ERR_INVALID_ADDRESS;
  uint8_t bytes[kStringLength] = {};
  const Feature& f = *r->feature;
  if (f.type == Feature::Type::String) {
    const std::string value = f.getString ? f.getString() : std::string();
    // At most 255 bytes are copied into the zeroed buffer, so a longer value is cut and a NUL
    // always ends it.
    std::memcpy(bytes, value.data(), std::min<size_t>(value.size(), kStringLength - 1));
  } else {
    const uint64_t value = f.getInt ? static_cast<uint64_t>(f.getInt()) : 0;
    // Shifting gives little-endian order on any host, as the description declares: 258 becomes 02
    // 01 followed by six zeros.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  }
  std::memcpy(buffer, bytes + (address - r->address), n);
  return GC_ERR_SUCCESS;
}

GC_ERROR LocalPort::Write(uint64_t address, const void* buffer, size_t* size) {
  if (buffer == nullptr || size == nullptr || *size == 0) return GC_ERR_INVALID_PARAMETER;
  const Register* r = FindRegister(address, *size);
  if (r == nullptr) return GC_ERR_INVALID_ADDRESS;
  const Feature& f = *r->feature;
  if (!f.writable) return GC_ERR_ACCESS_DENIED;
  // Unlike a read, a write has to begin at the register's first byte, though it may be shorter
  // than the register.
  if (address != r->address) return GC_ERR_INVALID_ADDRESS;
  // Held while the setter runs, so a setter must not write to this same port.
  std::lock_guard lock(writeMutex_);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (f.type == Feature::Type::String) {
    std::string value(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), *size));
    return f.setString ? f.setString(value) : GC_ERR_ACCESS_DENIED;
  }
  uint64_t value = 0;
  // Missing high bytes count as zero: the single byte FF arrives as 255, not -1.
  for (size_t i = 0; i < *size && i < 8; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  // Called unchecked: whoever sets `writable` by hand on a non-string feature must supply setInt
  // too.
  return f.setInt(static_cast<int64_t>(value));
}

}  // namespace norq::sim
