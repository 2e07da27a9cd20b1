#include <kelvorane/CameraBase.h>

#include <kelvorane/Camera.h>
#include <kelvorane/Exception.h>
#include "camera/CameraAccess.h"
#include "features/FeatureMembers.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "genapi/WrapperGuard.h"

KELV_SOURCE_UNIT("Public/CameraBase");

namespace Kelvorane {

namespace {
CameraBaseImpl& Impl(const CameraBase& camera) {
  CameraBaseImpl* impl = CameraAccess::Get(camera);
  if (impl == nullptr) KELV_THROW(KELVORANE_ERR_INVALID_HANDLE, "CameraBase", GetInvalidHandleMessage("CameraBase"));
  return *impl;
}
}  // namespace

void CameraAccess::Install(CameraBase& camera, std::unique_ptr<CameraBaseImpl> impl) {
  if (camera.m_pImplHolder == nullptr) camera.m_pImplHolder = new CameraBase::ImplHolder();
  camera.m_pImplHolder->impl = std::move(impl);
  CameraBaseImpl& installed = *camera.m_pImplHolder->impl;
  // The generated feature members of a Camera are bound by the implementation's Init, inside its
  // state change (the facade owns the implementation, so the members outlive every call of it).
  if (auto* featured = dynamic_cast<Camera*>(&camera)) {
    installed.SetMemberBinder(
        [featured](GenApi::INodeMap* nodeMap) { features::BindCameraMembers(*featured, nodeMap); });
  }
  try {
    camera.TransportDevice = installed.GetGenTLNodeMap();
  } catch (const Exception&) {
  }
  try {
    camera.TransportStream = installed.GetTLStreamNodeMap(0);
  } catch (const Exception&) {
  }
}

CameraBase::CameraBase() : m_pImplHolder(nullptr) {}

CameraBase::~CameraBase() {
  if (m_pImplHolder != nullptr) {
    std::unique_ptr<CameraBaseImpl> impl = std::move(m_pImplHolder->impl);
    impl.reset();
    delete m_pImplHolder;
    m_pImplHolder = nullptr;
  }
}

// The operations that may meet the node engine turn its exceptions into Kelvorane::Exception
// (-2001 ... -2010); the others pass every exception through.
void CameraBase::Init() {
  KELV_ENGINE_CALL("Init", { Impl(*this).Init(); });
}
void CameraBase::DeInit() {
  KELV_ENGINE_CALL("DeInit", { Impl(*this).DeInit(); });
}
bool CameraBase::IsInitialized() {
  return KELV_ENGINE_CALL("IsInitialized", { return Impl(*this).IsInitialized(); });
}
bool CameraBase::IsValid() {
  return KELV_ENGINE_CALL("IsValid", { return Impl(*this).IsValid(); });
}
GenApi::INodeMap& CameraBase::GetNodeMap() const {
  return KELV_ENGINE_CALL("GetNodeMap", { return std::ref(Impl(*this).GetNodeMap()); });
}
GenApi::INodeMap& CameraBase::GetTLDeviceNodeMap() const {
  return KELV_ENGINE_CALL("GetTLDeviceNodeMap", { return std::ref(Impl(*this).GetGenTLNodeMap()); });
}
GenApi::INodeMap& CameraBase::GetTLStreamNodeMap() const {
  return KELV_ENGINE_CALL("GetTLStreamNodeMap", { return std::ref(Impl(*this).GetTLStreamNodeMap(0)); });
}
GenApi::EAccessMode CameraBase::GetAccessMode() const {
  return KELV_ENGINE_CALL("GetAccessMode", { return Impl(*this).GetAccessMode(); });
}
void CameraBase::ReadPort(uint64_t address, void* buffer, uint64_t length) {
  KELV_ENGINE_CALL("ReadPort", { Impl(*this).ReadPort(address, buffer, length); });
}
void CameraBase::WritePort(uint64_t address, const void* buffer, uint64_t length) {
  KELV_ENGINE_CALL("WritePort", { Impl(*this).WritePort(address, buffer, length); });
}
void CameraBase::BeginAcquisition() {
  KELV_ENGINE_CALL("BeginAcquisition", { Impl(*this).BeginAcquisition(); });
}
void CameraBase::EndAcquisition() {
  KELV_ENGINE_CALL("EndAcquisition", { Impl(*this).EndAcquisition(false); });
}

BufferOwnership CameraBase::GetBufferOwnership() const { return Impl(*this).GetBufferOwnership(); }
void CameraBase::SetBufferOwnership(BufferOwnership ownership) { Impl(*this).SetBufferOwnership(ownership); }
uint64_t CameraBase::GetUserBufferCount() const { return Impl(*this).GetUserBufferCount(); }
uint64_t CameraBase::GetUserBufferSize() const { return Impl(*this).GetUserBufferSize(); }
uint64_t CameraBase::GetUserBufferTotalSize() const { return Impl(*this).GetUserBufferTotalSize(); }
void CameraBase::SetUserBuffers(void* block, uint64_t totalSize) { Impl(*this).SetUserBuffers(block, totalSize); }
void CameraBase::SetUserBuffers(void** buffers, uint64_t count, uint64_t size) {
  Impl(*this).SetUserBuffers(buffers, count, size);
}
ImagePtr CameraBase::GetNextImage(uint64_t grabTimeout, uint64_t streamID) {
  return Impl(*this).GetNextImage(grabTimeout, streamID);
}
GenICam::gcstring CameraBase::GetUniqueID() { return GenICam::gcstring(Impl(*this).GetUniqueID().c_str()); }
bool CameraBase::IsStreaming() const { return Impl(*this).IsStreaming(0); }
GenICam::gcstring CameraBase::GetGuiXml() const { return GenICam::gcstring(Impl(*this).GetGuiXml().c_str()); }
void CameraBase::RegisterEventHandler(EventHandler& handler) { Impl(*this).RegisterEventHandler(handler, 0); }
void CameraBase::RegisterEventHandler(EventHandler& handler, const GenICam::gcstring& eventName) {
  Impl(*this).RegisterEventHandler(handler, std::string(eventName.c_str()), 0);
}
void CameraBase::UnregisterEventHandler(EventHandler& handler) { Impl(*this).UnregisterEventHandler(handler); }
uint64_t CameraBase::GetNumImagesInUse() { return Impl(*this).GetNumImagesInUse(0); }
uint32_t CameraBase::GetNumDataStreams() { return Impl(*this).GetNumDataStreams(); }
int64_t CameraBase::DiscoverMaxPacketSize() { return Impl(*this).DiscoverMaxPacketSize(); }
void CameraBase::ForceIP() { Impl(*this).ForceIP(); }

}  // namespace Kelvorane
