/*
 * Wraps the engine's chunk port and the user's port it works with. A PortAdapter presents the
 * user's IPort to the engine; m_spPortAdapter keeps that adapter alive, m_ptrPort records the
 * user's port, and m_pChunkPort owns the engine object. Since the engine object uses the adapter,
 * each change of port gets the engine off the old adapter before that adapter is released. The
 * chunk members then forward to the engine object under the wrapper pattern.
 */
#include <kelvorane/KelvGenApi/ChunkPort.h>

#include "genapi/EngineEnums.h"
#include "genapi/chunkevent/ChunkEventSupport.h"
#include "genapi/nodemap/PortAdapter.h"
#include "gcengine/adapters/ChunkPort.h"

KELV_SOURCE_UNIT("GenApi/ChunkPort");

namespace Kelvorane::GenApi {

using EngineChunkPort = gcengine::adapters::CChunkPort;

// The implementation is the engine's chunk port.
class CChunkPort::Impl : public EngineChunkPort {
 public:
  using EngineChunkPort::EngineChunkPort;
};

namespace {
// Type names for the errors about a missing object: access mode, interface type, SetPortImpl, Read
// and Write report the first, the attach, detach, chunk and cache members the second.
constexpr const char kPort[] = "Port";
constexpr const char kChunkPort[] = "Chunk port";

// The engine's face of an adapter.
gcengine::IPort* EnginePort(const std::shared_ptr<PortAdapter>& adapter) {
  return static_cast<gcengine::IPortConstruct*>(adapter.get());
}
}  // namespace

CChunkPort::CChunkPort(IPort* pPort) : m_pChunkPort(nullptr) {
  if (!pPort) {
    // The engine object exists even without a port, so AttachPort or SetPortImpl can supply one
    // later.
    m_pChunkPort = new Impl(nullptr);
    return;
  }
  auto adapter = std::make_shared<PortAdapter>(pPort, nullptr);
  // The members are set only after the engine object is made; if that throws, the local shared
  // pointer releases the adapter.
  m_pChunkPort = KELV_ENGINE_CALL("CChunkPort", { return new Impl(EnginePort(adapter)); });
  m_spPortAdapter = std::move(adapter);
  m_ptrPort = pPort;
}

CChunkPort::~CChunkPort() {
  delete m_pChunkPort;  // unbinds from the adapter, which goes last
  m_pChunkPort = nullptr;
  m_ptrPort = nullptr;
  m_spPortAdapter.reset();
}

EAccessMode CChunkPort::GetAccessMode() const {
  // An engine object alone is not enough here: with no valid m_ptrPort the check is given null, so
  // a chunk port built over a null port raises -1006 although m_pChunkPort is set.
  KELV_REQUIRE_BOUND(m_ptrPort.IsValid() ? m_pChunkPort : nullptr, "GetAccessMode", kPort);
  return KELV_ENGINE_CALL("GetAccessMode", { return static_cast<EAccessMode>(m_pChunkPort->GetAccessMode()); });
}

EInterfaceType CChunkPort::GetPrincipalInterfaceType() const {
  KELV_REQUIRE_BOUND(m_ptrPort.IsValid() ? m_pChunkPort : nullptr, "GetPrincipalInterfaceType", kPort);
  return KELV_ENGINE_CALL("GetPrincipalInterfaceType",
                          { return static_cast<EInterfaceType>(m_pChunkPort->GetPrincipalInterfaceType()); });
}

// A fixed answer that asks neither the engine nor the port, so it needs no binding.
EYesNo CChunkPort::GetSwapEndianess() { return No; }

void CChunkPort::SetPortImpl(IPort* pPort) {
  // Works only while no port is set; a caller that wants to exchange ports here must call
  // DetachPort first, or use AttachPort, which accepts a replacement.
  if (m_ptrPort.IsValid()) detail::RaiseInvalidHandle(kKelvSourceUnit, __LINE__, "SetPortImpl", kPort);
  auto adapter = std::make_shared<PortAdapter>(pPort, nullptr);
  // Made before the old object is deleted, so a failure here leaves the current engine object and
  // adapter in place.
  Impl* replacement = KELV_ENGINE_CALL("SetPortImpl", { return new Impl(EnginePort(adapter)); });
  delete m_pChunkPort;  // before the adapter it used is released
  m_pChunkPort = replacement;
  m_spPortAdapter = std::move(adapter);
  m_ptrPort = pPort;
}

bool CChunkPort::AttachPort(IPort* pPort) {
  auto* port = KELV_REQUIRE_BOUND(m_pChunkPort, "AttachPort", kChunkPort);
  if (!pPort) return KELV_ENGINE_CALL("AttachPort", { return port->AttachPort(nullptr); });
  auto adapter = std::make_shared<PortAdapter>(pPort, nullptr);
  // Until the engine returns, the new adapter is held only by the local pointer. If the call
  // throws, m_spPortAdapter and m_ptrPort still name the previous port.
  const bool attached = KELV_ENGINE_CALL("AttachPort", { return port->AttachPort(EnginePort(adapter)); });
  // The engine has left the previous adapter: it may go now.
  m_spPortAdapter = std::move(adapter);
  m_ptrPort = pPort;
  return attached;
}

void CChunkPort::DetachPort() {
  auto* port = KELV_REQUIRE_BOUND(m_pChunkPort, "DetachPort", kChunkPort);
  // Must come before the two resets: the engine may still use the adapter until it has detached.
  // If it throws, both members stay as they were.
  KELV_ENGINE_CALL("DetachPort", { port->DetachPort(); });
  m_ptrPort = nullptr;
  m_spPortAdapter.reset();
}

void CChunkPort::InvalidateNode() {
  // With no engine object this does nothing, unlike the other forwarding members, which raise an
  // error.
  if (m_pChunkPort) KELV_ENGINE_CALL("InvalidateNode", { m_pChunkPort->InvalidateNode(); });
}

void CChunkPort::Read(void* pBuffer, int64_t Address, int64_t Length) {
  // Only the engine object is required, not m_ptrPort as in GetAccessMode, so a read without an
  // attached port still reaches the engine, which decides the outcome.
  KELV_HELD_CALL(gcengine::IPort, m_pChunkPort, "Read", kPort,
                 [&](gcengine::IPort& p) { p.Read(pBuffer, Address, Length); });
}

void CChunkPort::Write(const void* pBuffer, int64_t Address, int64_t Length) {
  KELV_HELD_CALL(gcengine::IPort, m_pChunkPort, "Write", kPort,
                 [&](gcengine::IPort& p) { p.Write(pBuffer, Address, Length); });
}

void CChunkPort::AttachChunk(unsigned char* pBaseAddress, int64_t ChunkOffset, int64_t Length, bool Cache) {
  KELV_HELD_CALL(EngineChunkPort, m_pChunkPort, "AttachChunk", kChunkPort,
                 [&](EngineChunkPort& p) { p.AttachChunk(pBaseAddress, ChunkOffset, Length, Cache); });
}

void CChunkPort::DetachChunk() {
  KELV_HELD_CALL(EngineChunkPort, m_pChunkPort, "DetachChunk", kChunkPort, [](EngineChunkPort& p) { p.DetachChunk(); });
}

int CChunkPort::GetChunkIDLength() {
  return KELV_REQUIRE_BOUND(m_pChunkPort, "GetChunkIDLength", kChunkPort)->GetChunkIDLength();
}

bool CChunkPort::CheckChunkID(unsigned char* pChunkIDBuffer, int BufferLength) {
  return KELV_HELD_CALL(EngineChunkPort, m_pChunkPort, "CheckChunkID", kChunkPort,
                        [&](EngineChunkPort& p) { return p.CheckChunkID(pChunkIDBuffer, BufferLength); });
}

bool CChunkPort::CheckChunkID(uint64_t ChunkID) {
  return KELV_HELD_CALL(EngineChunkPort, m_pChunkPort, "CheckChunkID", kChunkPort,
                        [&](EngineChunkPort& p) { return p.CheckChunkID(ChunkID); });
}

void CChunkPort::UpdateBuffer(unsigned char* pBaseAddress) {
  // The binding is tested first, so -1006 takes precedence over the -1009 for a null address.
  KELV_REQUIRE_BOUND(m_pChunkPort, "UpdateBuffer", kChunkPort);
  detail::RequireArgument(pBaseAddress, "pBaseAddress", kKelvSourceUnit, __LINE__, "UpdateBuffer");
  KELV_ENGINE_CALL("UpdateBuffer", { m_pChunkPort->UpdateBuffer(pBaseAddress); });
}

void CChunkPort::ClearCache() {
  KELV_HELD_CALL(EngineChunkPort, m_pChunkPort, "ClearCache", kChunkPort, [](EngineChunkPort& p) { p.ClearCache(); });
}

}  // namespace Kelvorane::GenApi
