/*
 * Lets an engine event port work on a node of the public interface. The node is presented to the
 * engine through a PortAdapter, which m_spPortAdapter keeps alive while the engine port may still
 * refer to it. Construction and AttachNode with a node therefore store a new adapter and m_ptrNode
 * as a pair, and DetachNode drops both. Reads, writes and event calls go straight to the engine
 * port.
 */
#include <kelvorane/KelvGenApi/EventPort.h>

#include "foundation/MessageCatalogue.h"
#include "genapi/EngineEnums.h"
#include "genapi/chunkevent/ChunkEventSupport.h"
#include "genapi/nodemap/PortAdapter.h"
#include "gcengine/adapters/EventPort.h"

KELV_SOURCE_UNIT("GenApi/EventPort");

namespace Kelvorane::GenApi {

using EngineEventPort = gcengine::adapters::CEventPort;

// The implementation is the engine's event port.
class CEventPort::Impl : public EngineEventPort {
 public:
  using EngineEventPort::EngineEventPort;
};

namespace {
constexpr const char kType[] = "CEventPort";

// An adapter presenting the node (as a port, when it is one) to the engine.
std::shared_ptr<PortAdapter> AdapterFor(INode* node) {
  // For a node that is no IPort the cast yields null, and the adapter is still created, over no
  // port.
  return std::make_shared<PortAdapter>(dynamic_cast<IPort*>(node), nullptr);
}

gcengine::INode* EngineNode(const std::shared_ptr<PortAdapter>& adapter) {
  return static_cast<gcengine::INode*>(adapter.get());
}
}  // namespace

CEventPort::CEventPort(INode* pNode) : m_pEventPort(nullptr) {
  if (!pNode) {
    // Without a node there is still an engine port, only no adapter, so AttachNode can supply a
    // node later.
    m_pEventPort = new Impl(nullptr);
    return;
  }
  auto adapter = AdapterFor(pNode);
  // The adapter stays in a local until the engine port exists, so an exception from the
  // construction releases it during unwinding.
  m_pEventPort = KELV_ENGINE_CALL("CEventPort", { return new Impl(EngineNode(adapter)); });
  m_spPortAdapter = std::move(adapter);
  m_ptrNode = pNode;
}

CEventPort::~CEventPort() {
  delete m_pEventPort;  // unbinds from the adapter, which goes last
  m_pEventPort = nullptr;
  m_spPortAdapter.reset();
}

EAccessMode CEventPort::GetAccessMode() const {
  // The engine's mode is carried over by number, which requires both enumerations to give a mode
  // the same value. GetPrincipalInterfaceType relies on the same rule.
  return KELV_HELD_CALL(EngineEventPort, m_pEventPort, "GetAccessMode", kType,
                        [](EngineEventPort& p) { return static_cast<EAccessMode>(p.GetAccessMode()); });
}

EInterfaceType CEventPort::GetPrincipalInterfaceType() const {
  return KELV_HELD_CALL(EngineEventPort, m_pEventPort, "GetPrincipalInterfaceType", kType,
                        [](EngineEventPort& p) { return static_cast<EInterfaceType>(p.GetPrincipalInterfaceType()); });
}

EYesNo CEventPort::GetSwapEndianess() { return No; }

// Throws for any argument, null included, and leaves the object as it was.
void CEventPort::SetPortImpl(IPort*) {
  KELV_THROW(KELVORANE_ERR_INVALID_HANDLE, "SetPortImpl", GetParameterAlreadySetMessage(kType));
}

bool CEventPort::AttachNode(INode* pNode) {
  auto* port = KELV_REQUIRE_BOUND(m_pEventPort, "AttachNode", kType);
  if (!pNode) return KELV_ENGINE_CALL("AttachNode", { return port->AttachNode(nullptr); });
  auto adapter = AdapterFor(pNode);
  // The old adapter is still held by m_spPortAdapter during this call; replacing the member first
  // could destroy it while the engine port refers to it. If the call throws, the old adapter and
  // node stay in place.
  const bool attached = KELV_ENGINE_CALL("AttachNode", { return port->AttachNode(EngineNode(adapter)); });
  // The engine has left the previous adapter: it may go now.
  m_spPortAdapter = std::move(adapter);
  m_ptrNode = pNode;
  // A false result also arrives here after the adapter and node were replaced, so the members
  // follow the new node whatever the engine answered.
  return attached;
}

void CEventPort::DetachNode() {
  // The engine port lets go of the node before the adapter is released; an exception from this
  // call skips both resets.
  KELV_HELD_CALL(EngineEventPort, m_pEventPort, "DetachNode", kType, [](EngineEventPort& p) { p.DetachNode(); });
  m_ptrNode = nullptr;
  m_spPortAdapter.reset();
}

void CEventPort::InvalidateNode() {
  KELV_HELD_CALL(EngineEventPort, m_pEventPort, "InvalidateNode", kType,
                 [](EngineEventPort& p) { p.InvalidateNode(); });
}

void CEventPort::Read(void* pBuffer, int64_t Address, int64_t Length) {
  // The lambda takes the port as its gcengine::IPort base, so Read is looked up in that interface;
  // Write works the same way.
  KELV_HELD_CALL(gcengine::IPort, m_pEventPort, "Read", kType,
                 [&](gcengine::IPort& p) { p.Read(pBuffer, Address, Length); });
}

void CEventPort::Write(const void* pBuffer, int64_t Address, int64_t Length) {
  KELV_HELD_CALL(gcengine::IPort, m_pEventPort, "Write", kType,
                 [&](gcengine::IPort& p) { p.Write(pBuffer, Address, Length); });
}

void CEventPort::AttachEvent(unsigned char* pBaseAddress, int64_t Length) {
  // This layer hands on the address itself and makes no copy of the event data.
  KELV_HELD_CALL(EngineEventPort, m_pEventPort, "AttachEvent", kType,
                 [&](EngineEventPort& p) { p.AttachEvent(pBaseAddress, Length); });
}

void CEventPort::DetachEvent() {
  KELV_HELD_CALL(EngineEventPort, m_pEventPort, "DetachEvent", kType, [](EngineEventPort& p) { p.DetachEvent(); });
}

int CEventPort::GetEventIDLength() {
  return KELV_HELD_CALL(EngineEventPort, m_pEventPort, "GetEventIDLength", kType,
                        [](EngineEventPort& p) { return p.GetEventIDLength(); });
}

bool CEventPort::CheckEventID(unsigned char* pEventIDBuffer, int BufferLength) {
  return KELV_HELD_CALL(EngineEventPort, m_pEventPort, "CheckEventID", kType,
                        [&](EngineEventPort& p) { return p.CheckEventID(pEventIDBuffer, BufferLength); });
}

bool CEventPort::CheckEventID(uint64_t EventID) {
  return KELV_HELD_CALL(EngineEventPort, m_pEventPort, "CheckEventID", kType,
                        [&](EngineEventPort& p) { return p.CheckEventID(EventID); });
}

}  // namespace Kelvorane::GenApi
