// The camera lists of the system and of an interface.
#include <kelvorane/Interface.h>
#include <kelvorane/System.h>
#include "camera/CameraListImpl.h"
#include "foundation/Logger.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/InterfaceInternal.h"
#include "transport/SystemImpl.h"

KELV_SOURCE_UNIT("CameraListImpl");

namespace Kelvorane {

namespace {
constexpr const char kSystemFacadeUnit[] = "Public/System";

CameraList ListOf(const std::vector<std::shared_ptr<CameraBase>>& cameras) {
  CameraList list;
  for (const auto& camera : cameras) CameraListImpl::AddCamera(list, camera);
  return list;
}
}  // namespace

// A forwarder of the system facade: it traces as the facade's other forwarders do.
CameraList System::GetCameras(bool updateInterfaces, bool updateCameras) {
  if (m_pImpl == nullptr) {
    detail::RaiseError(kSystemFacadeUnit, __LINE__, "GetCameras", GetSystemNotInitializedMessage(),
                       KELVORANE_ERR_NOT_INITIALIZED);
  }
  CPPLogger::GetLogger(1).LogMessage(700, 1, "Kelvorane: GetCameras()");
  return ListOf(m_pImpl->GetCameras(updateInterfaces, updateCameras));
}

CameraList Interface::GetCameras(bool update) const {
  const auto* internal = dynamic_cast<const InterfaceInternal*>(this);
  if (internal == nullptr) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetCameras", GetParameterNotInitializedMessage("Interface"));
  }
  return ListOf(internal->GetImpl().GetCameras(update));
}

}  // namespace Kelvorane
