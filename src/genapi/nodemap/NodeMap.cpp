#include <kelvorane/KelvGenApi/NodeMap.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <kelvorane/KelvGenApi/Node.h>
#include "foundation/ThrowPath.h"
#include "genapi/GCConversionUtil.h"
#include "genapi/nodemap/NodeFactory.h"
#include "genapi/nodemap/NodeMapCall.h"
#include "genapi/nodemap/NodeMapRef.h"
#include "genapi/nodemap/PortAdapter.h"
#include "genapi/values/ValueWrapper.h"
#include "genapi/WrapperGuard.h"
#include "genapi/WrapperLookup.h"
#include "foundation/LockCheck.h"

KELV_SOURCE_UNIT("GenApi/NodeMap");

namespace Kelvorane::GenApi {
namespace {

using gcengine::CNodeMapFactory;

// Every engine node map's lock the library takes counts as a library lock (the engine counts its levels with the
// library's own, gcengine::levels): the records a thread logs while it holds one reach the logging handlers once it
// has let go of it. With the lock check, a thread that holds one while it waits for another thread is caught like one
// that holds any other library lock. The levels the application takes through GetLock are neither counted nor told
// here (detail::ApplicationLockLevels).
#if KELV_LOCK_CHECK
using detail::kNodeMapLockName;
void NodeMapLockWanted(const void* lock) { Kelvorane::detail::NoteLockWanted(lock, kNodeMapLockName, true); }
void NodeMapLockTaken(const void* lock) { Kelvorane::detail::NoteLockTaken(lock, kNodeMapLockName); }
void NodeMapLockReleased(const void* lock) { Kelvorane::detail::NoteLockReleased(lock, kNodeMapLockName); }
const gcengine::LockObserver kNodeMapLockObserver{&NodeMapLockWanted, &NodeMapLockTaken, &NodeMapLockReleased};
[[maybe_unused]] const bool kNodeMapLocksChecked = (gcengine::SetLockObserver(&kNodeMapLockObserver), true);
#endif

// One description source: a file, a text (viewed in the caller's string for the length of the
// load, up to its first zero byte), or bytes in memory.
struct Source {
  enum Kind { kFile, kText, kData };
  gcengine::EContentType type;
  Kind kind;
  gcengine::gcstring path;
  const void* data = nullptr;
  uint64_t size = 0;

