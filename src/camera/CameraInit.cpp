// Init and DeInit, the device checks they make, and the pending-ack setting.
#include "camera/CameraBaseImpl.h"

#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/IBoolean.h>
#include <kelvorane/KelvGenApi/ICommand.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include <kelvorane/KelvGenApi/IString.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include <kelvorane/KelvGenApi/Pointer.h>
#include "camera/Stream.h"
#include "camera/TLDevice.h"
#include "foundation/LoggerWrapper.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/Port.h"
#include "transport/XmlFileUtils.h"

KELV_SOURCE_UNIT("CameraBaseImpl");

namespace Kelvorane {

using GenApi::CPointer;

bool CameraBaseImpl::IsCorrectSubnet() {
  std::lock_guard<detail::LibraryMutex> lock(subnetMutex_);
  CPointer<GenApi::IBoolean> wrong(GetGenTLNodeMap().GetNode("GevDeviceIsWrongSubnet"));
  return GenApi::IsReadable(wrong) ? !wrong->GetValue(false, false) : true;
}

bool CameraBaseImpl::IsUpdaterMode() {
  CPointer<GenApi::IBoolean> updater(GetGenTLNodeMap().GetNode("DeviceIsUpdater"));
  return GenApi::IsReadable(updater) ? updater->GetValue(false, true) : false;
}

bool CameraBaseImpl::IsU3VProtocol() {
  CPointer<GenApi::IBoolean> u3v(GetGenTLNodeMap().GetNode("DeviceU3VProtocol"));
  return GenApi::IsReadable(u3v) ? u3v->GetValue(false, false) : true;
}

void CameraBaseImpl::SetGevGVCPPendingAck(GenApi::INodeMap& map, bool value) {
  CPointer<GenApi::IBoolean> ack(map.GetNode("GevGVCPPendingAck"));
  if (GenApi::IsWritable(ack)) ack->SetValue(value, true);
}

void CameraBaseImpl::BuildCameraNodeMap() {
  const auto producer = tlDevice_->GetProducer();
  CPointer<GenApi::IEnumeration> location(GetGenTLNodeMap().GetNode("GenICamXMLLocation"));
  if (GenApi::IsReadable(location) && location->GetIntValue(false, false) != 0) {
    CPointer<GenApi::IString> path(GetGenTLNodeMap().GetNode("GenICamXMLPath"));
    if (!GenApi::IsReadable(path))
      KELV_THROW(KELVORANE_ERR_ERROR, "Init", TranslateText("Can not read GenICam XML Path."));
    const std::string file = path->GetValue(false, false).c_str();
    if (file.empty()) KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "Init", TranslateText("Empty GenICam XML Path."));
    XmlFileUtils::ConnectXmlToNodemap(producer, remotePortHandle_, nodeMap_, port_, file, false);
    return;
  }
  XmlFileUtils::ConnectXmlToNodemap(producer, remotePortHandle_, nodeMap_, port_, std::string(), true);
}

void CameraBaseImpl::ReadGuiDescription() {
  const auto producer = tlDevice_->GetProducer();
  CPointer<GenApi::IEnumeration> location(GetGenTLNodeMap().GetNode("GUIXMLLocation"));
  std::string file;
  if (GenApi::IsReadable(location) && location->GetIntValue(false, false) != 0) {
    CPointer<GenApi::IString> path(GetGenTLNodeMap().GetNode("GUIXMLPath"));
    if (!GenApi::IsReadable(path)) {
      guiXml_.clear();
      return;
    }
    file = path->GetValue(false, false).c_str();
    if (file.empty()) KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "Init", TranslateText("Empty GUI XML Path."));
  }
  XmlFileUtils::ReadGuiXml(producer, remotePortHandle_, GetNodeMap(), guiXml_, file);
}

