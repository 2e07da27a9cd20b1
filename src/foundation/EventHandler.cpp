/*
 * Gives each EventHandler one heap-allocated EventImpl that lives exactly as long as the handler;
 * EventImpl::Of hands internal code a reference to that same state, which the type getter and
 * setter use too.
 */
#include <kelvorane/EventHandler.h>

#include <memory>

#include "foundation/EventImpl.h"
#include "foundation/ImplAccess.h"

namespace Kelvorane {

struct EventHandler::Impl {
  std::unique_ptr<EventImpl> impl = std::make_unique<EventImpl>();
};

EventImpl& EventImpl::Of(EventHandler& handler) { return *detail::ImplAccess::Of(handler)->impl; }

EventHandler::EventHandler() : m_pImpl(new Impl) {}
EventHandler::~EventHandler() { delete m_pImpl; }
EventType EventHandler::GetEventType() { return m_pImpl->impl->eventType; }
void EventHandler::SetEventType(EventType type) { m_pImpl->impl->eventType = type; }

}  // namespace Kelvorane
