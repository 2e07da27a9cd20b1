// Acquisition start and stop, and the stream buffer budget.
#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/IBoolean.h>
#include <kelvorane/KelvGenApi/ICommand.h>
#include <kelvorane/KelvGenApi/IEnumEntry.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include <kelvorane/KelvGenApi/IFloat.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include <kelvorane/KelvGenApi/NodeVectors.h>
#include <kelvorane/KelvGenApi/Pointer.h>
#include "camera/CameraBaseImpl.h"
#include "camera/ImageEventHandlerInternal.h"
#include "camera/MemoryBudget.h"
#include "camera/Stream.h"
#include "foundation/CallbackScope.h"
#include "foundation/LockCheck.h"
#include "foundation/LoggerWrapper.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("CameraBaseImpl");

namespace Kelvorane {

using GenApi::CPointer;

namespace {

constexpr uint64_t kDefaultBufferCount = 10;
constexpr int64_t kDefaultPacketSize = 576;
constexpr std::chrono::milliseconds kKillRetry{10};
constexpr std::chrono::milliseconds kLockPoll{1};
constexpr int kBitsPerPixel[16] = {1, 2, 4, 8, 10, 12, 14, 16, 20, 24, 30, 32, 36, 48, 64, 96};

bool IsMulticastMonitorMode(GenApi::INodeMap& map) {
  CPointer<GenApi::IBoolean> monitor(map.GetNode("DeviceMulticastMonitorMode"));
  return GenApi::IsAvailable(monitor) && monitor->GetValue(false, false);
}

bool CanWrite(GenApi::EAccessMode mode) { return mode == GenApi::RW || mode == GenApi::WO; }

// Runs one clean-up step; the first failure is kept and the other steps still run.
template <typename Step>
void Guarded(std::exception_ptr& first, Step&& step) noexcept {
  try {
    step();
  } catch (...) {
    if (!first) first = std::current_exception();
  }
}

// Clears a stream (Stream::Clear); its first failure is kept unless one came before.
void ClearStream(Stream& stream, std::exception_ptr& first) noexcept {
  std::exception_ptr failure = stream.Clear();
  if (!first) first = std::move(failure);
}

}  // namespace

uint64_t CameraBaseImpl::GetImageSize() {
  try {
    CPointer<GenApi::IInteger> payload(GetNodeMap().GetNode("PayloadSize"));
    if (initialized_) {
      if (streams_.empty()) return static_cast<uint64_t>(payload->GetValue(false, false));
      if (streams_[0]->GetStreamInfoBool8Type(STREAM_INFO_DEFINES_PAYLOADSIZE)) {
        return streams_[0]->GetStreamInfoSizeType(STREAM_INFO_PAYLOAD_SIZE);
      }
      return static_cast<uint64_t>(payload->GetValue(false, false));
    }
    try {
      CPointer<GenApi::IInteger> width(GetNodeMap().GetNode("WidthMax"));
      CPointer<GenApi::IInteger> height(GetNodeMap().GetNode("HeightMax"));
      CPointer<GenApi::IEnumeration> pixelSize(GetNodeMap().GetNode("PixelSize"));
      const uint64_t w = static_cast<uint64_t>(width->GetValue(false, false));
      const uint64_t h = static_cast<uint64_t>(height->GetValue(false, false));
      GenApi::node_vector entries;
      pixelSize->GetEntries(entries);
      int bits = 0;
      for (size_t i = 0; i < entries.size(); ++i) {
        CPointer<GenApi::IEnumEntry> entry(entries[i]);
        const int64_t value = entry->GetValue();
        if (value >= 0 && value <= 15) bits = std::max(bits, kBitsPerPixel[value]);
      }
      return w * h * static_cast<uint64_t>((bits + 7) / 8);
    } catch (const Exception& e) {
      LoggerWrapper::LoggingDebug(std::string("Exception calculating ImageSize; falling back to using PayloadSize: ") +
                                  e.what());
      return static_cast<uint64_t>(payload->GetValue(false, false));
    }
  } catch (const Exception& e) {
    LoggerWrapper::LoggingWarning(std::string("Exception getting ImageSize; Defaulting to 0: ") + e.what());
    return 0;
  }
}

void CameraBaseImpl::SetStreamBufferCountMax(uint64_t& maxCount, uint64_t& imageSize) {
  const bool user = bufferOwnership_ == BUFFER_OWNERSHIP_USER;
  if (user) {
    const bool complete = singleUserBlock_
                              ? userBufferTotalSize_ != 0
                              : (userBufferSize_ != 0 && userBufferTotalSize_ != 0 && userBufferCount_ != 0);
    if (!complete)
      KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "SetStreamBufferCountMax", GetInvalidUserBufferMessage());
  }
  imageSize = GetImageSize();
  if (imageSize == 0) {
    KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, "SetStreamBufferCountMax",
               TranslateText("Acquisition cannot start if payload size is zero."));
  }
  if (user) {
    if (singleUserBlock_) {
      maxCount = userBufferTotalSize_ / imageSize;
      userBufferCount_ = maxCount;
      userBufferSize_ = imageSize;
    } else {
      maxCount = userBufferSize_ < imageSize ? 0 : userBufferCount_;
    }
    if (maxCount == 0)
      KELV_THROW(KELVORANE_ERR_BUFFER_TOO_SMALL, "SetStreamBufferCountMax", GetInvalidUserBufferMessage());
  } else {
    const detail::MemoryBudgetSources sources = detail::GetMemoryBudgetSources();
    constexpr int64_t kUSB3Vision = 4;
    const uint64_t budget =
        detail::ComputeBufferBudget(detail::ReadFreeMemory(sources), DeviceTypeValue() == kUSB3Vision, sources);
    maxCount = budget / imageSize;
    if (maxCount == 0) {
      KELV_THROW(KELVORANE_ERR_BUFFER_TOO_SMALL, "SetStreamBufferCountMax",
                 "Not enough available memory to allocate buffers for streaming.");
    }
  }
  CPointer<GenApi::IInteger> published(GetTLStreamNodeMap(0).GetNode("StreamBufferCountMax"));
  if (published.IsValid()) {
    // A small image fits more buffers than the stream module takes: its maximum bounds the count.
    const int64_t accepted = published->GetMax();
    if (accepted > 0 && maxCount > static_cast<uint64_t>(accepted)) maxCount = static_cast<uint64_t>(accepted);
    CPointer<GenApi::INode> node(GetTLStreamNodeMap(0).GetNode("StreamBufferCountMax"));
    node->ImposeAccessMode(GenApi::RW);
    published->SetValue(static_cast<int64_t>(maxCount), true);
    node->ImposeAccessMode(GenApi::RO);
  }
}

