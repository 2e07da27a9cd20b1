/*
 * Forwards the public camera calls to the CameraBaseImpl that the facade owns through its m_pImpl
 * record. The record is empty after construction and is filled by Install, so a camera is usable
 * only after that. An operation enters the guard first and looks up the implementation inside it,
 * so a missing implementation is reported like any other failed call. The facade adds no locking
 * of its own; waiting and state checks happen in the implementation.
 */
#include <kelvorane/CameraBase.h>

#include <exception>
#include <new>
#include <string>
#include <utility>

#include <kelvorane/Camera.h>
#include <kelvorane/Exception.h>
#include "camera/CameraBaseImpl.h"
#include "features/FeatureMembers.h"
#include "foundation/CallbackScope.h"
#include "foundation/ImplAccess.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "genapi/WrapperGuard.h"

KELV_SOURCE_UNIT("Public/CameraBase");

namespace Kelvorane {

struct CameraBase::Impl {
  std::unique_ptr<CameraBaseImpl> impl;
};

namespace {

// Every call of the facade reports its failures as Kelvorane::Exception: the node engine's are
// translated (GuardEngineCall), and a standard exception that gets this far (an allocation or a
// thread start that failed) is raised through the throw path: std::bad_alloc as -1021, any other
// as -1001, with its text.
template <typename Body>
decltype(auto) GuardCameraCall(int line, const char* function, Body&& body) {
  try {
    return GenApi::detail::GuardEngineCall(kKelvSourceUnit, line, function, std::forward<Body>(body));
  } catch (const Exception&) {
    // Rethrown as it is, so the code and text set by the implementation reach the caller. This
    // handler has to stay ahead of the general ones.
    throw;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so the handler below would report it as -1001 if
    // it came first.
    detail::RaiseError(kKelvSourceUnit, line, function, TranslateText("Not enough memory to complete the call."),
                       KELVORANE_ERR_OUT_OF_MEMORY);
  } catch (const std::exception& e) {
    detail::RaiseError(kKelvSourceUnit, line, function, TranslateText("Unexpected failure: ") + e.what(),
                       KELVORANE_ERR_ERROR);
  }
}

// Variadic, so that a body with commas outside parentheses still arrives whole. The lambda
// captures by reference, which is enough because it runs before the calling method returns.
#define KELV_CAMERA_CALL(function, ...) GuardCameraCall(__LINE__, function, [&]() -> decltype(auto) __VA_ARGS__)

// Gives a mutable implementation even for a const facade, which lets the const getters call its
// non-const methods.
CameraBaseImpl& ImplOf(const CameraBase& camera) {
  CameraBaseImpl* impl = CameraBaseImpl::Of(camera);
  if (impl == nullptr) KELV_THROW(KELVORANE_ERR_INVALID_HANDLE, "CameraBase", GetInvalidHandleMessage("CameraBase"));
  return *impl;
}
}  // namespace

CameraBaseImpl* CameraBaseImpl::Of(const CameraBase& camera) {
  const auto* record = detail::ImplAccess::Of(camera);
  // Null has two sources: no record yet, or a record whose implementation was moved out by the
  // destructor.
  return record != nullptr ? record->impl.get() : nullptr;
}

void CameraBaseImpl::Install(CameraBase& camera, std::unique_ptr<CameraBaseImpl> impl) {
  auto*& record = detail::ImplAccess::Of(camera);
  // The record is made once; a second Install reuses it, and the assignment below destroys the
  // implementation it held. The new one must not be null, as it is dereferenced right after.
  if (record == nullptr) record = new detail::ImplRecord<CameraBase>();
  record->impl = std::move(impl);
  CameraBaseImpl& installed = *record->impl;
  // The generated feature members of a Camera are bound by the implementation's Init, inside its
  // state change (the facade owns the implementation, so the members outlive every call of it).
  if (auto* featured = dynamic_cast<Camera*>(&camera)) {
    // The cast finds a Camera only once that part of the object is under construction; from the
    // CameraBase constructor it would give null and no binder would be set.
    installed.SetMemberBinder(
        [featured](GenApi::INodeMap* nodeMap) { features::BindCameraMembers(*featured, nodeMap); });
  }
  // A producer without a device node map makes this throw; the camera is installed all the same.
  // The stream map has its own try, so one missing map does not skip the other.
  try {
    camera.TransportDevice = installed.GetGenTLNodeMap();
  } catch (const Exception&) {
  }
  try {
    camera.TransportStream = installed.GetTLStreamNodeMap(0);
  } catch (const Exception&) {
  }
}

CameraBase::CameraBase() : m_pImpl(nullptr) {}

CameraBase::~CameraBase() {
  if (m_pImpl != nullptr) {
    // Moved out first, so that Of answers null for this camera while the implementation's
    // destructor stops streams and closes the device.
    std::unique_ptr<CameraBaseImpl> impl = std::move(m_pImpl->impl);
    impl.reset();
    delete m_pImpl;
    m_pImpl = nullptr;
  }
}

// Every operation runs in GuardCameraCall: engine exceptions become -2001 ... -2010, standard ones
// -1021 or -1001.
void CameraBase::Init() {
  KELV_CAMERA_CALL("Init", { ImplOf(*this).Init(); });
}
// DeInit joins the camera's event thread and stops its streams, and unregistering a handler waits
// for its callback in progress (or for the acquisition thread of the last image handler): refused
// inside a logging handler, which may run on those threads or under a lock they need.
void CameraBase::DeInit() {
  KELV_REFUSE_WAIT_IN_CALLBACK_UNDER_LOCK("DeInit");
  KELV_CAMERA_CALL("DeInit", { ImplOf(*this).DeInit(); });
}
bool CameraBase::IsInitialized() {
  return KELV_CAMERA_CALL("IsInitialized", { return ImplOf(*this).IsInitialized(); });
}
bool CameraBase::IsValid() {
  // Reads a flag and asks the device nothing. A facade without an implementation throws here
  // instead of answering false.
  return KELV_CAMERA_CALL("IsValid", { return ImplOf(*this).IsValid(); });
}
GenApi::INodeMap& CameraBase::GetNodeMap() const {
  // std::ref carries the map through the guard as a small value that converts back to a reference;
  // the map stays owned by the implementation.
  return KELV_CAMERA_CALL("GetNodeMap", { return std::ref(ImplOf(*this).GetNodeMap()); });
}
GenApi::INodeMap& CameraBase::GetTLDeviceNodeMap() const {
  return KELV_CAMERA_CALL("GetTLDeviceNodeMap", { return std::ref(ImplOf(*this).GetGenTLNodeMap()); });
}
GenApi::INodeMap& CameraBase::GetTLStreamNodeMap() const {
  return KELV_CAMERA_CALL("GetTLStreamNodeMap", { return std::ref(ImplOf(*this).GetTLStreamNodeMap(0)); });
}
GenApi::EAccessMode CameraBase::GetAccessMode() const {
  return KELV_CAMERA_CALL("GetAccessMode", { return ImplOf(*this).GetAccessMode(); });
}
void CameraBase::ReadPort(uint64_t address, void* buffer, uint64_t length) {
  // For device type 0 each whole 4-byte word is reversed after the read: 12 34 56 78 becomes 78 56
  // 34 12. Of 6 bytes, the last 2 stay as read.
  KELV_CAMERA_CALL("ReadPort", { ImplOf(*this).ReadPort(address, buffer, length); });
}
void CameraBase::WritePort(uint64_t address, const void* buffer, uint64_t length) {
  KELV_CAMERA_CALL("WritePort", { ImplOf(*this).WritePort(address, buffer, length); });
}
void CameraBase::BeginAcquisition() {
  KELV_CAMERA_CALL("BeginAcquisition", { ImplOf(*this).BeginAcquisition(); });
}
void CameraBase::EndAcquisition() {
  KELV_CAMERA_CALL("EndAcquisition", { ImplOf(*this).EndAcquisition(false); });
}

BufferOwnership CameraBase::GetBufferOwnership() const {
  return KELV_CAMERA_CALL("GetBufferOwnership", { return ImplOf(*this).GetBufferOwnership(); });
}
void CameraBase::SetBufferOwnership(BufferOwnership ownership) {
  KELV_CAMERA_CALL("SetBufferOwnership", { ImplOf(*this).SetBufferOwnership(ownership); });
}
uint64_t CameraBase::GetUserBufferCount() const {
  // Throws after the single-block SetUserBuffers, which stores a count of 0, as long as no count
  // has been set since.
  return KELV_CAMERA_CALL("GetUserBufferCount", { return ImplOf(*this).GetUserBufferCount(); });
}
uint64_t CameraBase::GetUserBufferSize() const {
  return KELV_CAMERA_CALL("GetUserBufferSize", { return ImplOf(*this).GetUserBufferSize(); });
}
uint64_t CameraBase::GetUserBufferTotalSize() const {
  return KELV_CAMERA_CALL("GetUserBufferTotalSize", { return ImplOf(*this).GetUserBufferTotalSize(); });
}
void CameraBase::SetUserBuffers(void* block, uint64_t totalSize) {
  KELV_CAMERA_CALL("SetUserBuffers", { ImplOf(*this).SetUserBuffers(block, totalSize); });
}
void CameraBase::SetUserBuffers(void** buffers, uint64_t count, uint64_t size) {
  // The pointer array itself is kept, not copied, so it must outlive its use along with the
  // buffers. Four buffers of 1000 bytes give a total size of 4000.
  KELV_CAMERA_CALL("SetUserBuffers", { ImplOf(*this).SetUserBuffers(buffers, count, size); });
}
ImagePtr CameraBase::GetNextImage(uint64_t grabTimeout, uint64_t streamID) {
  // The time-out includes queueing behind another caller: of 1000 ms, 300 spent waiting leaves 700
  // for the image.
  return KELV_CAMERA_CALL("GetNextImage", { return ImplOf(*this).GetNextImage(grabTimeout, streamID); });
}
GenICam::gcstring CameraBase::GetUniqueID() {
  return KELV_CAMERA_CALL("GetUniqueID", { return GenICam::gcstring(ImplOf(*this).GetUniqueID().c_str()); });
}
bool CameraBase::IsStreaming() const {
  return KELV_CAMERA_CALL("IsStreaming", { return ImplOf(*this).IsStreaming(0); });
}
GenICam::gcstring CameraBase::GetGuiXml() const {
  return KELV_CAMERA_CALL("GetGuiXml", { return GenICam::gcstring(ImplOf(*this).GetGuiXml().c_str()); });
}
void CameraBase::RegisterEventHandler(EventHandler& handler) {
  KELV_CAMERA_CALL("RegisterEventHandler", { ImplOf(*this).RegisterEventHandler(handler, 0); });
}
void CameraBase::RegisterEventHandler(EventHandler& handler, const GenICam::gcstring& eventName) {
  KELV_CAMERA_CALL("RegisterEventHandler",
                   { ImplOf(*this).RegisterEventHandler(handler, std::string(eventName.c_str()), 0); });
}
void CameraBase::UnregisterEventHandler(EventHandler& handler) {
  KELV_REFUSE_WAIT_IN_CALLBACK_UNDER_LOCK("UnregisterEventHandler");
  KELV_CAMERA_CALL("UnregisterEventHandler", { ImplOf(*this).UnregisterEventHandler(handler); });
}
uint64_t CameraBase::GetNumImagesInUse() {
  // Answers 0 when there is no stream 0, where IsStreaming throws.
  return KELV_CAMERA_CALL("GetNumImagesInUse", { return ImplOf(*this).GetNumImagesInUse(0); });
}
uint32_t CameraBase::GetNumDataStreams() {
  return KELV_CAMERA_CALL("GetNumDataStreams", { return ImplOf(*this).GetNumDataStreams(); });
}
int64_t CameraBase::DiscoverMaxPacketSize() {
  return KELV_CAMERA_CALL("DiscoverMaxPacketSize", { return ImplOf(*this).DiscoverMaxPacketSize(); });
}
void CameraBase::ForceIP() {
  // Needs an initialised, valid camera and a writable GevDeviceAutoForceIP command in the
  // transport-layer device map; otherwise it throws.
  KELV_CAMERA_CALL("ForceIP", { ImplOf(*this).ForceIP(); });
}

}  // namespace Kelvorane
