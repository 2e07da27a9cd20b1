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
#include "genapi/nodemap/NodeMapCall.h"
#include "transport/Port.h"
#include "transport/XmlFileUtils.h"

KELV_SOURCE_UNIT("CameraBaseImpl");

namespace Kelvorane {

using GenApi::CPointer;

namespace {
constexpr char kNotOpenedForControl[] =
    "Unable to set \"DeviceAccessStatus\" to Read/Write; The camera may be open by another application.";
}  // namespace

bool CameraBaseImpl::IsCorrectSubnet() {
  detail::LockGuard<detail::LibraryMutex> lock(subnetMutex_);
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
  // Each Init loads the description it reads into the camera's one node map: a new engine map takes
  // the place of the last Init's, and the node map's wrappers (with the feature members and every
  // wrapper bound to them) are bound to the nodes of their names in it, in one call of the map, so
  // that a read on another thread uses the old nodes or the new ones, never released ones
  // (GenApi::detail::NodeMapAccess::LoadAgain). The first Init makes the map.
  const auto producer = tlDevice_->GetProducer();
  CPointer<GenApi::IEnumeration> location(GetGenTLNodeMap().GetNode("GenICamXMLLocation"));
  if (GenApi::IsReadable(location) && location->GetIntValue(false, false) != 0) {
    CPointer<GenApi::IString> path(GetGenTLNodeMap().GetNode("GenICamXMLPath"));
    if (!GenApi::IsReadable(path))
      KELV_THROW(KELVORANE_ERR_ERROR, "Init", TranslateText("Can not read GenICam XML Path."));
    const std::string file = path->GetValue(false, false).c_str();
    if (file.empty()) KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "Init", TranslateText("Empty GenICam XML Path."));
    XmlFileUtils::ConnectXmlToNodemap(producer, RemotePortHandle(), nodeMap_, port_, file, false, DeviceModule());
  } else {
    XmlFileUtils::ConnectXmlToNodemap(producer, RemotePortHandle(), nodeMap_, port_, std::string(), true,
                                      DeviceModule());
  }
  // Before the members are bound: a failed feature access names the device, also with a producer
  // that answers DevGetInfo for device handles only.
  port_->SetDeviceSerialNumber(deviceSerial_);
}

void CameraBaseImpl::ReadGuiDescription() {
  const auto producer = tlDevice_->GetProducer();
  CPointer<GenApi::IEnumeration> location(GetGenTLNodeMap().GetNode("GUIXMLLocation"));
  std::string file;
  std::string text;
  if (GenApi::IsReadable(location) && location->GetIntValue(false, false) != 0) {
    CPointer<GenApi::IString> path(GetGenTLNodeMap().GetNode("GUIXMLPath"));
    if (!GenApi::IsReadable(path)) {
      SetGuiXml(std::string());
      return;
    }
    file = path->GetValue(false, false).c_str();
    if (file.empty()) KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "Init", TranslateText("Empty GUI XML Path."));
  }
  XmlFileUtils::ReadGuiXml(producer, RemotePortHandle(), GetNodeMap(), text, file);
  SetGuiXml(std::move(text));
}

void CameraBaseImpl::SetGuiXml(std::string text) {
  detail::LockGuard<detail::LibraryMutex> lock(initMutex_);
  guiXml_ = std::move(text);
}