  CNodeMapFactory MakeFactory() const {
    switch (kind) {
      case kFile:
        return CNodeMapFactory(type, path);
      case kText:
        return CNodeMapFactory(type, data, static_cast<size_t>(size));
      case kData:
        break;
    }
    // Data from a device: a null pointer is refused, the engine checks the archive against size.
    if (data == nullptr && size != 0) GCE_THROW(InvalidArgument, "No description data (null pointer)");
    return CNodeMapFactory(type, data, static_cast<size_t>(size));
  }
};

Source XmlText(const GenICam::gcstring& text) {
  const char* chars = text.c_str();
  return {gcengine::ContentType_Xml, Source::kText, {}, chars, std::strlen(chars)};
}
Source File(gcengine::EContentType type, const GenICam::gcstring& path) {
  return {type, Source::kFile, GCConversionUtil::ConvertToGenICamGCString(path)};
}

// Files the node map's own wrappers for the wrappers' navigation, found by the engine node (by name
// through the engine's own index).
void FileWrapperLookup(NodeMap* self, detail::NodeMapRef& ref) {
  detail::SetWrapperLookup(self, [&ref](const GenICam::gcstring& name) -> INode* {
    gcengine::INode* node = ref.Get().GetNode(gcengine::gcstring(name.c_str()));
    return node == nullptr ? nullptr : ref.WrapperOf(node);
  });
}

// Builds the engine map from the source (plus an injection) under the node map's call domain and
// puts it in the place of the one held (none for a first load), its wrappers bound to it.
void LoadInto(NodeMap* self, detail::NodeMapRef& ref, const char* function, bool useOwnName,
              std::initializer_list<Source> sources) {
  KELV_ENGINE_CALL(function, {
    CNodeMapFactory factory = sources.begin()->MakeFactory();
    for (auto inject = sources.begin() + 1; inject != sources.end(); ++inject) {
      factory.AddInjectionData(inject->MakeFactory());
    }
    const gcengine::gcstring name = useOwnName ? ref.DeviceName() : "Device";
    std::unique_ptr<gcengine::INodeMap, void (*)(gcengine::INodeMap*)> map(
        factory.CreateNodeMap(name, true, ref.Calls()), [](gcengine::INodeMap* m) { m->Destroy(); });
    ref.Replace(map.release(), self);
  });
  FileWrapperLookup(self, ref);
}

}  // namespace

// Every load: refuse a second one, then load.
#define KELV_LOAD(function, useOwnName, source, ...)                                                            \
  do {                                                                                                          \
    KELV_ENGINE_CALL(function, { m_pImpl->ref.CheckNotLoaded(); });                                             \
    LoadInto(this, m_pImpl->ref, function, useOwnName, std::initializer_list<Source>{(source), ##__VA_ARGS__}); \
  } while (false)

struct NodeMap::Impl {
  explicit Impl(gcengine::gcstring deviceName) : ref(std::move(deviceName)) {}
  detail::NodeMapRef ref;
  // One adapter per port name, pointed at the port connected last: a map whose ports are
  // reconnected again and again (a device reopened, a stream handle renewed) keeps one each.
  Kelvorane::detail::LibraryMutex adaptersMutex{"NodeMap::adaptersMutex"};
  std::map<std::string, std::shared_ptr<PortAdapter>> adapters;  // released before ref
};

NodeMap::NodeMap(GenICam::gcstring deviceName)
    : m_pImpl(new Impl(GCConversionUtil::ConvertToGenICamGCString(deviceName))) {}

NodeMap::~NodeMap() {
  try {
    Destroy();
  } catch (const std::exception&) {
    // Destroy has logged its trace; nothing may leave a destructor.
  }
  delete m_pImpl;
}

void NodeMap::LoadXMLFromFile(GenICam::gcstring fileName) {
  KELV_LOAD("LoadXMLFromFile", true, File(gcengine::ContentType_Xml, fileName));
}

void NodeMap::LoadXMLFromZIPFile(GenICam::gcstring zipFileName) {
  KELV_LOAD("LoadXMLFromZIPFile", false, File(gcengine::ContentType_ZippedXml, zipFileName));
}

void NodeMap::LoadXMLFromFileInject(GenICam::gcstring targetFileName, GenICam::gcstring injectFileName) {
  KELV_LOAD("LoadXMLFromFileInject", false, File(gcengine::ContentType_Xml, targetFileName),
            File(gcengine::ContentType_Xml, injectFileName));
}

void NodeMap::LoadXMLFromZIPData(const void* zipData, uint64_t zipSize) {
  KELV_LOAD("LoadXMLFromZIPData", false,
            (Source{gcengine::ContentType_ZippedXml, Source::kData, {}, zipData, zipSize}));
}

void NodeMap::LoadXMLFromString(const GenICam::gcstring& xmlText) {
  KELV_LOAD("LoadXMLFromString", true, XmlText(xmlText));
}

void NodeMap::LoadXMLFromStringInject(const GenICam::gcstring& targetXmlText, const GenICam::gcstring& injectXmlText) {
  KELV_LOAD("LoadXMLFromStringInject", false, XmlText(targetXmlText), XmlText(injectXmlText));
}

#undef KELV_LOAD

void NodeMap::PopulateNodeMap(void* engineNodeMap, WrapperMap& wrappers) {
  auto* map = static_cast<gcengine::INodeMap*>(engineNodeMap);
  KELV_ENGINE_CALL("PopulateNodeMap", {
    gcengine::NodeList_t nodes;
    map->GetNodes(nodes);
    for (gcengine::INode* node : nodes) {
      Node* asNode = nullptr;
      std::shared_ptr<INode> wrapper = CreateWrapperNode(node, asNode);
      if (asNode != nullptr) asNode->SetNodeMap(this);
      const gcengine::gcstring engineName = node->GetName(false);
      // the name up to its first zero byte, as every conversion of a name
      wrappers.insert_or_assign(GenICam::gcstring(engineName.c_str()), std::move(wrapper));
    }
  });
}

void* NodeMap::GetNodeMapHandle() const { return m_pImpl->ref.Handle(); }

INode* NodeMap::GetNode(const GenICam::gcstring& name) const {
  return KELV_ENGINE_CALL("GetNode", {
    gcengine::gcstring engineName;
    GCConversionUtil::GetGenICamGCString(name, engineName);
    gcengine::INode* node = m_pImpl->ref.Get().GetNode(engineName);
    return node == nullptr ? nullptr : m_pImpl->ref.WrapperOf(node);
  });
}

void NodeMap::GetNodes(node_vector& nodes) const {
  KELV_ENGINE_CALL("GetNodes", {
    gcengine::NodeList_t engineNodes;
    m_pImpl->ref.Get().GetNodes(engineNodes);
    nodes.clear();
    for (gcengine::INode* node : engineNodes) {
      nodes.push_back(m_pImpl->ref.WrapperOf(node));
    }
  });
}

void NodeMap::InvalidateNodes() const {
  KELV_ENGINE_CALL("InvalidateNodes", { m_pImpl->ref.Get().InvalidateNodes(); });
}

bool NodeMap::Connect(IPort* port, const GenICam::gcstring& portName) const {
  // Refused before anything is connected, as the port node itself refuses it.
  if (KELV_ENGINE_CALL("Connect", { return detail::IsForeignPortNode(port, this); }))
    detail::RefuseForeignPort(kKelvSourceUnit, __LINE__, "Connect");
  INode* node = GetNode(portName);
  // The adapter is pointed at the new port under the engine map's lock, which every read through
  // it holds: a read on another thread uses the old port or the new one, and none uses the old
  // port once this returns (its owner may then release it).
  // An engine failure is translated (and logged) once the lock is released.
  return KELV_ENGINE_CALL("Connect", {
    bool connected = false;
    detail::RunAsOneCall(this, [&] {
      std::shared_ptr<PortAdapter> adapter;
      {
        Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> lock(m_pImpl->adaptersMutex);
        std::shared_ptr<PortAdapter>& kept = m_pImpl->adapters[std::string(portName.c_str())];
        if (kept)
          kept->Rebind(port, node);
        else
          kept = std::make_shared<PortAdapter>(port, node);
        adapter = kept;
      }
      connected = m_pImpl->ref.Get().Connect(static_cast<gcengine::IPortConstruct*>(adapter.get()),
                                             GCConversionUtil::ConvertToGenICamGCString(portName));
    });
    return connected;
  });
}

bool NodeMap::Connect(IPort* port) const { return Connect(port, "Device"); }

void NodeMap::Poll(int64_t elapsedTime) {
  KELV_ENGINE_CALL("Poll", { m_pImpl->ref.Get().Poll(elapsedTime); });
}

CLock& NodeMap::GetLock() const {
  return *KELV_ENGINE_CALL("GetLock", { return &m_pImpl->ref.Lock(); });
}

uint64_t NodeMap::GetNumNodes() const {
  return KELV_ENGINE_CALL("GetNumNodes", { return static_cast<uint64_t>(m_pImpl->ref.Get().GetNumNodes()); });
}

bool NodeMap::ClearXMLCache() { return CNodeMapFactory().ClearCache(); }

void NodeMap::Destroy() {
  KELV_ENGINE_CALL("Destroy", {
    {
      Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> lock(m_pImpl->adaptersMutex);
      m_pImpl->adapters.clear();
    }
    detail::SetWrapperLookup(this, {});
    m_pImpl->ref.Release();
  });
}

void detail::NodeMapAccess::LoadAgain(NodeMap& map, const void* data, uint64_t size, bool zipped) {
  if (zipped) {
    LoadInto(&map, map.m_pImpl->ref, "LoadXMLFromZIPData", false,
             {Source{gcengine::ContentType_ZippedXml, Source::kData, {}, data, size}});
  } else {
    const size_t length = strnlen(static_cast<const char*>(data), static_cast<size_t>(size));  // up to a zero byte
    LoadInto(&map, map.m_pImpl->ref, "LoadXMLFromString", true,
             {Source{gcengine::ContentType_Xml, Source::kText, {}, data, length}});
  }
}

void detail::NodeMapAccess::DropCallbacks(NodeMap& map) {
  KELV_ENGINE_CALL("DropCallbacks", { detail::DropNodeCallbacks(map.m_pImpl->ref.Handle()); });
}

void detail::RunAsOneCall(const INodeMap* map, const std::function<void()>& work) {
  const auto* own = dynamic_cast<const NodeMap*>(map);
  auto* engine = own != nullptr ? static_cast<gcengine::INodeMap*>(own->GetNodeMapHandle()) : nullptr;
  if (engine == nullptr) {
    work();
    return;
  }
  engine->RunBatch(work);
}

namespace {
void RunFrom(const std::vector<const INodeMap*>& maps, size_t first, const std::function<void()>& work) {
  if (first == maps.size()) {
    work();
    return;
  }
  detail::RunAsOneCall(maps[first], [&] { RunFrom(maps, first + 1, work); });
}
}  // namespace

void detail::RunAsOneCall(const std::vector<const INodeMap*>& maps, const std::function<void()>& work) {
  RunFrom(maps, 0, work);
}

// Device information: a query of the loaded engine map's own description data.
namespace {
gcengine::IDeviceInfo& DeviceInfo(const detail::NodeMapRef& ref) {
  auto* info = dynamic_cast<gcengine::IDeviceInfo*>(&ref.Get());
  if (info == nullptr) GCE_THROW(DynamicCast, "The node map has no device information");
  return *info;
}
}  // namespace

#define KELV_DEVICE_TEXT(Getter)                                                                                     \
  GenICam::gcstring NodeMap::Getter() {                                                                              \
    return KELV_ENGINE_CALL(#Getter,                                                                                 \
                            { return GCConversionUtil::ConvertToKelvGCString(DeviceInfo(m_pImpl->ref).Getter()); }); \
  }
KELV_DEVICE_TEXT(GetModelName)
KELV_DEVICE_TEXT(GetVendorName)
KELV_DEVICE_TEXT(GetToolTip)
KELV_DEVICE_TEXT(GetStandardNameSpace)
KELV_DEVICE_TEXT(GetProductGuid)
KELV_DEVICE_TEXT(GetVersionGuid)
#undef KELV_DEVICE_TEXT

#define KELV_DEVICE_VERSION(Getter)                                     \
  void NodeMap::Getter(GenICam::Version_t& version) {                   \
    KELV_ENGINE_CALL(#Getter, {                                         \
      gcengine::Version_t engineVersion{};                              \
      DeviceInfo(m_pImpl->ref).Getter(engineVersion);                   \
      GCConversionUtil::ConvertToKelvVersion_t(engineVersion, version); \
    });                                                                 \
  }
KELV_DEVICE_VERSION(GetSchemaVersion)
KELV_DEVICE_VERSION(GetDeviceVersion)
#undef KELV_DEVICE_VERSION

void NodeMap::GetGenApiVersion(GenICam::Version_t& version, unsigned short& build) {
  KELV_ENGINE_CALL("GetGenApiVersion", {
    gcengine::Version_t engineVersion{};
    uint16_t engineBuild = build;
    DeviceInfo(m_pImpl->ref).GetGenApiVersion(engineVersion, engineBuild);
    build = engineBuild;
    GCConversionUtil::ConvertToKelvVersion_t(engineVersion, version);
  });
}

GenICam::gcstring NodeMap::GetDeviceName() {
  return KELV_ENGINE_CALL("GetDeviceName",
                          { return GCConversionUtil::ConvertToKelvGCString(m_pImpl->ref.Get().GetDeviceName()); });
}

void NodeMap::GetSupportedSchemaVersions(GenICam::gcstring_vector& versions) {
  KELV_ENGINE_CALL("GetSupportedSchemaVersions", {
    gcengine::gcstring_vector engineVersions;
    CNodeMapFactory::GetSupportedSchemaVersions(engineVersions);
    GCConversionUtil::ConvertToKelvGCStringVector(engineVersions, versions);
  });
}

}  // namespace Kelvorane::GenApi