void CameraBaseImpl::Init() {
  if (!IsValid()) KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "Init", GetCameraRemovedMessage());
  if (!IsCorrectSubnet()) KELV_THROW(KELVORANE_ERR_INVALID_ADDRESS, "Init", GetCameraWrongSubnetMessage());
  if (IsUpdaterMode()) KELV_THROW(KELVORANE_ERR_INVALID_ADDRESS, "Init", GetCameraInUpdaterModeMessage());
  if (!IsU3VProtocol()) KELV_THROW(KELVORANE_ERR_INVALID_ADDRESS, "Init", GetCameraNotU3VMessage());

  std::lock_guard<std::mutex> lock(initMutex_);
  if (initialized_) return;
  try {
    ResetDeviceAccessStatus(DEVICE_ACCESS_CONTROL);
  } catch (const Exception&) {
    KELV_THROW(KELVORANE_ERR_ACCESS_DENIED, "Init",
               "Unable to set \"DeviceAccessStatus\" to Read/Write; The camera may be open by another application.");
  }
  try {
    BuildCameraNodeMap();
    SetGevGVCPPendingAck(GetNodeMap(), true);
    ReadGuiDescription();
    try {
      CPointer<GenApi::ICommand> discover(GetGenTLNodeMap().GetNode("GevDeviceDiscoverMaximumPacketSize"));
      if (GenApi::IsAvailable(discover) && GenApi::IsWritable(discover)) discover->Execute(true);
    } catch (const Exception&) {
      KELV_REPORT_WARNING(KELVORANE_ERR_ACCESS_DENIED, "Init", "Unable to discover maximum packet size.");
    }
    CreateDeviceEventProcessor();
    uint64_t maxCount = 0, imageSize = 0;
    SetStreamBufferCountMax(maxCount, imageSize);
  } catch (...) {
    // A failed Init leaves the camera as it found it: read-only, without event processor, so
    // that it neither blocks other applications nor looks half initialised.
    RollBackInit();
    throw;
  }
  initialized_ = true;
}

void CameraBaseImpl::RollBackInit() noexcept {
  try {
    if (eventProcessor_ && eventsAttached_) DetachEventsFromNodemap();
  } catch (...) {
  }
  ReleaseDeviceEventProcessor();
  guiXml_.clear();
  try {
    if (nodeMap_) nodeMap_->Connect(nullptr);
  } catch (...) {
  }
  port_.reset();
  try {
    ResetDeviceAccessStatus(DEVICE_ACCESS_READONLY);
  } catch (...) {
    try {
      ResetDeviceAccessStatus(DEVICE_ACCESS_NONE);
    } catch (...) {
    }
  }
}

void CameraBaseImpl::DeInit() {
  for (auto& stream : streams_) {
    if (!stream || !stream->IsStreaming()) continue;
    const size_t held = stream->GetOutputQueueSize();
    if (held != 0) {
      KELV_THROW(
          KELVORANE_ERR_RESOURCE_IN_USE, "DeInit",
          detail::FormatMessageText(
              TranslateFormat(
                  "Can't de-initialize camera. Image cleanup is required as %d image(s) are locked in the queue.")
                  .c_str(),
              static_cast<int>(held)));
    }
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "DeInit",
               TranslateText("Can't de-initialize camera. Camera is still streaming."));
  }
  std::lock_guard<std::mutex> lock(initMutex_);
  if (!initialized_) return;
  try {
    if (IsValid()) SetGevGVCPPendingAck(GetNodeMap(), false);
  } catch (const std::exception& e) {
    LoggerWrapper::LoggingWarning(
        std::string(IsValid() ? "Problem resetting \"GevGVCPPendingAck\" on a valid camera object. Error details:"
                              : "Trying to reset \"GevGVCPPendingAck\" on an invalid camera object. Error details:") +
        e.what());
  }
  for (auto& stream : streams_) {
    if (stream) stream->DetachChunkAdapter();
  }
  if (eventProcessor_ && eventsAttached_) DetachEventsFromNodemap();
  const bool handlersLeft = HasUserDeviceEventHandlers();
  if (!handlersLeft) ReleaseDeviceEventProcessor();
  guiXml_.clear();
  if (nodeMap_) nodeMap_->Connect(nullptr);
  port_.reset();
  if (IsValid()) {
    try {
      ResetDeviceAccessStatus(DEVICE_ACCESS_READONLY);
    } catch (const Exception& e) {
      LoggerWrapper::LoggingWarning(
          std::string(IsValid()
                          ? "Problem resetting \"DeviceAccessStatus\" on a valid camera object. Error details:"
                          : "Trying to reset \"DeviceAccessStatus\" on an invalid camera object. Error details:") +
          e.what());
    }
  }
  if (handlersLeft) {
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "DeInit",
               TranslateText("DeInit() was called without unregistering events from the camera!"));
  }
  initialized_ = false;
}

}  // namespace Kelvorane