void CameraBaseImpl::Init() {
  // An Init that finds the camera initialised changes nothing: not the device, not the node map,
  // not the feature members (readers on other threads may be using them).
  bool wasInitialized = false;
  const auto admit = [&] {
    wasInitialized = initialized_;
    return Admission{};
  };
  EnterChange(StateChange::kInit, "Init", false, admit);
  const ChangeExit exit{this};
  if (!IsValid()) KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "Init", GetCameraRemovedMessage());
  // A device whose last reopen opened nothing (held elsewhere for a moment) is opened again first,
  // with the access it had: the checks read the device module through the handle's port.
  if (!wasInitialized && tlDevice_->IsClosed() && !tlDevice_->IsClosedForGood()) {
    try {
      ResetDeviceAccessStatus(accessFlags_ != 0 ? accessFlags_ : DEVICE_ACCESS_READONLY);
    } catch (const Exception&) {
      KELV_THROW(KELVORANE_ERR_ACCESS_DENIED, "Init", kNotOpenedForControl);
    }
  }
  if (!IsCorrectSubnet()) KELV_THROW(KELVORANE_ERR_INVALID_ADDRESS, "Init", GetCameraWrongSubnetMessage());
  if (IsUpdaterMode()) KELV_THROW(KELVORANE_ERR_INVALID_ADDRESS, "Init", GetCameraInUpdaterModeMessage());
  if (!IsU3VProtocol()) KELV_THROW(KELVORANE_ERR_INVALID_ADDRESS, "Init", GetCameraNotU3VMessage());
  if (wasInitialized) return;
  endedByRemoval_ = EndedByRemoval::kNo;
  // The change keeps the other state calls out; initMutex_ is taken only to publish the GUI text and
  // the initialised flag, so that nothing (not even a log record a failure writes) runs under it.
  try {
    try {
      ResetDeviceAccessStatus(DEVICE_ACCESS_CONTROL);
    } catch (const Exception&) {
      KELV_THROW(KELVORANE_ERR_ACCESS_DENIED, "Init", kNotOpenedForControl);
    }
    BuildCameraNodeMap();
    UnlockParametersLeftLocked("Init");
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
  {
    detail::LockGuard<detail::LibraryMutex> lock(initMutex_);
    initialized_ = true;
  }
  // Still inside the change: an Init on another thread returns only once the members are bound. They
  // are bound once, to the wrappers of the camera's node map, which every later Init binds anew.
  if (!membersBound_) {
    BindMembers(nodeMap_.get());
    membersBound_ = true;
  }
}

void CameraBaseImpl::RollBackInit() noexcept {
  try {
    if (DeviceEventProcessor() && eventsAttached_) DetachEventsFromNodemap();
  } catch (...) {
  }
  ReleaseDeviceEventProcessor(false);
  SetGuiXml(std::string());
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
  const auto admit = [&] {
    Admission admission;
    // Acquisition is stopped only by EndAcquisition; held images alone do not keep the camera
    // initialised (their pixels stay readable).
    if (acquisitionStarted_ || AnyStreamStreaming()) {
      size_t held = 0;
      for (const auto& stream : streams_) {
        if (stream && stream->IsStreaming()) {
          held = stream->GetOutputQueueSize();
          break;
        }
      }
      admission.kind = Admission::kRefuse;
      admission.code = KELVORANE_ERR_RESOURCE_IN_USE;
      admission.message =
          held != 0 ? detail::FormatMessageText(
                          TranslateFormat("Can't de-initialize camera. Image cleanup is required as %d image(s) "
                                          "are locked in the queue.")
                              .c_str(),
                          static_cast<int>(held))
                    : TranslateText("Can't de-initialize camera. Camera is still streaming.");
    } else if (!initialized_) {
      admission.kind = Admission::kSkip;
    }
    return admission;
  };
  if (!EnterChange(StateChange::kDeInit, "DeInit", false, admit)) return;
  const ChangeExit exit{this};
  try {
    if (IsValid()) SetGevGVCPPendingAck(GetNodeMap(), false);
  } catch (const std::exception& e) {
    LoggerWrapper::LoggingWarning(
        std::string(IsValid() ? "Problem resetting \"GevGVCPPendingAck\" on a valid camera object. Error details:"
                              : "Trying to reset \"GevGVCPPendingAck\" on an invalid camera object. Error details:") +
        e.what());
  }
  UnlockParametersLeftLocked("DeInit");
  for (auto& stream : streams_) {
    if (stream) stream->DetachChunkAdapter();
  }
  // The device events end before initMutex_ is taken: that joins the event thread, whose node
  // callbacks may ask the camera for its GUI text.
  if (DeviceEventProcessor() && eventsAttached_) DetachEventsFromNodemap();
  const bool handlersLeft = ReleaseDeviceEventProcessor(true);
  SetGuiXml(std::string());
  // A feature read that breaks the rule and comes from now on gets the failure of the disconnected
  // port (-1006), never a released node; the node callbacks of this Init end here.
  if (nodeMap_) {
    nodeMap_->Connect(nullptr);
    GenApi::detail::NodeMapAccess::DropCallbacks(*nodeMap_);
  }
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
  detail::LockGuard<detail::LibraryMutex> lock(initMutex_);
  initialized_ = false;
}

}  // namespace Kelvorane
