// Creates node maps from description files: plain or zipped XML, from a file or from memory, optionally
// merged with injection descriptions.
#pragma once

#include <memory>

#include "gcengine/CallDomain.h"
#include "gcengine/Interfaces.h"

namespace gcengine {

enum EContentType { ContentType_Xml = 0, ContentType_ZippedXml = 1 };

class CNodeMapFactory {
 public:
  CNodeMapFactory();
  // Reads the file now; a missing or unreadable file raises RuntimeException.
  CNodeMapFactory(EContentType contentType, const gcstring& filePath);
  // Copies the data.
  CNodeMapFactory(EContentType contentType, const void* data, size_t length);
  ~CNodeMapFactory();
  CNodeMapFactory(const CNodeMapFactory&);
  CNodeMapFactory& operator=(const CNodeMapFactory&);

  // Merges other's description into this one when the node map is created: new nodes are added,
  // elements of existing nodes are replaced, list elements (pFeature, pInvalidator, ...) appended.
  void AddInjectionData(const CNodeMapFactory& other);

  // Parses the description(s) and returns a new node map owned by the caller (delete or Destroy()).
  // releaseData has no effect: the factory keeps its data and can create further maps.
  INodeMap* CreateNodeMap(const gcstring& deviceName = "Device", bool releaseData = true);
  // The same, the map answering to the lock and call bookkeeping `calls` (shared with the maps made
  // with it before, which may still live).
  INodeMap* CreateNodeMap(const gcstring& deviceName, bool releaseData, std::shared_ptr<const CallDomain> calls);

  bool ClearCache() { return true; }
  bool IsEmpty() const;
  // Appends "1.0" and "1.1".
  static void GetSupportedSchemaVersions(gcstring_vector& versions);

 private:
  struct Source;
  std::vector<std::shared_ptr<const Source>> m_sources;  // [0] the description, then injections
};

// The engine's own version, reported by IDeviceInfo::GetGenApiVersion.
constexpr Version_t EngineVersion{3, 0, 0};
constexpr uint16_t EngineBuild = 0;

}  // namespace gcengine
