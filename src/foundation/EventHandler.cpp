#include <kelvorane/EventHandler.h>

#include <memory>

#include "foundation/EventImpl.h"

namespace Kelvorane {

struct EventHandler::Holder {
  std::unique_ptr<EventImpl> impl = std::make_unique<EventImpl>();
};

EventHandler::EventHandler() : m_pHolder(new Holder) {}
EventHandler::~EventHandler() { delete m_pHolder; }
EventType EventHandler::GetEventType() { return m_pHolder->impl->eventType; }
void EventHandler::SetEventType(EventType type) { m_pHolder->impl->eventType = type; }
EventImpl& EventHandler::GetEventImpl() { return *m_pHolder->impl; }

}  // namespace Kelvorane
