// The node-map engine's interfaces. Every node is an INode; value nodes add IValue and the interface of
// their kind (found with dynamic_cast). All calls take the owning node map's recursive lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "gcengine/Lock.h"
#include "gcengine/Types.h"

namespace gcengine {

class INodeMap;
class CNodeCallback;
namespace detail {
class PortNode;
struct RecordingLink;
}  // namespace detail

class IBase {
 public:
  virtual ~IBase() = default;
  virtual EAccessMode GetAccessMode() const = 0;
};

class INode : virtual public IBase {
 public:
  // The plain name, or with fullQualified "Std::"/"Cust::" + name.
  virtual gcstring GetName(bool fullQualified = false) const = 0;
  virtual ENameSpace GetNameSpace() const = 0;
  virtual EVisibility GetVisibility() const = 0;
  // Invalidates this node's caches and those of every node depending on it; fires their callbacks.
  virtual void InvalidateNode() = 0;
  virtual bool IsCachable() const = 0;
  virtual EYesNo IsAccessModeCacheable() const = 0;
  virtual ECachingMode GetCachingMode() const = 0;
  virtual int64_t GetPollingTime() const = 0;
  virtual gcstring GetToolTip() const = 0;
  virtual gcstring GetDescription() const = 0;
  virtual gcstring GetDisplayName() const = 0;
  virtual gcstring GetDeviceName() const = 0;
  virtual gcstring GetEventID() const = 0;
  virtual gcstring GetDocuURL() const = 0;
  virtual bool IsDeprecated() const = 0;
  virtual bool IsStreamable() const = 0;
  // A feature is a node a category lists (directly or through another category).
  virtual bool IsFeature() const = 0;
  virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
  virtual void GetChildren(NodeList_t& children, ELinkType linkType = ctReadingChildren) const = 0;
  virtual void GetParents(NodeList_t& parents) const = 0;
  // The node takes ownership of the callback; it calls Destroy() on deregistration and on its own
  // destruction. The returned handle is the callback's address.
  virtual CallbackHandleType RegisterCallback(CNodeCallback* callback) = 0;
  virtual bool DeregisterCallback(CallbackHandleType handle) = 0;
  virtual INodeMap* GetNodeMap() const = 0;
  // Raw description data of the node: element names, their texts and their attribute ("Name=value").
  virtual void GetPropertyNames(gcstring_vector& names) const = 0;
  virtual bool GetProperty(const gcstring& name, gcstring& value, gcstring& attribute) const = 0;
  // Replaces the imposed access mode (also one from the description); the stricter of natural and imposed wins.
  virtual void ImposeAccessMode(EAccessMode mode) = 0;
  virtual void ImposeVisibility(EVisibility visibility) = 0;
  virtual INode* GetAlias() const = 0;
  virtual INode* GetCastAlias() const = 0;
};

class IValue : virtual public IBase {
 public:
  virtual INode* GetNode() = 0;
  virtual gcstring ToString(bool verify = false, bool ignoreCache = false) = 0;
  virtual void FromString(const gcstring& value, bool verify = true) = 0;
  virtual bool IsValueCacheValid() const = 0;
};

class ISelector : virtual public IBase {
 public:
  virtual bool IsSelector() const = 0;
  // Features this node selects (its pSelected targets).
  virtual void GetSelectedFeatures(FeatureList_t& features) const = 0;
  // Features selecting this node (nodes whose pSelected names it).
  virtual void GetSelectingFeatures(FeatureList_t& features) const = 0;
};

class ICategory : virtual public IValue {
 public:
  virtual void GetFeatures(FeatureList_t& features) const = 0;
};

class IInteger : virtual public IValue {
 public:
  virtual void SetValue(int64_t value, bool verify = true) = 0;
  virtual IInteger& operator=(int64_t value) {
    SetValue(value, true);
    return *this;
  }
  virtual int64_t GetValue(bool verify = false, bool ignoreCache = false) = 0;
  virtual int64_t operator()() { return GetValue(); }
  virtual int64_t operator*() { return GetValue(); }
  virtual int64_t GetMin() = 0;
  virtual int64_t GetMax() = 0;
  virtual EIncMode GetIncMode() = 0;
  virtual int64_t GetInc() = 0;
  virtual int64_autovector_t GetListOfValidValues(bool bounded = true) = 0;
  virtual ERepresentation GetRepresentation() = 0;
  virtual gcstring GetUnit() const = 0;
  virtual void ImposeMin(int64_t value) = 0;
  virtual void ImposeMax(int64_t value) = 0;
};

class IFloat : virtual public IValue {
 public:
  virtual void SetValue(double value, bool verify = true) = 0;
  virtual IFloat& operator=(double value) {
    SetValue(value, true);
    return *this;
  }
  virtual double GetValue(bool verify = false, bool ignoreCache = false) = 0;
  virtual double operator()() { return GetValue(); }
  virtual double operator*() { return GetValue(); }
  virtual double GetMin() = 0;
  virtual double GetMax() = 0;
  virtual bool HasInc() = 0;
  virtual EIncMode GetIncMode() = 0;
  virtual double GetInc() = 0;
  virtual double_autovector_t GetListOfValidValues(bool bounded = true) = 0;
  virtual ERepresentation GetRepresentation() = 0;
  virtual gcstring GetUnit() const = 0;
  virtual EDisplayNotation GetDisplayNotation() const = 0;
  virtual int64_t GetDisplayPrecision() const = 0;
  virtual void ImposeMin(double value) = 0;
  virtual void ImposeMax(double value) = 0;
};

class IBoolean : virtual public IValue {
 public:
  virtual void SetValue(bool value, bool verify = true) = 0;
  virtual IBoolean& operator=(bool value) {
    SetValue(value, true);
    return *this;
  }
  virtual bool GetValue(bool verify = false, bool ignoreCache = false) const = 0;
  virtual bool operator()() const { return GetValue(); }
};

class ICommand : virtual public IValue {
 public:
  virtual void Execute(bool verify = true) = 0;
  virtual void operator()() { Execute(true); }
  virtual bool IsDone(bool verify = true) = 0;
};

class IString : virtual public IValue {
 public:
  virtual void SetValue(const gcstring& value, bool verify = true) = 0;
  virtual IString& operator=(const gcstring& value) {
    SetValue(value, true);
    return *this;
  }
  virtual gcstring GetValue(bool verify = false, bool ignoreCache = false) = 0;
  virtual gcstring operator()() { return GetValue(); }
  virtual gcstring operator*() { return GetValue(); }
  virtual int64_t GetMaxLength() = 0;
};

class IRegister : virtual public IValue {
 public:
  // Writes the first length bytes of the register; 0 <= length <= GetLength().
  virtual void Set(const uint8_t* buffer, int64_t length, bool verify = true) = 0;
  virtual void Get(uint8_t* buffer, int64_t length, bool verify = false, bool ignoreCache = false) = 0;
  virtual int64_t GetLength() = 0;
  virtual int64_t GetAddress() = 0;
};

class IEnumEntry : virtual public IValue {
 public:
  virtual int64_t GetValue() = 0;
  virtual gcstring GetSymbolic() const = 0;
  virtual double GetNumericValue() = 0;
  virtual bool IsSelfClearing() = 0;
};

class IEnumeration : virtual public IValue {
 public:
  // Symbolics of the available entries, in entry order.
  virtual void GetSymbolics(gcstring_vector& symbolics) = 0;
  // All entry nodes, in entry order.
  virtual void GetEntries(NodeList_t& entries) = 0;
  virtual IEnumeration& operator=(const gcstring& symbolic) {
    FromString(symbolic, true);
    return *this;
  }
  virtual void SetIntValue(int64_t value, bool verify = true) = 0;
  virtual gcstring operator*() { return ToString(); }
  virtual int64_t GetIntValue(bool verify = false, bool ignoreCache = false) = 0;
  virtual IEnumEntry* GetEntryByName(const gcstring& symbolic) = 0;
  virtual IEnumEntry* GetEntry(int64_t value) = 0;
  virtual IEnumEntry* GetCurrentEntry(bool verify = false, bool ignoreCache = false) = 0;
};

// A port: the device side of register access.
class IPort : virtual public IBase {
 public:
  virtual void Read(void* buffer, int64_t address, int64_t length) = 0;
  virtual void Write(const void* buffer, int64_t address, int64_t length) = 0;
};

// The port node's construction side: INodeMap::Connect sets the implementation here.
class IPortConstruct : virtual public IPort {
 public:
  // Makes port the implementation that reads and writes go to; null removes every implementation.
  // A port node keeps the implementations installed before (several chunk or event adapters may
  // serve one node map), so that releasing one brings the previous one back.
  virtual void SetPortImpl(IPort* port) = 0;
  virtual EYesNo GetSwapEndianess() = 0;
  // The implementation reads and writes go to now (null: none, or a port that keeps none).
  virtual IPort* GetPortImpl() const { return nullptr; }
  // Removes port from the implementations installed; when it was the current one, the latest one
  // installed before it and still installed takes over. Unknown ports are ignored.
  virtual void ReleasePortImpl(IPort* port) { (void)port; }
};

class IChunkPort : virtual public IPort {
 public:
  virtual gcstring GetChunkID() const = 0;
  virtual bool CacheChunkData() const = 0;
};

// A list of recorded port writes. The list knows the port nodes recording into it: destroying it ends
// their recordings, and a port node that goes (with its node map) leaves the list.
class IPortWriteList {
 public:
  IPortWriteList() = default;
  IPortWriteList(const IPortWriteList&) {}  // a copy has no recordings
  IPortWriteList& operator=(const IPortWriteList&) { return *this; }
  virtual ~IPortWriteList();
  virtual void Write(const void* buffer, int64_t address, int64_t length) = 0;
  virtual void Replay(IPort* port) = 0;
  virtual void SetCookie(int64_t cookie) = 0;
  virtual int64_t GetCookie() = 0;

