#include "transport/GenTLProducer.h"

#include <dlfcn.h>

#include <kelvorane/KelvGenApi/GCUtilities.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/RegularFile.h"
#include "foundation/ThrowAtLevel.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("GenTLProducer");

namespace Kelvorane {

namespace {

void LogSearchStep(const std::string& message) {
  KELV_REPORT_DEBUG(KELVORANE_ERR_NOT_AVAILABLE, "GenTLProducer", message);
}

std::string LoaderError() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

GenTLEventCallsPtr EventCallsOf(const GenTLProducerPtr& producer) {
  auto calls = std::make_shared<GenTLEventCalls>();
  calls->GCRegisterEvent = producer->GCRegisterEvent;
  calls->GCUnregisterEvent = producer->GCUnregisterEvent;
  calls->EventGetData = producer->EventGetData;
  calls->EventGetDataInfo = producer->EventGetDataInfo;
  calls->EventGetInfo = producer->EventGetInfo;
  calls->EventFlush = producer->EventFlush;
  calls->EventKill = producer->EventKill;
  calls->module = producer;
  return calls;
}

std::string GetModuleDirectory() {
  const GenICam::gcstring path = GenICam::GetModulePathFromFunction(reinterpret_cast<void*>(&GetModuleDirectory));
  const std::string text(path.c_str());
  const size_t slash = text.find_last_of("/\\");
  return slash == std::string::npos ? text : text.substr(0, slash);
}

GenTLProducer::GenTLProducer(const std::string& moduleFileName, const std::string& environmentVariableName) {
  // The path opened last: named by every step's record and by the failure.
  std::string current = moduleFileName;
  auto tryOpen = [&](const std::string& path) {
    current = path;
    // A pipe without a writer would stall the loader's open for good: only regular files are opened.
    if (detail::NamesNonRegularFile(path)) {
      LogSearchStep(path + ": " + TranslateText("not a regular file"));
      return false;
    }
    dlerror();
    void* resident = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (resident != nullptr) dlclose(resident);
    moduleHandle = dlopen(path.c_str(), RTLD_LAZY);
    loadedAnew = resident == nullptr;
    if (moduleHandle == nullptr) {
      LogSearchStep(path + ": " + LoaderError());
      return false;
    }
    modulePath = path;
    return true;
  };

  // 1. The plain name: the system's own library search decides.
  // 2. The folder of this library (the module installed or built beside it).
  // 3. The full path in the environment variable.
  // 4. The norq-gentl/ folder beside this library.
  // Steps 2 and 4 are skipped when the library's folder is unknown, so that nothing is probed
  // relative to the file-system root.
  const std::string moduleDir = GetModuleDirectory();
  bool opened = tryOpen(moduleFileName);
  if (!opened) {
    LogSearchStep(TranslateText("Unable to find ") + current + TranslateText(". Looking in current module path."));
    if (!moduleDir.empty()) opened = tryOpen(moduleDir + "/" + moduleFileName);
  }
  if (!opened) {
    LogSearchStep(TranslateText("Unable to find ") + current + TranslateText(". Default to looking in ") +
                  environmentVariableName + TranslateText(" path."));
    GenICam::gcstring value;
    if (GenICam::GetValueOfEnvironmentVariable(environmentVariableName.c_str(), value) && !value.empty()) {
      opened = tryOpen(value.c_str());
    }
  }
  if (!opened) {
    LogSearchStep(TranslateText("Unable to find ") + current + TranslateText(" or path specified in ") +
                  environmentVariableName + "." + TranslateText(". Default to looking in default module paths."));
    if (!moduleDir.empty()) opened = tryOpen(moduleDir + "/norq-gentl/" + moduleFileName);
  }
  if (!opened) {
    KELV_THROW_DEBUG(KELVORANE_ERR_NOT_AVAILABLE, "GenTLProducer", TranslateText("Unable to load ") + current + ".");
  }

  // Resolution: every name is looked up (no early stop), then the module is accepted only when
  // all of them were found.
  std::string missing;
#define KELV_GENTL_RESOLVE(name, params)                        \
  name = reinterpret_cast<P##name>(dlsym(moduleHandle, #name)); \
  if (name == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(#name);
  KELV_GENTL_ENTRY_POINTS(KELV_GENTL_RESOLVE)
#undef KELV_GENTL_RESOLVE
  if (!missing.empty()) {
    dlclose(moduleHandle);
    moduleHandle = nullptr;
    LogSearchStep(TranslateText("Missing entry points: ") + missing);
    KELV_THROW(KELVORANE_ERR_NOT_AVAILABLE, "GenTLProducer", TranslateText("Unable to load ") + modulePath + ".");
  }
  LogSearchStep(TranslateText("Loaded producer module ") + modulePath);
}

GenTLProducer::~GenTLProducer() {
  if (moduleHandle != nullptr) dlclose(moduleHandle);
}

}  // namespace Kelvorane
