#pragma once
// The private event state of one EventHandler (internal). The event code adds the payload
// fields it delivers here.
#include "EventHandler.h"

namespace Kelvorane {

class EventImpl {
 public:
  virtual ~EventImpl() = default;
  EventType eventType = EVENT_DEVICE_ARRIVAL_REMOVAL;  // 0 until a constructor sets it
};

}  // namespace Kelvorane
