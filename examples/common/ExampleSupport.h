// Small helpers shared by the example programs: the first camera that fits, feature texts, and one
// place that turns a failure into a message and a non-zero exit code.
#pragma once

#include <kelvorane/Kelvorane.h>

#include <cstdio>
#include <functional>
#include <string>

namespace example {

// A feature's value as text, or "-" when it cannot be read.
inline std::string Text(Kelvorane::GenApi::INodeMap& map, const char* name) {
  Kelvorane::GenApi::CPointer<Kelvorane::GenApi::IValue> node = map.GetNode(name);
  return Kelvorane::GenApi::IsReadable(node) ? std::string(node->ToString().c_str()) : std::string("-");
}

// The first camera whose description has the given pixel format (any camera for nullptr).
inline Kelvorane::CameraPtr FindCamera(Kelvorane::CameraList& cameras, const char* pixelFormat = nullptr) {
  for (unsigned i = 0; i < cameras.GetSize(); ++i) {
    Kelvorane::CameraPtr camera = cameras.GetByIndex(i);
    if (pixelFormat == nullptr) return camera;
    camera->Init();
    Kelvorane::GenApi::CPointer<Kelvorane::GenApi::IEnumeration> formats = camera->GetNodeMap().GetNode("PixelFormat");
    auto* entry = formats->GetEntryByName(pixelFormat);
    const bool offered = entry != nullptr && Kelvorane::GenApi::IsAvailable(entry);
    camera->DeInit();
    if (offered) return camera;
  }
  throw Kelvorane::Exception(__LINE__, __FILE__, "FindCamera", "no camera with the wanted pixel format",
                             Kelvorane::KELVORANE_ERR_NOT_AVAILABLE);
}

// Runs the example with the system held; prints the failure and returns 1 when anything throws.
inline int Run(const char* name, const std::function<void(Kelvorane::SystemPtr&)>& body) {
  Kelvorane::SystemPtr system = Kelvorane::System::GetInstance();
  int result = 0;
  try {
    body(system);
    std::printf("%s: done\n", name);
  } catch (const Kelvorane::Exception& e) {
    std::fprintf(stderr, "%s failed: %s\n", name, e.what());
    result = 1;
  }
  system->ReleaseInstance();
  return result;
}

}  // namespace example
