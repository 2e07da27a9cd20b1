#pragma once
// EventCallbackInfo: one registered callback of one handler, as the event processors, the
// device-event dispatcher and the data streams keep it (always by std::shared_ptr). Exactly one
// of the five callback slots is filled. The handler pointer does not own the handler.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <kelvorane/EventHandler.h>

namespace Kelvorane {

// The kind of one decoded event and of one callback record.
enum CallbackType : int32_t {
  CALLBACK_DEVICE_ARRIVAL = 0,
  CALLBACK_DEVICE_REMOVAL = 1,
  CALLBACK_DEVICE_EVENT = 2,
  CALLBACK_INTERFACE_ARRIVAL = 3,
  CALLBACK_INTERFACE_REMOVAL = 4,
};

struct EventCallbackInfo {
  using SerialCallback = std::function<void(uint64_t serialNumber)>;
  using ImageCallback = std::function<void(ImagePtr image)>;
  using DeviceEventCallback = std::function<void(GenICam::gcstring eventName)>;
  using InterfaceCallback = std::function<void(std::string interfaceId)>;
  using InternalDeviceCallback = std::function<void(std::string deviceId, uint64_t serialNumber)>;

  EventCallbackInfo(EventHandler* handler, int32_t callbackType, SerialCallback callback);
  EventCallbackInfo(EventHandler* handler, int32_t callbackType, ImageCallback callback);
  EventCallbackInfo(EventHandler* handler, int32_t callbackType, DeviceEventCallback callback);
  EventCallbackInfo(EventHandler* handler, int32_t callbackType, InterfaceCallback callback);
  EventCallbackInfo(EventHandler* handler, int32_t callbackType, InternalDeviceCallback callback);
  EventCallbackInfo(const EventCallbackInfo&) = default;
  ~EventCallbackInfo();

  // Invokers (bodies of callback threads); an empty slot throws std::bad_function_call.
  void CallSerialCallback(uint64_t serialNumber) const;
  void CallInterfaceCallback(std::string interfaceId) const;
  void CallInternalDeviceCallback(std::string deviceId, uint64_t serialNumber) const;

  EventHandler* handler;
  int32_t callbackType;
  SerialCallback serialCallback;
  ImageCallback imageCallback;
  DeviceEventCallback deviceEventCallback;
  InterfaceCallback interfaceCallback;
  InternalDeviceCallback internalDeviceCallback;
};

// The GenTL event number that GCRegisterEvent / GCUnregisterEvent get for a handler's event type
// on the producer whose transport-layer ID is `producerName` (exact comparison).
uint32_t MapProducerEventId(const std::string& producerName, EventType type);

// The transport-layer IDs of the two producers whose events have known layouts.
inline constexpr const char kNorqProducerName[] = "NORQ GenTL Producer";
inline constexpr const char kCxpProducerName[] = "EuresysCoaxlink";

}  // namespace Kelvorane
