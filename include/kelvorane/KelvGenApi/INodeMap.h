#pragma once
// Kelvorane::GenApi::INodeMap and IDeviceInfo: the node map's interfaces. Like the node
// interfaces they have no virtual destructor: a node map is destroyed through its own class.

#include <cstdint>

#include "GCString.h"
#include "GCStringVector.h"
#include "../KelvoraneDefs.h"
#include "Lock.h"
#include "NodeInterfaces.h"
#include "NodeVectors.h"
#include "Port.h"
#include "Types.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API INodeMap {
  // Every node's wrapper in the description's order (null for a node without a wrapper class);
  // the caller's vector is replaced.
  virtual void GetNodes(node_vector& nodes) const = 0;
  // The wrapper of the node of that name ("Std::"/"Cust::" qualified names too), null for none.
  virtual INode* GetNode(const GenICam::gcstring& name) const = 0;
  virtual void InvalidateNodes() const = 0;
  // Connects the port node of that name to the caller's port, which must outlive the connection.
  virtual bool Connect(IPort* port, const GenICam::gcstring& portName) const = 0;
  virtual bool Connect(IPort* port) const = 0;
  virtual GenICam::gcstring GetDeviceName() = 0;
  // Advances the polled nodes' clocks by elapsedTime milliseconds.
  virtual void Poll(int64_t elapsedTime) = 0;
  virtual CLock& GetLock() const = 0;
  virtual uint64_t GetNumNodes() const = 0;

 protected:
  ~INodeMap() = default;  // not deleted through this interface
};

// What a loaded description says about itself.
struct KELVORANE_API IDeviceInfo {
  virtual GenICam::gcstring GetModelName() = 0;
  virtual GenICam::gcstring GetVendorName() = 0;
  virtual GenICam::gcstring GetToolTip() = 0;
  virtual GenICam::gcstring GetStandardNameSpace() = 0;
  virtual void GetGenApiVersion(GenICam::Version_t& version, unsigned short& build) = 0;
  virtual void GetSchemaVersion(GenICam::Version_t& version) = 0;
  virtual void GetDeviceVersion(GenICam::Version_t& version) = 0;
  virtual GenICam::gcstring GetProductGuid() = 0;
  virtual GenICam::gcstring GetVersionGuid() = 0;

 protected:
  ~IDeviceInfo() = default;  // not deleted through this interface
};

}  // namespace GenApi
}  // namespace Kelvorane
