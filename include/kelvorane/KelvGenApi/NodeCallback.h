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
// The callback runs on the thread that changed the node, before that call returns, with none of
// the library's locks of the system, its interfaces or their lists held:
// - a write or invalidation the application makes: the application's thread;
// - an interface-list update (UpdateInterfaceList, GetInterfaces, GetCameras or UpdateCameras with
//   an update of the interfaces) invalidates the node maps of the interfaces listed before it: the
//   thread that updates, before the update returns; for an interface that arrives or leaves, that
//   is the system's event thread;
// - a change the library makes on its own threads (the producer's worker, which stops the cameras
//   of an interface that left and rescans the cameras of every listed one; the event and
//   acquisition threads): that thread.
// On the producer's worker and on the event threads (the system's among them) the callback runs as
// a library callback: System::GetInstance, System::ReleaseInstance and EndAcquisition are refused there
// (-1004), and list and update calls return without waiting for the producer's worker. A
// GetInstance from a callback on the application's thread while another thread makes the last
// release waits for nothing: it is refused (-1004) when the release waits for the call that runs
// the callback.
//
// A registered object belongs to the library from then on; it is released through Destroy once no
// wrapper holds a registration of it any more (an object registered twice is released once).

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
