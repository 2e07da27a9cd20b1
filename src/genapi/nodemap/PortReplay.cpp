/*
 * Lets a port reference replay a write list into its port and record writes into one, by
 * forwarding to the engine's replay and recorder interfaces. SetReference finds the engine side of
 * the port node once and keeps it as a plain pointer in the Impl, which later calls put through a
 * bound check before use. A list that is passed in is turned into its engine list before the
 * engine is asked to act on it. A recorder builds on the replay class, so binding it sets both
 * pointers from the same port.
 */
#include <kelvorane/KelvGenApi/PortReplay.h>

#include "foundation/ThrowPath.h"
#include "genapi/NodeImpl.h"
#include "genapi/nodemap/PortRecording.h"
#include "genapi/WrapperGuard.h"

namespace Kelvorane::GenApi {
namespace {

// The engine interface I of the node that a port node wraps; null for none.
template <class I>
I* EngineSide(IPort* port) {
  // A run-time cast, so a null port or a port that is not a PortNode ends in the null return
  // below.
  auto* portNode = dynamic_cast<PortNode*>(static_cast<IBase*>(port));
  if (portNode == nullptr) return nullptr;
  // The local shared_ptr holds the record only for this lookup; the pointer returned owns nothing.
  std::shared_ptr<Node::NodeImpl> handle = portNode->GetNodeHandle();
  gcengine::INode* node = handle ? handle->pNode.get() : nullptr;
  return dynamic_cast<I*>(node);
}

}  // namespace

namespace replay {
KELV_SOURCE_UNIT("GenApi/PortReplay");

void Replay(gcengine::IPortReplay* replayHandle, IPortWriteList* list, bool invalidate) {
  auto* replay = KELV_REQUIRE_BOUND(replayHandle, "Replay", "PortReplay");
  // The list is resolved in an engine call of its own, so a wrong list stops here and Replay is
  // not reached. The bound check comes first, so an unbound reference is reported before a bad
  // list.
  gcengine::IPortWriteList* engineList = KELV_ENGINE_CALL("Replay", { return detail::RequireEngineWriteList(list); });
  KELV_ENGINE_CALL("Replay", { replay->Replay(engineList, invalidate); });
}
}  // namespace replay

namespace recorder {
KELV_SOURCE_UNIT("GenApi/PortRecorder");

gcengine::IPortRecorder* Require(gcengine::IPortRecorder* handle, const char* function) {
  return KELV_REQUIRE_BOUND(handle, function, "PortRecorder");
}

void Start(gcengine::IPortRecorder* handle, IPortWriteList* list) {
  gcengine::IPortRecorder* port = Require(handle, "StartRecording");
  gcengine::IPortWriteList* engineList =
      KELV_ENGINE_CALL("StartRecording", { return detail::RequireEngineWriteList(list); });
  KELV_ENGINE_CALL("StartRecording", { port->StartRecording(engineList); });
}

void Stop(gcengine::IPortRecorder* handle) {
  gcengine::IPortRecorder* port = Require(handle, "StopRecording");
  KELV_ENGINE_CALL("StopRecording", { port->StopRecording(); });
}
}  // namespace recorder

// Borrowed from the referenced port node; null before one with that side is referenced.
struct PortReplay::Impl {
  gcengine::IPortReplay* replay = nullptr;
};

struct PortRecorder::Impl {
  gcengine::IPortRecorder* recorder = nullptr;
};

PortReplay::PortReplay() : m_pImpl(new Impl) {}
PortReplay::~PortReplay() { delete m_pImpl; }

void PortReplay::Replay(IPortWriteList* list, bool invalidate) { replay::Replay(m_pImpl->replay, list, invalidate); }

void PortReplay::SetReference(IPort* port) {
  // A null port keeps the present binding. A port that lacks the replay side does replace it, with
  // null.
  if (port == nullptr) return;
  m_pImpl->replay = EngineSide<gcengine::IPortReplay>(port);
  PortNode::SetReference(port);
}

void* PortReplay::GetPortReplayHandle() const { return m_pImpl->replay; }

PortRecorder::PortRecorder() : m_pImpl(new Impl) {}
PortRecorder::~PortRecorder() { delete m_pImpl; }

EAccessMode PortRecorder::GetAccessMode() const {
  // Checks the recorder side first, so a port that can replay but not record does not report an
  // access mode here.
  recorder::Require(m_pImpl->recorder, "GetAccessMode");
  return PortReplay::GetAccessMode();
}

void PortRecorder::StartRecording(IPortWriteList* list) { recorder::Start(m_pImpl->recorder, list); }
void PortRecorder::StopRecording() { recorder::Stop(m_pImpl->recorder); }

void PortRecorder::SetReference(IPort* port) {
  if (port == nullptr) return;
  // Sets only the recorder pointer; the base call below looks up the replay side.
  m_pImpl->recorder = EngineSide<gcengine::IPortRecorder>(port);
  PortReplay::SetReference(port);
}

}  // namespace Kelvorane::GenApi
