#pragma once
// Event handlers: the objects an application registers to be told of events.
//
// Kelvorane::EventHandler is the common virtual base of every handler; EventType is the kind of
// event a handler receives. An application derives from one of the handler classes below
// (DeviceArrivalEventHandler, InterfaceEventHandler, SystemEventHandler, DeviceEventHandler,
// ImageEventHandler, ...) and implements its callbacks, then registers the object with the
// system, an interface, a camera or a stream. The library keeps a plain pointer to a registered
// handler: it must stay alive until it is unregistered.
//
// Every handler interface derives from EventHandler as a virtual base, so a class that
// implements two of them (InterfaceEventHandler, SystemEventHandler) has one EventHandler.
// The logging handler is declared in LoggingEvent.h.

#include <cstdint>
#include <string>

#include "KelvGenApi/GCString.h"
#include "KelvoraneDefs.h"

namespace Kelvorane {

enum EventType : int {
  EVENT_DEVICE_ARRIVAL_REMOVAL = 0,
  EVENT_DEVICE = 1,
  EVENT_DEVICE_SPECIFIC = 2,  // a device-event handler registered for one named event
  EVENT_NEW_BUFFER = 3,
  EVENT_LOGGING = 4,
  EVENT_UNKNOWN = 5,  // the registered kind of a destroyed event processor
  EVENT_INTERFACE_ARRIVAL_REMOVAL = 6,
};

class EventImpl;
class ImagePtr;

class KELVORANE_API EventHandler {
 public:
  EventHandler();
  virtual ~EventHandler();
  EventHandler(const EventHandler&) = delete;
  EventHandler& operator=(const EventHandler&) = delete;

  EventType GetEventType();
  void SetEventType(EventType type);

  // The payload of the device event being delivered (inside a device-event callback: that
  // event's own bytes, valid until the callback returns); outside a callback, the last event's.
  // SetEventPayload stores a pointer the caller keeps valid.
  void SetEventPayload(uint8_t* data, uint64_t size);
  uint8_t* GetEventPayloadData();
  uint64_t GetEventPayloadDataSize();

 protected:
  EventImpl& GetEventImpl();

 private:
  struct Holder;
  Holder* m_pHolder;
};

// ---- handler interfaces ---------------------------------------------------------------------

class KELVORANE_API IDeviceArrivalEventHandler : public virtual EventHandler {
 public:
  ~IDeviceArrivalEventHandler() override;
  virtual void OnDeviceArrival(uint64_t serialNumber) = 0;
};

class KELVORANE_API IDeviceRemovalEventHandler : public virtual EventHandler {
 public:
  ~IDeviceRemovalEventHandler() override;
  virtual void OnDeviceRemoval(uint64_t serialNumber) = 0;
};

class KELVORANE_API IInterfaceEventHandler : public virtual IDeviceArrivalEventHandler,
                                             public virtual IDeviceRemovalEventHandler {
 public:
  ~IInterfaceEventHandler() override;
  void OnDeviceArrival(uint64_t serialNumber) override = 0;
  void OnDeviceRemoval(uint64_t serialNumber) override = 0;
};

class KELVORANE_API IInterfaceArrivalEventHandler : public virtual EventHandler {
 public:
  ~IInterfaceArrivalEventHandler() override;
  virtual void OnInterfaceArrival(std::string interfaceId) = 0;
};

class KELVORANE_API IInterfaceRemovalEventHandler : public virtual EventHandler {
 public:
  ~IInterfaceRemovalEventHandler() override;
  virtual void OnInterfaceRemoval(std::string interfaceId) = 0;
};

class KELVORANE_API ISystemEventHandler : public virtual IInterfaceArrivalEventHandler,
                                          public virtual IInterfaceRemovalEventHandler {
 public:
  ~ISystemEventHandler() override;
  void OnInterfaceArrival(std::string interfaceId) override = 0;
  void OnInterfaceRemoval(std::string interfaceId) override = 0;
};

class KELVORANE_API IDeviceEventHandler : public virtual EventHandler {
 public:
  ~IDeviceEventHandler() override;
  virtual void OnDeviceEvent(GenICam::gcstring eventName) = 0;
  virtual uint64_t GetDeviceEventId() const = 0;
  virtual GenICam::gcstring GetDeviceEventName() const = 0;
};

class KELVORANE_API IImageEventHandler : public virtual EventHandler {
 public:
  ~IImageEventHandler() override;
  virtual void OnImageEvent(ImagePtr image) = 0;
};

// ---- handler classes: derive from these and implement the callbacks --------------------------

class KELVORANE_API DeviceArrivalEventHandler : public IDeviceArrivalEventHandler {
 public:
  DeviceArrivalEventHandler();  // EVENT_DEVICE_ARRIVAL_REMOVAL
  ~DeviceArrivalEventHandler() override;
};

class KELVORANE_API DeviceRemovalEventHandler : public IDeviceRemovalEventHandler {
 public:
  DeviceRemovalEventHandler();  // EVENT_DEVICE_ARRIVAL_REMOVAL
  ~DeviceRemovalEventHandler() override;
};

class KELVORANE_API InterfaceEventHandler : public IInterfaceEventHandler {
 public:
  InterfaceEventHandler();  // EVENT_DEVICE_ARRIVAL_REMOVAL
  ~InterfaceEventHandler() override;
};

class KELVORANE_API InterfaceArrivalEventHandler : public IInterfaceArrivalEventHandler {
 public:
  InterfaceArrivalEventHandler();  // EVENT_INTERFACE_ARRIVAL_REMOVAL
  ~InterfaceArrivalEventHandler() override;
};

class KELVORANE_API InterfaceRemovalEventHandler : public IInterfaceRemovalEventHandler {
 public:
  InterfaceRemovalEventHandler();  // EVENT_INTERFACE_ARRIVAL_REMOVAL
  ~InterfaceRemovalEventHandler() override;
};

class KELVORANE_API SystemEventHandler : public ISystemEventHandler {
 public:
  SystemEventHandler();  // EVENT_INTERFACE_ARRIVAL_REMOVAL
  ~SystemEventHandler() override;
};

class KELVORANE_API DeviceEventHandler : public IDeviceEventHandler {
 public:
  DeviceEventHandler();  // EVENT_DEVICE
  ~DeviceEventHandler() override;
  // The ID and name of the event being delivered (see GetEventPayloadData), or of the named
  // event the handler was registered for.
  uint64_t GetDeviceEventId() const override;
  GenICam::gcstring GetDeviceEventName() const override;
};

class KELVORANE_API ImageEventHandler : public IImageEventHandler {
 public:
  ImageEventHandler();  // EVENT_NEW_BUFFER
  ~ImageEventHandler() override;
};

}  // namespace Kelvorane
