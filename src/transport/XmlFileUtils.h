#pragma once
// XmlFileUtils: how a GenTL module's description file becomes a node map connected to the
// module's Port. The description comes from a file on disk or through the module's port (the
// port's first URL: "local:" register contents, or a "file:" path); the camera's GUI
// description is found through the manifest in its registers. Camera descriptions read from a
// device can be kept in a per-user cache folder (written only, never read back).
#include <gentl/GenTLDefs.h>

#include <cstdint>
#include <memory>
#include <string>

#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include "transport/GenTLProducer.h"
#include "transport/Port.h"

namespace Kelvorane::XmlFileUtils {

// Loads the module's description into a new node map ("Device") and connects a new Port on
// portHandle to it under the port's name. descriptionFile: a path, or empty to read through the
// port. cache: keep a copy of the bytes read (the camera's own description). Throws Exception;
// on a load failure nodeMap is emptied, on a connect failure nodeMap and port are. `module`: the
// module the new port belongs to (Port.h: PortModule).
void ConnectXmlToNodemap(const GenTLProducerPtr& producer, PORT_HANDLE portHandle,
                         std::shared_ptr<GenApi::NodeMap>& nodeMap, std::shared_ptr<Port>& port,
                         const std::string& descriptionFile, bool cache, const PortModule& module = {});

// A module reopened with another access gets a new Port on its existing node map; the old port
// is released only once the map reads through the new one. Without a node map (the module has no
// description) only the port is made. On a failure (-1001) the node map and the old port stay.
// A module whose handle is replaced while other threads read its features does the replacement
// and this call inside one call of its node map (GenApi::detail::RunAsOneCall).
void ConnectNodemapToPort(const GenTLProducerPtr& producer, PORT_HANDLE portHandle,
                          std::shared_ptr<GenApi::NodeMap>& nodeMap, std::shared_ptr<Port>& port,
                          const PortModule& module = {});

// The camera's GUI description: from guiFile when given, else through the manifest at the
// camera's "GuiXmlManifestAddress". guiXml stays empty when none is available (only logged).
void ReadGuiXml(const GenTLProducerPtr& producer, PORT_HANDLE portHandle, GenApi::INodeMap& cameraNodeMap,
                std::string& guiXml, const std::string& guiFile);

// ---- used by the functions above (exposed for tests) -------------------------------------

// Where a description URL points.
struct UrlInfo {
  bool isFile = false;    // a "file:" URL: path names a file on disk
  std::string path;       // the file of a "file:" URL
  uint64_t address = 0;   // "local:" register address
  uint64_t length = 0;    // "local:" length in bytes
  std::string extension;  // lower case, without the dot ("zip", "xml", or empty)
};

// Parses "local:[///]Name.ext;ADDR;LEN[?SchemaVersion=x.y.z]" (any case, optional 0x) and
// "file:[//[host]]/path[?SchemaVersion=...]". Throws -1001 "Unable to parse first URL for
// "local:" format" for anything else, an empty file name, or a zero address or length.
UrlInfo GetXMLInfoFromUrl(const std::string& url);

// Reads length bytes of a description at address through a port: 512-byte pieces from the
// remote device, one read from any other module.
void ReadXml(const GenTLProducer& producer, PORT_HANDLE portHandle, uint64_t address, uint64_t length,
             std::string& text);

// Unpacks a zipped description (a ZIP archive's first entry, or a zlib stream) in place.
void UncompressGenICamXML(std::string& text);

// Cache folder ($HOME/.config/kelvorane/xml), created when missing; empty when unusable, and
// when HOME is unset, empty or not an absolute path (caching is then off).
std::string GetXmlCacheFolder();
// model + "_" + serial + suffix, with every character outside [A-Za-z0-9._-] replaced by '_'
// and the name bounded; empty when the result could name something outside the folder.
std::string GetCacheFileName(const std::string& model, const std::string& serial, const std::string& suffix);
// Writes bytes to folder/name through a new temporary file renamed into place; false on any
// failure (nothing is left behind).
bool WriteCacheFile(const std::string& folder, const std::string& name, const std::string& bytes);

}  // namespace Kelvorane::XmlFileUtils
