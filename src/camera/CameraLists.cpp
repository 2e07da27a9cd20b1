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
CameraList ListOf(const std::vector<std::shared_ptr<CameraBase>>& cameras) {
  CameraList list;
  for (const auto& camera : cameras) CameraListImpl::AddCamera(list, camera);
  return list;
}
}  // namespace

// A forwarder of the system facade: it traces as the facade's other forwarders do (FacadeCall).
CameraList System::GetCameras(bool updateInterfaces, bool updateCameras) {
  // Read once: a release on another thread may clear the facade's implementation meanwhile.
  const detail::FacadeCall impl(m_pImpl, "GetCameras");
  CPPLogger::GetLogger(1).LogMessage(700, 1, "Kelvorane: GetCameras()");
  return ListOf(impl->GetCameras(updateInterfaces, updateCameras));
}

CameraList Interface::GetCameras(bool update) const {
  const auto* internal = dynamic_cast<const InterfaceInternal*>(this);
  if (internal == nullptr) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetCameras", GetParameterNotInitializedMessage("Interface"));
  }
  return ListOf(internal->GetImpl().GetCameras(update));
}

}  // namespace Kelvorane
