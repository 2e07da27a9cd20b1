#pragma once
// What the chunk adapters, event adapters, chunk port and event port share (internal): the engine
// node map behind a library node map, the creation of engine adapters, and the call on the held
// engine object under the wrapper pattern.

#include <utility>

#include <cstddef>

#include <memory>

#include "ChunkAdapter.h"
#include "EventAdapter.h"
#include "NodeInterfacesFwd.h"
#include "gcengine/Interfaces.h"
#include "gcengine/adapters/ChunkAdapter.h"
#include "gcengine/adapters/EventAdapter.h"
#include "genapi/WrapperGuard.h"

namespace Kelvorane::GenApi::detail {

// What the public adapters hold: the engine adapter their derived constructor made.
template <class EngineBase>
class HeldEngine {
 public:
  explicit HeldEngine(std::unique_ptr<EngineBase> engine) : m_engine(std::move(engine)) {}
  EngineBase* Engine() const { return m_engine.get(); }

 private:
  std::unique_ptr<EngineBase> m_engine;
};

}  // namespace Kelvorane::GenApi::detail

namespace Kelvorane::GenApi {

class CChunkAdapter::Impl : public detail::HeldEngine<gcengine::adapters::CChunkAdapter> {
 public:
  using HeldEngine::HeldEngine;
};

class CEventAdapter::Impl : public detail::HeldEngine<gcengine::adapters::CEventAdapter> {
 public:
  using HeldEngine::HeldEngine;
};

}  // namespace Kelvorane::GenApi

namespace Kelvorane::GenApi::detail {

// The engine adapter of an implementation; null when the adapter holds nothing.
inline gcengine::adapters::CChunkAdapter* EngineOf(const CChunkAdapter::Impl* impl) {
  return impl ? impl->Engine() : nullptr;
}
inline gcengine::adapters::CEventAdapter* EngineOf(const CEventAdapter::Impl* impl) {
  return impl ? impl->Engine() : nullptr;
}

// The implementation holding a newly made engine adapter; null (nothing held) for null.
template <class Impl, class Engine>
Impl* Hold(Engine* engine) {
  std::unique_ptr<Engine> owned(engine);
  return owned ? new Impl(std::move(owned)) : nullptr;
}

// The engine node map behind pNodeMap, which must be the library's NodeMap. A null map and any
// other implementation are refused with -1009 ("Parameter is not initialized. INodeMap is NULL."),
// and so, with requireDescription, is a NodeMap into which no description has been loaded.
gcengine::INodeMap* EngineNodeMapOf(INodeMap* pNodeMap, bool requireDescription, const char* unit,
                                    int line, const char* function);

// The engine adapter's CheckBufferLayout and AttachBuffer (buffer, length, statistics) under the
// wrapper pattern, for the chunk adapters that forward them to the engine's virtuals.
bool ForwardCheckBufferLayout(gcengine::adapters::CChunkAdapter* held, const char* unit,
                              const char* typeName, unsigned char* buffer, long length);
void ForwardAttachBuffer(gcengine::adapters::CChunkAdapter* held, const char* unit,
                         const char* typeName, unsigned char* buffer, long length,
                         AttachStatistics_t* statistics);
// The engine adapter's DeliverMessage (message, count) under the wrapper pattern.
void ForwardDeliverMessage(gcengine::adapters::CEventAdapter* held, const char* unit,
                           const char* typeName, const unsigned char* message, unsigned int count);

// Refuses a null pointer argument with -1009 ("Parameter is not initialized. <name> is NULL.").
void RequireArgument(const void* pointer, const char* name, const char* unit, int line,
                     const char* function);

// The wrapper pattern on a held engine object: -1006 for typeName when nothing is held, otherwise
// call(held as Engine) inside the catch clauses.
template <class Engine, class Held, class Call>
decltype(auto) CallHeld(Held* held, const char* unit, int line, const char* function,
                        const char* typeName, Call&& call) {
  Engine& engine = static_cast<Engine&>(*RequireBound(held, unit, line, function, typeName));
  return GuardEngineCall(unit, line, function,
                         [&]() -> decltype(auto) { return std::forward<Call>(call)(engine); });
}

// What a wrapper's constructor does with a null node map.
enum class NullNodeMap {
  Refuse,       // -1009 "Parameter is not initialized. INodeMap is NULL."
  HoldNothing,  // the wrapper holds no engine object
  Unattached,   // the engine object is created without a node map
};

// The engine object of a wrapper constructed over pNodeMap: Engine(engine map, extra...), created
// inside the catch clauses. A map that is not the library's NodeMap is refused with -1009; a NodeMap
// without a description gives an unattached engine object.
template <class Engine, class... Extra>
Engine* CreateOverNodeMap(INodeMap* pNodeMap, NullNodeMap onNull, const char* unit, int line,
                          const char* function, Extra... extra) {
  gcengine::INodeMap* engineMap = nullptr;
  if (pNodeMap)
    engineMap = EngineNodeMapOf(pNodeMap, false, unit, line, function);
  else if (onNull == NullNodeMap::Refuse)
    EngineNodeMapOf(nullptr, false, unit, line, function);
  else if (onNull == NullNodeMap::HoldNothing)
    return nullptr;
  return GuardEngineCall(unit, line, function, [&] { return new Engine(engineMap, extra...); });
}

// The caller's statistics record, handed to the engine in place.
static_assert(sizeof(AttachStatistics_t) == sizeof(gcengine::adapters::AttachStatistics_t) &&
                  offsetof(AttachStatistics_t, NumChunks) ==
                      offsetof(gcengine::adapters::AttachStatistics_t, NumChunks) &&
                  offsetof(AttachStatistics_t, NumAttachedChunks) ==
                      offsetof(gcengine::adapters::AttachStatistics_t, NumAttachedChunks),
              "statistics records differ");
inline gcengine::adapters::AttachStatistics_t* EngineRecord(AttachStatistics_t* statistics) {
  return reinterpret_cast<gcengine::adapters::AttachStatistics_t*>(statistics);
}

}  // namespace Kelvorane::GenApi::detail

// CallHeld from the calling file's unit and line.
#define KELV_HELD_CALL(Engine, held, function, typeName, ...)                                  \
  ::Kelvorane::GenApi::detail::CallHeld<Engine>(held, kKelvSourceUnit, __LINE__, function, \
                                                 typeName, __VA_ARGS__)
