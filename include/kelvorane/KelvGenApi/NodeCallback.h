#pragma once
// Kelvorane::GenApi::CNodeCallback: base of the application's node callbacks, and Deregister.
//
//   struct OnGain : CNodeCallback {
//     explicit OnGain(INode* node) : CNodeCallback(node, cbPostOutsideLock) {}
//     void operator()(ECallbackType) const override { ... }
//     void Destroy() override { delete this; }
//   };
//   CallbackHandleType h = gain->RegisterCallback(new OnGain(gain));
//
// The callback runs on the thread that changed the node, before that call returns. A registered
// object belongs to the library from then on; it is released through Destroy once no wrapper
// holds a registration of it any more (an object registered twice is released once).

#include "../KelvoraneDefs.h"
#include "NodeInterfacesFwd.h"
#include "Types.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API CNodeCallback {
 public:
  CNodeCallback(INode* node, ECallbackType cause) : m_pNode(node), m_CallbackType(cause) {}
  virtual ~CNodeCallback() = default;
  // The notification, with the cause that fired.
  virtual void operator()(ECallbackType cause) const = 0;
  // Releases the object (usually: delete this).
  virtual void Destroy() = 0;

  INode* GetNode() const { return m_pNode; }
  ECallbackType GetCallbackType() const { return m_CallbackType; }

 protected:
  INode* m_pNode;
  ECallbackType m_CallbackType;
};

// Takes a registration back from the node it watches, given only its handle. The registering
// wrapper keeps its record (and the callback object) until it is destroyed or
// DeregisterCallback takes it back. A handle that is not a live registration is ignored.
KELVORANE_API void Deregister(CallbackHandleType handle);

}  // namespace GenApi
}  // namespace Kelvorane
