// The entry points of a loaded NORQ_GenTL.cti (the 63 GenTL functions and the NORQSim_ controls),
// resolved by name as a GenTL consumer does. Shared by the producer tests and benchmarks.
#pragma once

#include <gentl/GenTLDefs.h>

#include "NorqSimControl.h"

#include <dlfcn.h>

#include <string>

namespace norqtest {

// Every pointer is null until Load fills it. The two macro lists serve twice, once to declare the
// members and once to resolve them, so a GenTL function added to a list needs no other change
// here. The simulator controls are written out by hand and need both a member and a line in Load.
// The struct holds plain pointers, so a copy calls into the same loaded module.
struct GenTLEntryPoints {
// Pastes the pointer type from the function's name: GCInitLib gives "PGCInitLib GCInitLib =
// nullptr;". The semicolon is part of the macro, and params is unused because the typedef already
// carries the signature.
#define NORQTEST_MEMBER(name, params) P##name name = nullptr;
  KELV_GENTL_ENTRY_POINTS(NORQTEST_MEMBER)
  KELV_GENTL_ENTRY_POINTS_1_6(NORQTEST_MEMBER)  // null unless the module is a 1.6 build
#undef NORQTEST_MEMBER
  PNORQSim_SetOption SetOption = nullptr;
  PNORQSim_ExecuteCommand ExecuteCommand = nullptr;
  PNORQSim_SetInteger SetInteger = nullptr;
  PNORQSim_GetInteger GetInteger = nullptr;
  PNORQSim_Reset Reset = nullptr;
  PNORQSim_InjectFault InjectFault = nullptr;
  PNORQSim_ClearFaults ClearFaults = nullptr;
  PNORQSim_GetCallLog GetCallLog = nullptr;
  PNORQSim_GetCallCount GetCallCount = nullptr;
  PNORQSim_ClearCallLog ClearCallLog = nullptr;
  PNORQSim_EmitLog EmitLog = nullptr;
  PNORQSim_FireDeviceEvent FireDeviceEvent = nullptr;
  PNORQSim_AddInterface AddInterface = nullptr;
  PNORQSim_RemoveInterface RemoveInterface = nullptr;
  PNORQSim_AddDevice AddDevice = nullptr;
  PNORQSim_UnplugDevice UnplugDevice = nullptr;
  PNORQSim_ReplugDevice ReplugDevice = nullptr;
  PNORQSim_ClosedCallCount ClosedCallCount = nullptr;
  // Result of dlopen, through which Load looks up each name. Nothing in this struct closes it, and
  // the pointers above hold only while the module stays loaded.
  void* handle = nullptr;

  // The module built next to the library.
  static std::string DefaultPath() { return std::string(KELV_BINARY_DIR) + "/src/NORQ_GenTL.cti"; }
  // The GenTL 1.6 build (reports 1.6 and exports the 1.6 entry points too).
  static std::string Gentl16Path() { return std::string(KELV_BINARY_DIR) + "/producer/gentl16/NORQ_GenTL.cti"; }

  // Opens the module and resolves every entry point; false when it cannot be opened.
  bool Load(const std::string& path) {
    // RTLD_NOW makes a module with unresolved symbols fail here instead of at its first call.
    // RTLD_LOCAL keeps its exports out of the global scope, so the default and the 1.6 build can
    // be loaded in one process although they export the same names.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The entry points stay null on this path, and dlerror still holds the reason for the caller
    // to print.
    if (handle == nullptr) return false;
// A name the module does not export gives null and does not make Load fail, so a caller that
// depends on one has to check the member itself.
#define NORQTEST_RESOLVE(name, params) name = reinterpret_cast<P##name>(dlsym(handle, #name));
    KELV_GENTL_ENTRY_POINTS(NORQTEST_RESOLVE)
    KELV_GENTL_ENTRY_POINTS_1_6(NORQTEST_RESOLVE)
#undef NORQTEST_RESOLVE
    SetOption = reinterpret_cast<PNORQSim_SetOption>(dlsym(handle, "NORQSim_SetOption"));
    // The exported name carries the NORQSim_ prefix that the member drops. The string, the cast
    // and the member must name the same control, since the compiler cannot notice a mismatch.
    ExecuteCommand = reinterpret_cast<PNORQSim_ExecuteCommand>(dlsym(handle, "NORQSim_ExecuteCommand"));
    SetInteger = reinterpret_cast<PNORQSim_SetInteger>(dlsym(handle, "NORQSim_SetInteger"));
    GetInteger = reinterpret_cast<PNORQSim_GetInteger>(dlsym(handle, "NORQSim_GetInteger"));
    Reset = reinterpret_cast<PNORQSim_Reset>(dlsym(handle, "NORQSim_Reset"));
    InjectFault = reinterpret_cast<PNORQSim_InjectFault>(dlsym(handle, "NORQSim_InjectFault"));
    ClearFaults = reinterpret_cast<PNORQSim_ClearFaults>(dlsym(handle, "NORQSim_ClearFaults"));
    GetCallLog = reinterpret_cast<PNORQSim_GetCallLog>(dlsym(handle, "NORQSim_GetCallLog"));
    GetCallCount = reinterpret_cast<PNORQSim_GetCallCount>(dlsym(handle, "NORQSim_GetCallCount"));
    ClearCallLog = reinterpret_cast<PNORQSim_ClearCallLog>(dlsym(handle, "NORQSim_ClearCallLog"));
    EmitLog = reinterpret_cast<PNORQSim_EmitLog>(dlsym(handle, "NORQSim_EmitLog"));
    FireDeviceEvent = reinterpret_cast<PNORQSim_FireDeviceEvent>(dlsym(handle, "NORQSim_FireDeviceEvent"));
    AddInterface = reinterpret_cast<PNORQSim_AddInterface>(dlsym(handle, "NORQSim_AddInterface"));
    RemoveInterface = reinterpret_cast<PNORQSim_RemoveInterface>(dlsym(handle, "NORQSim_RemoveInterface"));
    AddDevice = reinterpret_cast<PNORQSim_AddDevice>(dlsym(handle, "NORQSim_AddDevice"));
    UnplugDevice = reinterpret_cast<PNORQSim_UnplugDevice>(dlsym(handle, "NORQSim_UnplugDevice"));
    ReplugDevice = reinterpret_cast<PNORQSim_ReplugDevice>(dlsym(handle, "NORQSim_ReplugDevice"));
    ClosedCallCount = reinterpret_cast<PNORQSim_ClosedCallCount>(dlsym(handle, "NORQSim_ClosedCallCount"));
    return true;
  }
};

}  // namespace norqtest
