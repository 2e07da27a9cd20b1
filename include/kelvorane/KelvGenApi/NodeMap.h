#pragma once
// Kelvorane::GenApi::NodeMap: the library's node map. It loads one camera description (XML
// text, zipped XML data, or such files, optionally with an injection description) into the
// engine, keeps exactly one wrapper per node under the node's name, hands the wrappers out as
// plain pointers (valid until Destroy or the node map's end) and connects the node map to the
// register port of its module through a port adapter.
//
// Loading, Destroy and the destructor change the node map and must not overlap any other call on
// it. Connect may overlap reads: it points the map at the new port under the engine map's lock,
// so that a read uses the old port or the new one, and none the old port once Connect has
// returned. GetLock hands out the engine node map's own lock.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "GCString.h"
#include "GCStringVector.h"
#include "INodeMap.h"
#include "../KelvoraneDefs.h"
#include "Lock.h"
#include "Port.h"

namespace Kelvorane {
namespace GenApi {

namespace detail {
struct NodeMapAccess;
}  // namespace detail

class KELVORANE_API NodeMap : public virtual INodeMap, public virtual IDeviceInfo {
 public:
  // name -> wrapper (an empty pointer for a node that has no wrapper class)
  using WrapperMap = std::map<GenICam::gcstring, std::shared_ptr<INode>>;

  explicit NodeMap(GenICam::gcstring deviceName);
  NodeMap(const NodeMap&) = delete;
  NodeMap& operator=(const NodeMap&) = delete;

  // Loads; a second load without Destroy is refused (-2004 "Node map already created").
  void LoadXMLFromFile(GenICam::gcstring fileName);
  void LoadXMLFromZIPFile(GenICam::gcstring zipFileName);
  void LoadXMLFromFileInject(GenICam::gcstring targetFileName, GenICam::gcstring injectFileName);
  void LoadXMLFromZIPData(const void* zipData, uint64_t zipSize);
  void LoadXMLFromString(const GenICam::gcstring& xmlText);
  void LoadXMLFromStringInject(const GenICam::gcstring& targetXmlText, const GenICam::gcstring& injectXmlText);

  // Wraps every node of an engine node map (passed untyped) into the wrapper map: new wrappers,
  // each given this node map. A load wraps its nodes into the node map's own table.
  void PopulateNodeMap(void* engineNodeMap, WrapperMap& wrappers);

  // The engine node map held (null when none is loaded); the node map keeps it. For the
  // library's adapters, which hand it to the engine.
  void* GetNodeMapHandle() const;

  // INodeMap
  void GetNodes(node_vector& nodes) const override;
  INode* GetNode(const GenICam::gcstring& name) const override;
  void InvalidateNodes() const override;
  bool Connect(IPort* port, const GenICam::gcstring& portName) const override;
  bool Connect(IPort* port) const override;
  GenICam::gcstring GetDeviceName() override;
  void Poll(int64_t elapsedTime) override;
  CLock& GetLock() const override;
  uint64_t GetNumNodes() const override;

  virtual ~NodeMap();

  // Appends the description schema versions the engine reads; needs no loaded description.
  virtual void GetSupportedSchemaVersions(GenICam::gcstring_vector& versions);

  // IDeviceInfo
  GenICam::gcstring GetModelName() override;
  GenICam::gcstring GetVendorName() override;
  GenICam::gcstring GetToolTip() override;
  GenICam::gcstring GetStandardNameSpace() override;
  void GetGenApiVersion(GenICam::Version_t& version, unsigned short& build) override;
  void GetSchemaVersion(GenICam::Version_t& version) override;
  void GetDeviceVersion(GenICam::Version_t& version) override;
  GenICam::gcstring GetProductGuid() override;
  GenICam::gcstring GetVersionGuid() override;

  // Releases the port adapters, the engine node map and the wrappers, in that order; the node
  // map may then be loaded again.
  void Destroy();
  // Empties the engine's description cache (it keeps none; always true).
  static bool ClearXMLCache();

 private:
  friend struct detail::NodeMapAccess;
  // the device name, the engine node map, the wrappers of its nodes, the lock object over its lock
  // and the port adapters of its connections
  struct Impl;
  Impl* m_pImpl;
};

}  // namespace GenApi
}  // namespace Kelvorane
