/*
 * Wraps the engine's own write list, held by value in the Impl, and forwards each write, replay
 * and cookie call to it. The detail functions go the other way: from a library list they recover
 * the engine list, which the port recorder and replay code needs. They work only for a
 * CPortWriteList, since they rely on its handle.
 */
#include <kelvorane/KelvGenApi/PortWriteList.h>

#include "foundation/ThrowPath.h"
#include "gcengine/adapters/PortWriteList.h"
#include "genapi/nodemap/PortAdapter.h"
#include "genapi/nodemap/PortRecording.h"
#include "genapi/WrapperGuard.h"

KELV_SOURCE_UNIT("GenApi/PortWriteList");

namespace Kelvorane::GenApi {

struct CPortWriteList::Impl {
  gcengine::adapters::CPortWriteList list;
};

namespace detail {

gcengine::IPortWriteList* EngineWriteList(IPortWriteList* list) {
  auto* own = dynamic_cast<CPortWriteList*>(list);
  // The handle is a void pointer, so it must be cast back to exactly the type that
  // GetPortWriteListHandle converted it to.
  return own != nullptr ? static_cast<gcengine::IPortWriteList*>(own->GetPortWriteListHandle()) : nullptr;
}

gcengine::IPortWriteList* RequireEngineWriteList(IPortWriteList* list) {
  gcengine::IPortWriteList* engineList = EngineWriteList(list);
  if (engineList == nullptr) GCE_THROW(InvalidArgument, "The write list is not a CPortWriteList of this library");
  return engineList;
}

}  // namespace detail

CPortWriteList::CPortWriteList() : m_pImpl(KELV_ENGINE_CALL("CPortWriteList", { return new Impl(); })) {}

CPortWriteList::~CPortWriteList() { delete m_pImpl; }  // the engine list ends the recordings into it

void CPortWriteList::Write(const void* buffer, int64_t address, int64_t length) {
  KELV_ENGINE_CALL("Write", { m_pImpl->list.Write(buffer, address, length); });
}

void CPortWriteList::Replay(IPort* port) {
  // The adapter lives on the stack and presents the library port as an engine port for this one
  // call.
  PortAdapter adapter(port, nullptr);
  KELV_ENGINE_CALL("Replay", { m_pImpl->list.Replay(static_cast<gcengine::IPortConstruct*>(&adapter)); });
}

void CPortWriteList::SetCookie(int64_t value) {
  KELV_ENGINE_CALL("SetCookie", { m_pImpl->list.SetCookie(value); });
}

int64_t CPortWriteList::GetCookie() {
  return KELV_ENGINE_CALL("GetCookie", { return m_pImpl->list.GetCookie(); });
}

// The cast to the interface comes before the conversion to void*; EngineWriteList depends on that
// order.
void* CPortWriteList::GetPortWriteListHandle() const { return static_cast<gcengine::IPortWriteList*>(&m_pImpl->list); }

}  // namespace Kelvorane::GenApi
