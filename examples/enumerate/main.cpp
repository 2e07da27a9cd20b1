// Lists the transport interfaces and the cameras of every GenTL producer found, with the typed
// transport-layer features of each.
#include <ExampleSupport.h>

using namespace Kelvorane;

// Walks from the system through its interfaces to their cameras and prints identifying features at
// each level. Everything comes from transport-layer features, so no camera is initialised.
int main() {
  return example::Run("enumerate", [](SystemPtr& system) {
    std::printf("producer: %s %s\n", system->TLSystemFeatures.TLVendorName->GetValue().c_str(),
                system->TLSystemFeatures.TLModelName->GetValue().c_str());
    InterfaceList interfaces = system->GetInterfaces();
    for (unsigned i = 0; i < interfaces.GetSize(); ++i) {
      InterfacePtr interface = interfaces.GetByIndex(i);
      CameraList cameras = interface->GetCameras();
      std::printf("interface %s (%s): %u camera(s)\n", interface->TLInterfaceFeatures.InterfaceID->GetValue().c_str(),
                  interface->TLInterfaceFeatures.InterfaceDisplayName->GetValue().c_str(), cameras.GetSize());
      // The list belongs to this interface alone, so each camera is printed under the interface
      // that lists it; an empty list prints only the interface line.
      for (unsigned c = 0; c < cameras.GetSize(); ++c) {
        CameraPtr camera = cameras.GetByIndex(c);
        TransportLayerDevice& device = camera->TransportDevice;
        // The access status is printed as text through ToString, while the other four features are
        // read with GetValue.
        std::printf("  %s %s  serial %s  id %s  access %s\n", device.DeviceVendorName->GetValue().c_str(),
                    device.DeviceModelName->GetValue().c_str(), device.DeviceSerialNumber->GetValue().c_str(),
                    device.DeviceID->GetValue().c_str(), device.DeviceAccessStatus->ToString().c_str());
      }
    }
  });
}
