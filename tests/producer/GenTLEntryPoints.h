// The entry points of a loaded NORQ_GenTL.cti (the 63 GenTL functions and the NORQSim_ controls),
// resolved by name as a GenTL consumer does. Shared by the producer tests and benchmarks.
#pragma once

#include <gentl/GenTLDefs.h>

#include "NorqSimControl.h"

#include <dlfcn.h>

#include <string>

namespace norqtest {

struct GenTLEntryPoints {
#define NORQTEST_MEMBER(name, params) P##name name = nullptr;
  KELV_GENTL_ENTRY_POINTS(NORQTEST_MEMBER)
#undef NORQTEST_MEMBER
  PNORQSim_SetOption SetOption = nullptr;
  PNORQSim_ExecuteCommand ExecuteCommand = nullptr;
  PNORQSim_SetInteger SetInteger = nullptr;
  PNORQSim_GetInteger GetInteger = nullptr;
  void* handle = nullptr;

  // The module built next to the library.
  static std::string DefaultPath() { return std::string(KELV_BINARY_DIR) + "/src/NORQ_GenTL.cti"; }

  // Opens the module and resolves every entry point; false when it cannot be opened.
  bool Load(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return false;
#define NORQTEST_RESOLVE(name, params) name = reinterpret_cast<P##name>(dlsym(handle, #name));
    KELV_GENTL_ENTRY_POINTS(NORQTEST_RESOLVE)
#undef NORQTEST_RESOLVE
    SetOption = reinterpret_cast<PNORQSim_SetOption>(dlsym(handle, "NORQSim_SetOption"));
    ExecuteCommand = reinterpret_cast<PNORQSim_ExecuteCommand>(dlsym(handle, "NORQSim_ExecuteCommand"));
    SetInteger = reinterpret_cast<PNORQSim_SetInteger>(dlsym(handle, "NORQSim_SetInteger"));
    GetInteger = reinterpret_cast<PNORQSim_GetInteger>(dlsym(handle, "NORQSim_GetInteger"));
    return true;
  }
};

}  // namespace norqtest