int64_t CameraBaseImpl::DiscoverMaxPacketSize() {
  CheckCameraValidity();
  CPointer<GenApi::ICommand> discover(GetGenTLNodeMap().GetNode("GevDeviceDiscoverMaximumPacketSize"));
  if (!GenApi::IsWritable(discover)) return kDefaultPacketSize;
  discover->Execute(true);
  CPointer<GenApi::IInteger> size(GetGenTLNodeMap().GetNode("GevDeviceMaximumPacketSize"));
  if (!GenApi::IsReadable(size)) return kDefaultPacketSize;
  return size->GetValue(false, false);
}

void CameraBaseImpl::BeginAcquisition() {
  CheckCameraValidity();
  // Within the change no Init or DeInit replaces the device, its port or the node maps, and no
  // EndAcquisition clears the streams; the checks are made again inside it.
  const auto admit = [&] {
    Admission admission;
    admission.kind = Admission::kRefuse;
    if (!initialized_) {
      admission.code = KELVORANE_ERR_NOT_INITIALIZED;
      admission.message = TranslateText("Camera is not initialized");
    } else if (!CanWrite(GetAccessMode())) {
      admission.code = KELVORANE_ERR_ACCESS_DENIED;
      admission.message = TranslateText("Could not start acquisition. Access denied");
    } else if (acquisitionStarted_) {
      admission.code = KELVORANE_ERR_RESOURCE_IN_USE;
      admission.message = TranslateText("Camera is already streaming");
    } else {
      admission.kind = Admission::kRun;
      // A start leaves behind how the acquisition before it ended.
      endedByRemoval_ = EndedByRemoval::kNo;
    }
    return admission;
  };
  EnterChange(StateChange::kBegin, "BeginAcquisition", false, admit);
  const ChangeExit exit{this};
  try {
    CPointer<GenApi::IInteger> packet(GetNodeMap().GetNode("GevSCPSPacketSize"));
    if (GenApi::IsReadable(packet)) {
      const int64_t p = packet->GetValue(false, false);
      int64_t m = kDefaultPacketSize;
      CPointer<GenApi::IInteger> maximum(GetGenTLNodeMap().GetNode("GevDeviceMaximumPacketSize"));
      if (GenApi::IsReadable(maximum)) m = maximum->GetValue(false, false);
      if (m < p) {
        LoggerWrapper::LoggingWarning(
            TranslateText("Device packet size is too large to receive. Device Packet Size: ") + std::to_string(p) +
            TranslateText(", Maximum Packet Size to Receive: ") + std::to_string(m) +
            TranslateText(". This can cause Image Inconsistency Errors."));
      }
    }
  } catch (const Exception&) {
  }
  uint64_t maxCount = 0, imageSize = 0;
  SetStreamBufferCountMax(maxCount, imageSize);

  GenApi::INodeMap& streamMap = GetTLStreamNodeMap(0);
  CPointer<GenApi::IEnumeration> mode(streamMap.GetNode("StreamBufferCountMode"));
  if (mode.IsValid()) {
    if (mode->GetIntValue(false, false) == 1) {
      CPointer<GenApi::IInteger> automatic(streamMap.GetNode("StreamBufferCountAuto"));
      uint64_t desired = kDefaultBufferCount;
      try {
        CPointer<GenApi::IFloat> rate(GetNodeMap().GetNode("AcquisitionFrameRate"));
        desired = static_cast<uint64_t>(2 * rate->GetMax());
      } catch (const Exception&) {
        desired = kDefaultBufferCount;
      }
      if (maxCount <= 9 || maxCount <= desired) {
        automatic->SetValue(static_cast<int64_t>(maxCount), true);
        LoggerWrapper::LoggingWarning(
            "StreamBufferCount cannot be set to desired value: " + std::to_string(desired) +
            ". StreamBufferCount is instead set to 80% of the available memory: " + std::to_string(maxCount) +
            ". This can cause dropped images and lost packets." +
            " You may need to manually set the stream buffer count or increase system memory.");
      } else {
        automatic->SetValue(static_cast<int64_t>(desired > 9 ? desired : kDefaultBufferCount), true);
      }
    } else {
      CPointer<GenApi::IInteger> manual(streamMap.GetNode("StreamBufferCountManual"));
      const uint64_t n = static_cast<uint64_t>(manual->GetValue(false, false));
      if (n > maxCount) {
        const int64_t minimum = manual->GetMin();
        if (minimum > static_cast<int64_t>(maxCount)) {
          KELV_THROW(KELVORANE_ERR_BUFFER_TOO_SMALL, "BeginAcquisition",
                     "Not enough available buffers to start acquisition. " + std::to_string(maxCount) +
                         " available, expected " + std::to_string(minimum) + ".");
        }
        manual->SetValue(static_cast<int64_t>(maxCount), true);
        LoggerWrapper::LoggingWarning(
            "Manual buffer count is greater than max buffer count, setting manual buffer count to " +
            std::to_string(maxCount) + ".");
      }
    }
  }
  uint64_t count = kDefaultBufferCount;
  CPointer<GenApi::IInteger> result(streamMap.GetNode("StreamBufferCountResult"));
  if (result.IsValid()) count = static_cast<uint64_t>(result->GetValue(false, false));
  if (bufferOwnership_ == BUFFER_OWNERSHIP_SYSTEM) {
    CPointer<GenApi::IEnumeration> handling(streamMap.GetNode("StreamBufferHandlingMode"));
    if (handling.IsValid() && handling->GetIntValue(false, false) == 1) count += 2;
  }
  // Never more buffers than the budget allows.
  count = std::min(count, maxCount);
  StartStreams(count, imageSize);
  detail::LockGuard<detail::LibraryMutex> lock(stateMutex_);
  acquisitionStarted_ = true;
}

