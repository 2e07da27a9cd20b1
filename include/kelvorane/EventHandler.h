#pragma once
// Event handlers: the objects an application registers to be told of events.
//
// Kelvorane::EventHandler is the common virtual base of every handler; EventType is the kind of
// event a handler receives. An application derives from one of the handler classes below
// (DeviceArrivalEventHandler, InterfaceEventHandler, SystemEventHandler, DeviceEventHandler,
// ImageEventHandler, ...) and implements its callbacks, then registers the object with the
// system, an interface, a camera or a stream. The library keeps a plain pointer to a registered
// handler: it must outlive its registration. Unregister it before it is destroyed, on every path
// (a scope guard does this when a later call throws), and do not destroy it from its own callback.
//
// Callback threads (never the application's own; logging handlers: LoggingEvent.h):
//   interface arrival / removal   the system's event threads, one event at a time;
//   device arrival / removal      threads of the interface's event processing;
//   device events                 the camera's dispatcher threads; one handler's callbacks for a
//                                 camera run one at a time, in arrival order (other handlers' beside,
//                                 never held back by a handler whose callback blocks);
//   images                        one worker thread per registration and stream, in frame order
//                                 (one unregistration removes every registration of the handler);
//   logging                       the thread that logged.
// No library lock is held while an image or device-event handler runs: the thread that delivered
// an image waits, holding none, until every image handler of the stream has returned for it, and
// registering a handler never waits for a callback. Unregistering a camera's image or device-event
// handler waits for a callback of that handler in progress on another thread; when two callbacks
// each unregister the other's handler, the call that would close that wait into a cycle is refused
// with -1004 and leaves its handler registered, and the other call completes.
// A callback should return soon: later events queue behind it (a device-event handler's next
// callback starts once its previous one has returned). An exception thrown by a callback
// is caught, logged ("User callback exception caught" or "User image callback exception caught")
// and goes no further. Once a camera's UnregisterEventHandler has returned, no callback of that
// image or device-event handler runs and none is queued: the handler may then be destroyed.
// Rules inside a callback: System::GetInstance, System::ReleaseInstance and EndAcquisition are
// refused with -1004 in every callback (image, arrival, removal, device-event and logging), and so
// are a camera's Init, DeInit and BeginAcquisition when they would wait for another of those calls
// in progress; from an image callback, (un)registering the same camera's image handlers is refused
// with -1004 too (an unregistration would wait for the callbacks running beside it). From an image
// callback another kind of handler may be unregistered (the call waits for its callback in
// progress), and from a device-event callback an image handler may be registered.
// The list and update calls (System::GetInterfaces, GetCameras, UpdateCameras, UpdateInterfaceList,
// Interface::GetCameras and UpdateCameras) work from every callback but logging, also while cameras
// and interfaces come and go, and return: made from a callback they wait neither for the stop of a
// camera that left (the callback's own camera among them) nor for the teardown of an interface that
// left; the library finishes those on a thread of its own. So when such a call returns, a camera
// that left may still be acquiring, and an interface that left (already invalid) still closing.
// From a logging handler they are refused with -1004.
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

class ImagePtr;

class KELVORANE_API EventHandler {
 public:
  EventHandler();
  virtual ~EventHandler();
  EventHandler(const EventHandler&) = delete;
  EventHandler& operator=(const EventHandler&) = delete;

  // The kind of events the handler receives; set by the handler class's constructor.
  EventType GetEventType();
  void SetEventType(EventType type);

  // The payload of the device event being delivered (inside a device-event callback: that
  // event's own bytes, valid until the callback returns); outside a callback, the last event's.
  // SetEventPayload stores a pointer the caller keeps valid.
  void SetEventPayload(uint8_t* data, uint64_t size);
  uint8_t* GetEventPayloadData();
  uint64_t GetEventPayloadDataSize();

 private:
  struct Impl;
  Impl* m_pImpl;
  friend struct detail::ImplAccess;
};

// ---- handler interfaces ---------------------------------------------------------------------

class KELVORANE_API IDeviceArrivalEventHandler : public virtual EventHandler {
 public:
  ~IDeviceArrivalEventHandler() override;
  // A device appeared on (or left) an interface; serialNumber is the one the producer reported
  // with the event.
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
  // An interface appeared on (or left) the system; interfaceId is the producer's ID of it.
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
  // A device event arrived; eventName is its name in the camera's node map (e.g.
  // "EventExposureEnd"). Its ID and payload are readable until the callback returns.
  virtual void OnDeviceEvent(GenICam::gcstring eventName) = 0;
  virtual uint64_t GetDeviceEventId() const = 0;
  virtual GenICam::gcstring GetDeviceEventName() const = 0;
};

class KELVORANE_API IImageEventHandler : public virtual EventHandler {
 public:
  ~IImageEventHandler() override;
  // An image arrived. Every image handler of the stream receives the same image; release it (or
  // drop every handle) when done, as with GetNextImage, or the stream runs out of buffers.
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
