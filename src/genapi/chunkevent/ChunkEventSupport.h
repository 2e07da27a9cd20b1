#pragma once
// What the chunk adapters, event adapters, chunk port and event port share (internal): the engine
// node map behind a library node map, the creation of engine adapters, and the call on the held
// engine object under the wrapper pattern.

#include <utility>

#include <cstddef>

#include <memory>

#include <kelvorane/KelvGenApi/ChunkAdapter.h>
#include <kelvorane/KelvGenApi/EventAdapter.h>
#include <kelvorane/KelvGenApi/NodeInterfacesFwd.h>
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
gcengine::INodeMap* EngineNodeMapOf(INodeMap* pNodeMap, bool requireDescription, const char* unit, int line,
                                    const char* function);

// The engine adapter's CheckBufferLayout and AttachBuffer (buffer, length, statistics) under the
// wrapper pattern, for the chunk adapters that forward them to the engine's virtuals.
bool ForwardCheckBufferLayout(gcengine::adapters::CChunkAdapter* held, const char* unit, const char* typeName,
                              unsigned char* buffer, long length);
void ForwardAttachBuffer(gcengine::adapters::CChunkAdapter* held, const char* unit, const char* typeName,
                         unsigned char* buffer, long length, AttachStatistics_t* statistics);
// The engine adapter's DeliverMessage (message, count) under the wrapper pattern.
void ForwardDeliverMessage(gcengine::adapters::CEventAdapter* held, const char* unit, const char* typeName,
                           const unsigned char* message, unsigned int count);

// Refuses a null pointer argument with -1009 ("Parameter is not initialized. <name> is NULL.").
void RequireArgument(const void* pointer, const char* name, const char* unit, int line, const char* function);

// The wrapper pattern on a held engine object: -1006 for typeName when nothing is held, otherwise
// call(held as Engine) inside the catch clauses.
template <class Engine, class Held, class Call>
decltype(auto) CallHeld(Held* held, const char* unit, int line, const char* function, const char* typeName,
                        Call&& call) {
  Engine& engine = static_cast<Engine&>(*RequireBound(held, unit, line, function, typeName));
  return GuardEngineCall(unit, line, function, [&]() -> decltype(auto) { return std::forward<Call>(call)(engine); });
}

// AttachNodeMap of a chunk or event adapter: -1006 for typeName when nothing is held; a map that is
// not the library's NodeMap with a description is refused (-1009) before the adapter is touched, so
// that it keeps its current binding.
template <class Engine>
void AttachHeldNodeMap(Engine* held, INodeMap* pNodeMap, const char* unit, int line, const char* typeName) {
  Engine* adapter = RequireBound(held, unit, line, "AttachNodeMap", typeName);
  gcengine::INodeMap* engineMap = EngineNodeMapOf(pNodeMap, true, unit, line, "AttachNodeMap");
  GuardEngineCall(unit, line, "AttachNodeMap", [&] { adapter->AttachNodeMap(engineMap); });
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
Engine* CreateOverNodeMap(INodeMap* pNodeMap, NullNodeMap onNull, const char* unit, int line, const char* function,
                          Extra... extra) {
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

// What every chunk adapter class defines alike, written once: construction over a node map (a null
// map: onNull, see NullNodeMap), destruction (the base deletes the implementation), and the layout
// check and attach of its engine adapter. The class name is the -1006 type name and the function
// name of a failed construction; the unit is the calling file's.
#define KELV_DEFINE_CHUNK_ADAPTER(Class, Engine, onNull)                                                              \
  Class::Class(INodeMap* pNodeMap, long MaxChunkCacheSize) {                                                          \
    m_pImpl = ::Kelvorane::GenApi::detail::Hold<Impl>(::Kelvorane::GenApi::detail::CreateOverNodeMap<Engine>(         \
        pNodeMap, ::Kelvorane::GenApi::detail::NullNodeMap::onNull, kKelvSourceUnit, __LINE__, #Class,                \
        static_cast<int64_t>(MaxChunkCacheSize)));                                                                    \
  }                                                                                                                   \
  Class::~Class() = default;                                                                                          \
  bool Class::CheckBufferLayout(unsigned char* pBuffer, long BufferLength) {                                          \
    return ::Kelvorane::GenApi::detail::ForwardCheckBufferLayout(::Kelvorane::GenApi::detail::EngineOf(m_pImpl),      \
                                                                 kKelvSourceUnit, #Class, pBuffer, BufferLength);     \
  }                                                                                                                   \
  void Class::AttachBuffer(unsigned char* pBuffer, long BufferLength, AttachStatistics_t* pAttachStatistics) {        \
    ::Kelvorane::GenApi::detail::ForwardAttachBuffer(::Kelvorane::GenApi::detail::EngineOf(m_pImpl), kKelvSourceUnit, \
                                                     #Class, pBuffer, BufferLength, pAttachStatistics);               \
  }                                                                                                                   \
  static_assert(true, "")

// The same for every event adapter class: made unattached over a null node map, and its engine
// adapter's DeliverMessage (message, count).
#define KELV_DEFINE_EVENT_ADAPTER(Class, Engine)                                                              \
  Class::Class(INodeMap* pNodeMap) {                                                                          \
    m_pImpl = ::Kelvorane::GenApi::detail::Hold<Impl>(::Kelvorane::GenApi::detail::CreateOverNodeMap<Engine>( \
        pNodeMap, ::Kelvorane::GenApi::detail::NullNodeMap::Unattached, kKelvSourceUnit, __LINE__, #Class));  \
  }                                                                                                           \
  Class::~Class() = default;                                                                                  \
  void Class::DeliverMessage(const unsigned char msg[], unsigned int numBytes) {                              \
    ::Kelvorane::GenApi::detail::ForwardDeliverMessage(::Kelvorane::GenApi::detail::EngineOf(m_pImpl),        \
                                                       kKelvSourceUnit, #Class, msg, numBytes);               \
  }                                                                                                           \
  static_assert(true, "")

// CallHeld from the calling file's unit and line.
#define KELV_HELD_CALL(Engine, held, function, typeName, ...) \
  ::Kelvorane::GenApi::detail::CallHeld<Engine>(held, kKelvSourceUnit, __LINE__, function, typeName, __VA_ARGS__)