void CameraBaseImpl::StartStreams(uint64_t count, uint64_t imageSize) {
  const bool user = bufferOwnership_ == BUFFER_OWNERSHIP_USER;
  // The caller's buffers are shared out among the streams: each buffer goes to one stream only,
  // and no stream gets more than its share.
  uint64_t share = count;
  if (user) {
    share = userBufferCount_ / std::max<size_t>(streams_.size(), 1);
    if (share == 0) {
      KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "BeginAcquisition", GetInvalidUserBufferMessage());
    }
    share = std::min(share, count);
  }
  const bool monitor = tlDeviceNodeMap_ && IsMulticastMonitorMode(*tlDeviceNodeMap_);
  GenApi::INodeMap& cameraMap = GetNodeMap();
  std::vector<Stream*> touched;
  bool locked = false, started = false;
  try {
    for (size_t i = 0; i < streams_.size(); ++i) {
      Stream& stream = *streams_[i];
      touched.push_back(&stream);
      for (uint64_t k = 0; k < share; ++k) {
        if (!user) {
          stream.AnnounceImage(static_cast<size_t>(imageSize));
          continue;
        }
        const uint64_t index = i * (userBufferCount_ / streams_.size()) + k;
        void* buffer =
            singleUserBlock_ ? static_cast<uint8_t*>(userBufferBlock_) + index * imageSize : userBuffers_[index];
        stream.AnnounceImage(static_cast<size_t>(imageSize), buffer, nullptr);
      }
      stream.InitChunkAdapter(&cameraMap);
      stream.StartStream(static_cast<uint32_t>(i));
      if (!monitor) {
        locked = true;
        CPointer<GenApi::IInteger>(cameraMap.GetNode("TLParamsLocked"))->SetValue(1, true);
        started = true;
        CPointer<GenApi::ICommand>(cameraMap.GetNode("AcquisitionStart"))->Execute(true);
      }
    }
  } catch (...) {
    // Every stream this call touched is undone, then the camera's own start; the first error is
    // the one the caller sees.
    std::exception_ptr ignored;
    for (auto it = touched.rbegin(); it != touched.rend(); ++it) ClearStream(**it, ignored);
    if (started)
      Guarded(ignored, [&] { CPointer<GenApi::ICommand>(cameraMap.GetNode("AcquisitionStop"))->Execute(true); });
    if (locked) UnlockParameters(cameraMap, "BeginAcquisition");
    throw;
  }
}