 protected:
  // Ends every recording into this list. A list's own destructor calls it first, so that no port
  // writes into a list being destroyed; this base's destructor calls it again for lists that do not.
  void EndRecordings();

 private:
  friend class detail::PortNode;
  void AddRecording(const std::shared_ptr<detail::RecordingLink>& link);
  void RemoveRecording(const detail::RecordingLink* link);
  std::mutex m_recordingsMutex;
  std::vector<std::shared_ptr<detail::RecordingLink>> m_recordings;
};

class IPortRecorder : virtual public IPort {
 public:
  // From now on every write through this port also goes into the list (a second call replaces it).
  virtual void StartRecording(IPortWriteList* list) = 0;
  virtual void StopRecording() = 0;
};

class IPortReplay : virtual public IPort {
 public:
  virtual void Replay(IPortWriteList* list, bool invalidate = true) = 0;
};

class IDeviceInfo {
 public:
  virtual ~IDeviceInfo() = default;
  virtual gcstring GetModelName() = 0;
  virtual gcstring GetVendorName() = 0;
  virtual gcstring GetToolTip() = 0;
  virtual gcstring GetStandardNameSpace() = 0;
  virtual gcstring GetProductGuid() = 0;
  virtual gcstring GetVersionGuid() = 0;
  virtual void GetGenApiVersion(Version_t& version, uint16_t& build) = 0;
  virtual void GetSchemaVersion(Version_t& version) = 0;
  virtual void GetDeviceVersion(Version_t& version) = 0;
};

class INodeMap {
 public:
  virtual ~INodeMap() = default;
  // Replaces nodes with every node, enumeration entries included, in document order (injected nodes
  // after the rest). The other list getters of the engine append to the caller's list.
  virtual void GetNodes(NodeList_t& nodes) const = 0;
  // The node with this plain or "Std::"/"Cust::" qualified name, or null.
  virtual INode* GetNode(const gcstring& name) const = 0;
  virtual size_t GetNumNodes() const = 0;
  virtual void InvalidateNodes() const = 0;
  // Makes port the implementation of the Port node called portName; false when there is no such port.
  virtual bool Connect(IPort* port, const gcstring& portName) const = 0;
  // Connects to the first Port node of the description.
  virtual bool Connect(IPort* port) const = 0;
  virtual gcstring GetDeviceName() = 0;
  // Advances every polled node's clock by elapsedTimeMs and invalidates those that are due.
  virtual void Poll(int64_t elapsedTimeMs) = 0;
  virtual CLock& GetLock() const = 0;
  // Runs work under the lock as one engine call: a node that work invalidates several times (a
  // feature on two chunk ports) fires its callbacks once, after work has returned.
  virtual void RunBatch(const std::function<void()>& work) const = 0;
  // Frees the node map (same as delete).
  virtual void Destroy() { delete this; }
};

// Base of node callbacks. Registered callbacks are owned by their node.
class CNodeCallback {
 public:
  CNodeCallback(INode* node, ECallbackType callbackType) : m_pNode(node), m_CallbackType(callbackType) {}
  virtual ~CNodeCallback() = default;
  virtual void operator()(ECallbackType currentCallbackType) const = 0;
  virtual void Destroy() = 0;
  INode* GetNode() const { return m_pNode; }
  ECallbackType GetCallbackType() const { return m_CallbackType; }

 protected:
  INode* m_pNode;
  ECallbackType m_CallbackType;
};

}  // namespace gcengine
