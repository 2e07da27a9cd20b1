#pragma once
// Kelvorane::EventHandler: the common virtual base of every handler object registered with the
// library, and Kelvorane::EventType, the kind of event a handler receives.
// (The logging handler is declared in LoggingEvent.h.)

#include "KelvoraneDefs.h"

namespace Kelvorane {

enum EventType : int {
  EVENT_DEVICE_ARRIVAL_REMOVAL = 0,
  EVENT_DEVICE = 1,
  EVENT_DEVICE_SPECIFIC = 2,
  EVENT_NEW_BUFFER = 3,
  EVENT_LOGGING = 4,
  EVENT_UNKNOWN = 5,
  EVENT_INTERFACE_ARRIVAL_REMOVAL = 6,
};

class EventImpl;

class KELVORANE_API EventHandler {
 public:
  EventHandler();
  virtual ~EventHandler();
  EventHandler(const EventHandler&) = delete;
  EventHandler& operator=(const EventHandler&) = delete;

  EventType GetEventType();
  void SetEventType(EventType type);

 protected:
  EventImpl& GetEventImpl();

 private:
  struct Holder;
  Holder* m_pHolder;
};

}  // namespace Kelvorane