void CameraBaseImpl::UnlockParameters(GenApi::INodeMap& cameraMap, const char* function) noexcept {
  try {
    CPointer<GenApi::IInteger>(cameraMap.GetNode("TLParamsLocked"))->SetValue(0, true);
    paramsMayBeLocked_ = false;
    return;
  } catch (...) {
  }
  // The next DeInit or Init tries again (UnlockParametersLeftLocked).
  paramsMayBeLocked_ = true;
  KELV_REPORT_DEBUG(KELVORANE_ERR_ACCESS_DENIED, function, TranslateText("Unable to set TLParamsLocked on camera"));
}

void CameraBaseImpl::UnlockParametersLeftLocked(const char* function) noexcept {
  if (!paramsMayBeLocked_ || !nodeMap_ || !IsValid()) return;
  UnlockParameters(*nodeMap_, function);
}

void CameraBaseImpl::EndAcquisition(bool deviceRemoved) {
  // The stop of a removed device is the library's own: what fails on the gone device is logged at
  // debug priority, and one record says the camera was stopped.
  std::optional<detail::FailuresLoggedAtDebug> failuresAtDebug;
  if (deviceRemoved) failuresAtDebug.emplace();
  const auto reportInvalid = [this] {
    if (!IsValid()) {
      KELV_REPORT_DEBUG(KELVORANE_ERR_ACCESS_DENIED, "EndAcquisition",
                        TranslateText("Camera has been disconnected and is not valid."));
    }
  };
  // The removal asks every camera it takes from the list; only a stop that has work says so.
  if (!deviceRemoved) reportInvalid();
  for (auto& stream : streams_) {
    if (ImageEventHandlerInternal::IsInImageCallbackOf(stream.get())) {
      KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "EndAcquisition",
                 TranslateText("Acquisition cannot be stopped from inside an image event callback."));
    }
  }
  // Any other callback thread too: stopping may wait for the very thread that runs the callback
  // (a logging handler runs on the thread that logged, the acquisition thread among them). The
  // library's own stop of a removed device is not the application's call.
  if (!deviceRemoved && detail::InLibraryCallback()) {
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "EndAcquisition",
               TranslateText("Acquisition cannot be stopped from inside a library callback."));
  }
  // A stop of a removed device is the library's own and may wait for a change in progress from
  // its event thread; the camera's state decides what it finds. It comes for every camera whose
  // device left, acquiring or not, and settles here, in turn with the camera's other state changes,
  // whether the acquisition was running when the device left: when it still runs (this stop ends it)
  // or when the application's stop that ended it could not get "AcquisitionStop" to the device (it
  // had gone already, the removal not yet noticed). From then on every stop of the application
  // finds its work done; a camera that was not acquiring refuses them as ever (-1002).
  const auto admit = [&] {
    Admission admission;
    if (deviceRemoved && !acquisitionStarted_) {
      if (endedByRemoval_ == EndedByRemoval::kIfDeviceLeft) endedByRemoval_ = EndedByRemoval::kYes;
      admission.kind = Admission::kSkip;
    } else if (!CanWrite(GetAccessMode())) {
      // Looked at within the change: a DeInit in progress gives control access back.
      admission.kind = Admission::kRefuse;
      admission.code = KELVORANE_ERR_ACCESS_DENIED;
      admission.message = TranslateText("Could not stop acquisition. Access denied");
    } else if (!acquisitionStarted_) {
      // The application's stop of an acquisition that the removal ended finds the work done: it may
      // have seen the camera streaming just before (IsStreaming, then EndAcquisition), or made the
      // first stop itself.
      admission.kind = endedByRemoval_ == EndedByRemoval::kYes ? Admission::kSkip : Admission::kRefuse;
      admission.code = KELVORANE_ERR_NOT_INITIALIZED;
      admission.message = TranslateText("Camera is not started.");
    }
    return admission;
  };
  if (!EnterChange(StateChange::kEnd, "EndAcquisition", deviceRemoved, admit)) return;
  const ChangeExit exit{this};
  if (deviceRemoved) reportInvalid();
  {
    // A GetNextImage holds the acquisition lock while it waits: end the waits, and repeat until the
    // lock is ours (a wait may start just after a kill). Once it is, every later GetNextImage sees
    // the stop in progress and refuses; the lock is let go before the streams stop, so that an image
    // callback the stop waits for may call GetNextImage (it is refused) without waiting for it.
    detail::CheckNoLockHeld("polling for the camera's acquisition lock");
    detail::UniqueLock<detail::LibraryTimedMutex> lock(acquisitionMutex_, std::defer_lock);
    for (;;) {
      for (auto& stream : streams_) {
        if (stream && stream->IsStreaming()) stream->KillBufferEvent();
      }
      bool locked = lock.try_lock();
      if (locked) break;
      detail::CheckNoLockHeld("waiting for the camera's GetNextImage calls to end");
      for (auto waited = std::chrono::milliseconds(0); waited < kKillRetry && !locked; waited += kLockPoll) {
        std::this_thread::sleep_for(kLockPoll);
        locked = lock.try_lock();
      }
      if (locked) break;
    }
  }
  std::exception_ptr first;
  // Whether the device took the stop: a camera that only monitors a multicast stream tells it
  // nothing, and counts as stopped before its device left.
  bool deviceTookStop = false;
  try {
    const bool monitor = tlDeviceNodeMap_ && IsMulticastMonitorMode(*tlDeviceNodeMap_);
    deviceTookStop = monitor;
    if (!monitor) {
      GenApi::INodeMap& cameraMap = GetNodeMap();
      if (!deviceRemoved) {
        try {
          CPointer<GenApi::ICommand>(cameraMap.GetNode("AcquisitionStop"))->Execute(true);
          deviceTookStop = true;
        } catch (const Exception&) {
          KELV_REPORT_DEBUG(KELVORANE_ERR_ACCESS_DENIED, "EndAcquisition",
                            TranslateText("Unable to call AcquisitionStop on camera"));
        }
      }
      UnlockParameters(cameraMap, "EndAcquisition");
    }
  } catch (const Exception&) {
  }
  for (auto& stream : streams_) {
    if (stream) ClearStream(*stream, first);
  }
  {
    detail::LockGuard<detail::LibraryMutex> lock(stateMutex_);
    if (!AnyStreamStreaming()) {
      acquisitionStarted_ = false;
      endedByRemoval_ = deviceRemoved    ? EndedByRemoval::kYes
                        : deviceTookStop ? EndedByRemoval::kNo
                                         : EndedByRemoval::kIfDeviceLeft;
    }
  }
  if (deviceRemoved) {
    LoggerWrapper::LoggingInfo("Camera [SN:" + (deviceSerial_.empty() ? std::string("Unknown") : deviceSerial_) +
                               "] has been removed; its acquisition was stopped.");
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace Kelvorane
