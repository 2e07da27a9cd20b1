#pragma once
// The node interfaces of Kelvorane::GenApi. Every node of a node map is an INode; value nodes add
// IValue and the interface of their kind; categories add ICategory. The interfaces are pure and
// their destructors are protected: nodes belong to their node map and are never deleted through
// an interface.

#include "GCString.h"
#include "GCStringVector.h"
#include "../KelvoraneDefs.h"
#include "NodeInterfacesFwd.h"
#include "NodeVectors.h"
#include "Types.h"

namespace Kelvorane {
namespace GenApi {

class CNodeCallback;

struct KELVORANE_API IBase {
  virtual EAccessMode GetAccessMode() const = 0;

 protected:
  ~IBase() = default;  // not deleted through this interface
};

struct KELVORANE_API ISelector : virtual public IBase {
  virtual bool IsSelector() const = 0;
  // The features this node selects, as the node map's wrappers.
  virtual void GetSelectedFeatures(value_vector& features) const = 0;
  // The features that select this node, as the node map's wrappers.
  virtual void GetSelectingFeatures(value_vector& features) const = 0;

 protected:
  ~ISelector() = default;  // not deleted through this interface
};

struct KELVORANE_API IReference {
  // Binds this wrapper to the node of another wrapper (null unbinds it).
  virtual void SetReference(INode* node) = 0;

 protected:
  ~IReference() = default;  // not deleted through this interface
};

struct KELVORANE_API INode : virtual public ISelector, virtual public IReference {
  virtual GenICam::gcstring GetName(bool fullQualified = false) const = 0;
  virtual ENameSpace GetNameSpace() const = 0;
  virtual EVisibility GetVisibility() const = 0;
  virtual void InvalidateNode() = 0;
  virtual bool IsCachable() const = 0;
  virtual EYesNo IsAccessModeCacheable() const = 0;
  virtual ECachingMode GetCachingMode() const = 0;
  virtual int64_t GetPollingTime() const = 0;
  virtual GenICam::gcstring GetToolTip() const = 0;
  virtual GenICam::gcstring GetDescription() const = 0;
  virtual GenICam::gcstring GetDisplayName() const = 0;
  virtual GenICam::gcstring GetDeviceName() const = 0;
  virtual void GetChildren(node_vector& children, ELinkType linkType = ctWritingChildren) const = 0;
  virtual void GetParents(node_vector& parents) const = 0;
  // The node takes over the callback object (it is released through its Destroy).
  virtual CallbackHandleType RegisterCallback(CNodeCallback* callback) = 0;
  virtual bool DeregisterCallback(CallbackHandleType handle) = 0;
  virtual INodeMap* GetNodeMap() const = 0;
  virtual GenICam::gcstring GetEventID() const = 0;
  virtual bool IsStreamable() const = 0;
  virtual void GetPropertyNames(GenICam::gcstring_vector& names) const = 0;
  virtual bool GetProperty(const GenICam::gcstring& name, GenICam::gcstring& value,
                           GenICam::gcstring& attribute) const = 0;
  virtual void ImposeAccessMode(EAccessMode mode) = 0;
  virtual void ImposeVisibility(EVisibility visibility) = 0;
  virtual INode* GetAlias() const = 0;
  virtual INode* GetCastAlias() const = 0;
  virtual GenICam::gcstring GetDocuURL() const = 0;
  virtual bool IsDeprecated() const = 0;
  virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
  virtual bool IsFeature() const = 0;
  // Comparison with the null constant: n must be 0; "== 0" means unbound.
  virtual bool operator==(int n) const = 0;
  virtual bool operator!=(int n) const = 0;

 protected:
  ~INode() = default;  // not deleted through this interface
};

struct KELVORANE_API IValue : virtual public INode {
  // This value's node.
  virtual INode* GetNode() { return dynamic_cast<INode*>(this); }
  virtual GenICam::gcstring ToString(bool verify = false, bool ignoreCache = false) = 0;
  virtual void FromString(const GenICam::gcstring& value, bool verify = true) = 0;
  virtual bool IsValueCacheValid() const = 0;

 protected:
  ~IValue() = default;  // not deleted through this interface
};

struct KELVORANE_API ICategory : virtual public IValue {
  // The features grouped under this category, in its order, as the node map's wrappers.
  virtual void GetFeatures(value_vector& features) const = 0;

 protected:
  ~ICategory() = default;  // not deleted through this interface
};

}  // namespace GenApi
}  // namespace Kelvorane
