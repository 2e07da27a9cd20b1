// The module's C entry points: the 63 GenTL functions and the NORQSim_ test controls. Each
// entry point checks that the module is initialised, resolves its handles through the typed
// registry and turns internal failures into GenTL status codes.
#include "EventMessages.h"
#include "Faults.h"
#include "Library.h"
#include "Logging.h"
#include "NorqSimControl.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

using namespace norq::sim;
namespace camera = norq::camera;

namespace {

// Linear search over a short static table. A code that has no row is named "GC_ERR_ERROR", which
// changes only the text: the caller still gets the original code. The returned pointers are string
// literals, so they may be kept without copying.
const char* ErrorName(GC_ERROR code) {
  static const struct {
    GC_ERROR code;
    const char* name;
  } kNames[] = {
      {GC_ERR_SUCCESS, "GC_ERR_SUCCESS"},
      {GC_ERR_ERROR, "GC_ERR_ERROR"},
      {GC_ERR_NOT_INITIALIZED, "GC_ERR_NOT_INITIALIZED"},
      {GC_ERR_NOT_IMPLEMENTED, "GC_ERR_NOT_IMPLEMENTED"},
      {GC_ERR_RESOURCE_IN_USE, "GC_ERR_RESOURCE_IN_USE"},
      {GC_ERR_ACCESS_DENIED, "GC_ERR_ACCESS_DENIED"},
      {GC_ERR_INVALID_HANDLE, "GC_ERR_INVALID_HANDLE"},
      {GC_ERR_INVALID_ID, "GC_ERR_INVALID_ID"},
      {GC_ERR_NO_DATA, "GC_ERR_NO_DATA"},
      {GC_ERR_INVALID_PARAMETER, "GC_ERR_INVALID_PARAMETER"},
      {GC_ERR_IO, "GC_ERR_IO"},
      {GC_ERR_TIMEOUT, "GC_ERR_TIMEOUT"},
      {GC_ERR_ABORT, "GC_ERR_ABORT"},
      {GC_ERR_INVALID_BUFFER, "GC_ERR_INVALID_BUFFER"},
      {GC_ERR_NOT_AVAILABLE, "GC_ERR_NOT_AVAILABLE"},
      {GC_ERR_INVALID_ADDRESS, "GC_ERR_INVALID_ADDRESS"},
      {GC_ERR_BUFFER_TOO_SMALL, "GC_ERR_BUFFER_TOO_SMALL"},
      {GC_ERR_INVALID_INDEX, "GC_ERR_INVALID_INDEX"},
      {GC_ERR_PARSING_CHUNK_DATA, "GC_ERR_PARSING_CHUNK_DATA"},
      {GC_ERR_INVALID_VALUE, "GC_ERR_INVALID_VALUE"},
      {GC_ERR_RESOURCE_EXHAUSTED, "GC_ERR_RESOURCE_EXHAUSTED"},
      {GC_ERR_OUT_OF_MEMORY, "GC_ERR_OUT_OF_MEMORY"},
      {GC_ERR_BUSY, "GC_ERR_BUSY"},
  };
  for (const auto& n : kNames) {
    if (n.code == code) return n.name;
  }
  return "GC_ERR_ERROR";
}

// Closing entry points still close when a fault is injected; only their answer is the fault.
bool IsClose(const char* name) {
  const std::string_view n(name);
  auto endsWith = [&](std::string_view end) {
    // The length test has to come first. The sizes are unsigned, so for a name shorter than `end`
    // the subtraction would wrap to a huge position and substr would throw.
    return n.size() >= end.size() && n.substr(n.size() - end.size()) == end;
  };
  // Two suffixes are needed because "GCCloseLib" does not end in "Close". "DSClose" (7 characters)
  // matches through its last 5, "GCCloseLib" (10 characters) through its last 8.
  return endsWith("Close") || endsWith("CloseLib");
}

// Injected faults answer before the call runs (closing calls: after it).
template <typename F>
GC_ERROR WithFaults(const char* name, F&& run) {
  // GC_ERR_SUCCESS stands for "no fault". The answer is fetched once and then used for the log
  // record, the last error and the return value, so the three agree.
  const GC_ERROR injected = Faults().Check(name);
  if (injected == GC_ERR_SUCCESS) return run();
  // The result of the closing call is dropped on purpose. With GC_ERR_IO injected into DSClose the
  // stream is still shut down and the caller sees GC_ERR_IO; with the same fault on
  // DSStartAcquisition `run` is not called and nothing starts.
  if (IsClose(name)) run();
  Logs().Emit(kLogWarning, "NORQ.GenTL", std::string(name) + ": injected fault " + ErrorName(injected));
  // Needed for GCInitLib and GCCloseLib, which use WithFaults without Guarded. For the other entry
  // points Guarded records the same code again once this returns.
  Library::SetLastError(injected, "injected fault");
  return injected;
}

// Runs one entry point: call log, injected faults, initialisation check, exception barrier,
// last-error bookkeeping, the count of calls on closed handles and the delivery of its log records.
// `args` formats the call's key arguments for the call log.
template <typename F, typename A = std::nullptr_t>
GC_ERROR Guarded(const char* name, F&& body, A&& args = nullptr) {
  // The records this call makes reach the logging callbacks on this thread before it returns.
  CallThread& thread = ThisCallThread();
  // Declared before `inFlight`, so it is destroyed after it. When this scope ends the call is out
  // of the library and out of the in-flight count, and the failure record emitted at the bottom
  // has been made inside the scope.
  const LogRelay::CallScope logs(thread);
  // Read once, so that recording the call and counting it in flight follow the same decision even
  // if a test switches the option meanwhile. Relaxed order is enough because no other data is
  // published through the flag.
  const bool logged = GlobalOptions().callLog.load(std::memory_order_relaxed);
  if (logged) {
    // The branch is chosen at compile time because a nullptr_t cannot be called as `args()`. The
    // formatter runs only when logging is on, so a call without logging builds no strings. It also
    // runs before the body and outside its try block, so each formatter has to cope with null
    // arguments itself.
    if constexpr (std::is_same_v<std::decay_t<A>, std::nullptr_t>)
      Calls().Record(name);
    else
      Calls().Record(name, args());
  }
  // Counted in flight until it returns (NORQSim_CallsAtOnce), while the call log is on: a call
  // made with it off costs no look-up of the log.
  struct InFlight {
    const char* name;
    bool counted;
    // A destructor does the countdown so that the early return for an uninitialised library is
    // covered as well as the normal one. Leave is called only if Enter returned true; otherwise
    // the count would drop for a call that was not added.
    ~InFlight() {
      if (counted) Calls().Leave(name);
    }
  } const inFlight{name, logged && Calls().Enter(name)};
  Library& library = Library::Get();
  // Enter and Leave form a pair: a refused Enter returns here without Leave. This test comes
  // before WithFaults, so in an uninitialised library a call answers GC_ERR_NOT_INITIALIZED even
  // if a fault is set for it. The call has already been recorded in the call log by then.
  if (!library.Enter()) {
    Library::SetLastError(GC_ERR_NOT_INITIALIZED, ErrorName(GC_ERR_NOT_INITIALIZED));
    return GC_ERR_NOT_INITIALIZED;
  }
  GC_ERROR rc = GC_ERR_ERROR;
  // Filled from a caught GcError but read after the handler has ended. The text of a GcError
  // therefore has to outlive the exception object, as a string literal does.
  const char* text = "";
  // Begin and End bracket the body on this thread. End's answer only decides whether the failure
  // record gets the "(a closed handle)" suffix; the status code does not depend on it.
  ClosedHandleUses().Begin(thread);
  // The try block sits inside the callable, not around WithFaults. So a body that throws is turned
  // into a code on both of WithFaults' paths, including the one where a closing call runs and its
  // result is dropped, and Leave below is still reached.
  rc = WithFaults(name, [&]() -> GC_ERROR {
    try {
      return body(library);
    } catch (const GcError& e) {
      text = e.text;
      return e.code;
    } catch (const std::bad_alloc&) {
      // Caught apart from the rest so that a lack of memory keeps its own status code. Other
      // exceptions become the general GC_ERR_ERROR, because none of the body's exceptions may
      // cross the C interface to the caller.
      return GC_ERR_OUT_OF_MEMORY;
    } catch (...) {
      return GC_ERR_ERROR;
    }
  });
  // Matches the successful Enter above. The body must not return or throw past this point, or the
  // library would go on counting the call as inside.
  library.Leave();
  const bool closedHandle = ClosedHandleUses().End(thread);
  // Only a failure touches the last error here; a success leaves the earlier one in place. The
  // text of the GcError is preferred, and without one the name of the code is used, for example
  // "GC_ERR_INVALID_HANDLE".
  if (rc != GC_ERR_SUCCESS) {
    Library::SetLastError(rc, *text != '\0' ? text : ErrorName(rc));
    Logs().Emit(kLogDebug, "NORQ.GenTL",
                std::string(name) + " failed: " + ErrorName(rc) + (closedHandle ? " (a closed handle)" : ""));
  }
  return rc;
}

std::string Hex(uint64_t v) {
  // The longest result is "0x" plus 16 digits plus the terminator, 19 characters, so 24 are
  // enough. The cast below matches %llx on platforms where uint64_t is unsigned long. 4096 becomes
  // "0x1000".
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// Callers use the result without a null test, so they rely on a failed look-up leaving by
// exception, which Guarded turns into a status code. The shared_ptr keeps the object alive for the
// rest of the call even if another thread closes the handle meanwhile.
template <typename T>
std::shared_ptr<T> Get(Library& library, void* handle) {
  return library.Handles().Get<T>(handle);
}

// With "gone_device_answer = invalid_handle" the handles of a device that went away (its module and
// its remote port) are refused as unknown ones; DevClose and the event calls still take them.
void RefuseGoneDevice(Object& object) {
  // In the other modes a removed device's handle passes here, and the module or port itself
  // decides what to answer.
  if (GlobalOptions().goneDeviceAnswer.load() != GoneDeviceAnswer::InvalidHandle) return;
  // Stays null for objects that are neither a device module nor a remote port, so the ports of
  // systems, interfaces and streams pass unchecked. Comparing the kind first is what makes each
  // static_cast valid. The pointer is used only while the caller holds the object.
  DeviceNode* node = nullptr;
  if (object.GetKind() == DeviceModule::kKind) node = &static_cast<DeviceModule&>(object).Node();
  if (object.GetKind() == RemotePort::kKind) node = &static_cast<RemotePort&>(object).Node();
  if (node != nullptr && node->removed.load()) Fail(GC_ERR_INVALID_HANDLE);
}

// The open device module of a device call.
std::shared_ptr<DeviceModule> DeviceOf(Library& library, void* handle) {
  // Device calls use this instead of the plain Get so that the check for a removed device cannot
  // be forgotten. DevClose is the exception and calls Get directly.
  std::shared_ptr<DeviceModule> device = library.Handles().Get<DeviceModule>(handle);
  RefuseGoneDevice(*device);
  return device;
}

// A module handle or remote port handle used as a port; `keep` holds the object for the call.
Port& PortOf(Library& library, void* handle, std::shared_ptr<Object>* keep) {
  *keep = library.Handles().Find(handle);
  // Folds two cases into one null: a handle the registry does not know, and a known object that is
  // not a port. Both end as GC_ERR_INVALID_HANDLE.
  Port* port = *keep ? (*keep)->AsPort() : nullptr;
  if (port == nullptr) Fail(GC_ERR_INVALID_HANDLE);
  RefuseGoneDevice(**keep);
  // The reference points into the object held by `*keep`, so the caller has to declare `keep` in
  // its own scope and let it live for as long as it uses the port.
  return *port;
}

// Hands back the owning object, not the event source interface, so that registration can share
// ownership of the source. A known handle of a kind without events is refused like an unknown one.
// RefuseGoneDevice is left out here because events must still be unregistered after a device has
// gone.
std::shared_ptr<Object> EventSourceOf(Library& library, void* handle) {
  std::shared_ptr<Object> object = library.Handles().Find(handle);
  if (!object || object->AsEventSource() == nullptr) Fail(GC_ERR_INVALID_HANDLE);
  return object;
}

// Asks the dynamic loader which loaded file contains this very function. That gives the path of
// this library, not of the program that loaded it. If dladdr returns 0 or has no file name, the
// bare module name is the answer.
std::string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) != 0 && info.dli_fname != nullptr) return info.dli_fname;
  return "NORQ_GenTL.cti";
}

// The 1.6 build exports the 1.6 entry points and reports 1.6 unless the option says otherwise.
#if defined(NORQ_SIM_GENTL_1_6)
constexpr uint32_t kBuildGentlMinor = 6;
#else
constexpr uint32_t kBuildGentlMinor = GENTL_VERSION_MINOR;
#endif

// Common to GCGetInfo and TLGetInfo, so both give the same answers. It takes neither a handle nor
// the Library, which is what allows GCGetInfo to use it before GCInitLib. A command without a case
// gives GC_ERR_INVALID_PARAMETER.
GC_ERROR TransportLayerInfo(TL_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  switch (cmd) {
    case TL_INFO_ID:
      // The ID is taken from the options, while the model below is the fixed NORQ_TL_ID, so the
      // two may differ.
      return InfoValue::String(GlobalOptions().TlId()).WriteTo(piType, pBuffer, piSize);
    case TL_INFO_VENDOR:
      return InfoValue::String("NORQ").WriteTo(piType, pBuffer, piSize);
    case TL_INFO_MODEL:
      return InfoValue::String(NORQ_TL_ID).WriteTo(piType, pBuffer, piSize);
    case TL_INFO_VERSION:
      return InfoValue::String("1.0").WriteTo(piType, pBuffer, piSize);
    case TL_INFO_TLTYPE:
      return InfoValue::String("Mixed").WriteTo(piType, pBuffer, piSize);
    case TL_INFO_NAME:
      return InfoValue::String("NORQ_GenTL.cti").WriteTo(piType, pBuffer, piSize);
    case TL_INFO_PATHNAME:
      return InfoValue::String(ModulePath()).WriteTo(piType, pBuffer, piSize);
    case TL_INFO_DISPLAYNAME:
      return InfoValue::String("NORQ GenTL Producer (simulated)").WriteTo(piType, pBuffer, piSize);
    case TL_INFO_CHAR_ENCODING:
      return InfoValue::I32(0).WriteTo(piType, pBuffer, piSize);  // ASCII
    case TL_INFO_GENTL_VER_MAJOR:
      return InfoValue::U32(GENTL_VERSION_MAJOR).WriteTo(piType, pBuffer, piSize);
    case TL_INFO_GENTL_VER_MINOR:
      // The build's minor version is only the default passed to the options. TLOpen passes the
      // same constant on, so a change here has to be made there too.
      return InfoValue::U32(GlobalOptions().GentlMinor(kBuildGentlMinor)).WriteTo(piType, pBuffer, piSize);
    default:
      return GC_ERR_INVALID_PARAMETER;
  }
}

// Part information of a single-part buffer (one part when the option "buffer_parts" is 1): the
// buffer's own image information.
[[maybe_unused]] GC_ERROR SinglePartInfo(StreamModule& stream, BUFFER_HANDLE buffer, uint32_t index,
                                         BUFFER_PART_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer,
                                         size_t* piSize) {
  // The index is compared with the count of this particular buffer. With one part, index 0 passes
  // and index 1 gives GC_ERR_INVALID_INDEX; with a count of 0 no index passes.
  uint32_t parts = 0;
  Check(stream.NumParts(buffer, &parts));
  if (index >= parts) return GC_ERR_INVALID_INDEX;
  // Part commands whose answer equals that of the whole buffer. They are forwarded to BufferInfo,
  // which then handles data type, size and missing values just as it does for DSGetBufferInfo. A
  // further command of this sort needs only a row here; those with an answer of their own go into
  // the switch below.
  static const std::pair<BUFFER_PART_INFO_CMD, BUFFER_INFO_CMD> kSame[] = {
      {BUFFER_PART_INFO_BASE, BUFFER_INFO_BASE},
      {BUFFER_PART_INFO_DATA_SIZE, BUFFER_INFO_DATA_SIZE},
      {BUFFER_PART_INFO_DATA_FORMAT, BUFFER_INFO_PIXELFORMAT},
      {BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE, BUFFER_INFO_PIXELFORMAT_NAMESPACE},
      {BUFFER_PART_INFO_WIDTH, BUFFER_INFO_WIDTH},
      {BUFFER_PART_INFO_HEIGHT, BUFFER_INFO_HEIGHT},
      {BUFFER_PART_INFO_XOFFSET, BUFFER_INFO_XOFFSET},
      {BUFFER_PART_INFO_YOFFSET, BUFFER_INFO_YOFFSET},
      {BUFFER_PART_INFO_XPADDING, BUFFER_INFO_XPADDING},
      {BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT, BUFFER_INFO_DELIVERED_IMAGEHEIGHT},
  };
  for (const auto& [part, whole] : kSame) {
    if (part == cmd) return stream.BufferInfo(buffer, whole, piType, pBuffer, piSize);
  }
  switch (cmd) {
    case BUFFER_PART_INFO_DATA_TYPE: {
      // `size` goes in as the room available, so it must be set before the call. The data type is
      // of no interest here, hence the nullptr in its place.
      size_t payloadType = 0, size = sizeof payloadType;
      Check(stream.BufferInfo(buffer, BUFFER_INFO_PAYLOADTYPE, nullptr, &payloadType, &size));
      // Without an image payload there is no 2D image to announce. The command itself is valid, so
      // the answer is GC_ERR_NOT_AVAILABLE and not GC_ERR_INVALID_PARAMETER.
      if (payloadType != PAYLOAD_TYPE_IMAGE) return GC_ERR_NOT_AVAILABLE;
      return InfoValue::SizeT(1).WriteTo(piType, pBuffer, piSize);  // a 2D image
    }
    case BUFFER_PART_INFO_SOURCE_ID:
    case BUFFER_PART_INFO_REGION_ID:
    case BUFFER_PART_INFO_DATA_PURPOSE_ID:
      // With a single part there is nothing to tell apart, so source, region and purpose all
      // answer 0.
      return InfoValue::U64(0).WriteTo(piType, pBuffer, piSize);
    default:
      return GC_ERR_INVALID_PARAMETER;
  }
}

// T is deduced from both arguments, so they must agree exactly; that is why callers write 0u and
// 1u for a uint32_t target. The value is worked out before the null test, so a call such as
// GCGetNumPortURLs with a bad handle and a null pointer reports the handle.
template <typename T>
GC_ERROR Out(T* target, T value) {
  if (target == nullptr) return GC_ERR_INVALID_PARAMETER;
  *target = value;
  return GC_ERR_SUCCESS;
}

// Building a std::string from a null pointer is undefined, so null is refused first. Use it only
// inside a Guarded body, where the failure becomes a status code. An empty string passes and is
// left to the callee to judge.
std::string Text(const char* s) {
  if (s == nullptr) Fail(GC_ERR_INVALID_PARAMETER);
  return s;
}

}  // namespace

extern "C" {

// ----- Library ---------------------------------------------------------------------------------

GC_ERROR GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  // Some producers answer GCGetInfo before GCInitLib: the information needs no open module.
  if (GlobalOptions().infoBeforeInit.load() && !Library::Get().Initialised()) {
    // Guarded would answer GC_ERR_NOT_INITIALIZED here, so this path goes around it and does its
    // own call logging. Injected faults and the last-error bookkeeping of Guarded do not apply to
    // it.
    if (GlobalOptions().callLog.load(std::memory_order_relaxed)) Calls().Record(__func__);
    return TransportLayerInfo(iInfoCmd, piType, pBuffer, piSize);
  }
  return Guarded(__func__, [&](Library&) -> GC_ERROR { return TransportLayerInfo(iInfoCmd, piType, pBuffer, piSize); });
}

// Kept out of Guarded on purpose. Guarded records an error of its own when the library is not
// initialised, which would replace the very error the caller wants to read.
GC_ERROR GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
  return Library::LastError(piErrorCode, sErrText, piSize);
}

GC_ERROR GCInitLib(void) {
  Calls().Record(__func__);
  // Guarded cannot be used because its Enter refuses calls until this one has succeeded. An
  // injected fault answers without running Init, so the library stays as it was.
  return WithFaults(__func__, [] { return Library::Get().Init(); });
}

GC_ERROR GCCloseLib(void) {
  Calls().Record(__func__);
  // The name ends in "CloseLib", so Close runs even when a fault is injected and only the answer
  // changes. It does not go through Enter and Leave, as it ends the state that Enter tests.
  return WithFaults(__func__, [] { return Library::Get().Close(); });
}

// ----- Ports -----------------------------------------------------------------------------------

GC_ERROR GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize) {
  // The log text is made before the body runs, so it shows the requested size, not the size
  // transferred: 4 bytes at address 4096 give "0x1000 4". A null piSize is logged as 0 and is left
  // to the port to judge.
  return Guarded(
      __func__,
      [&](Library& l) -> GC_ERROR {
        std::shared_ptr<Object> keep;
        return PortOf(l, hPort, &keep).Read(iAddress, pBuffer, piSize);
      },
      [&] { return Hex(iAddress) + " " + std::to_string(piSize != nullptr ? *piSize : 0); });
}

GC_ERROR GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize) {
  return Guarded(
      __func__,
      [&](Library& l) -> GC_ERROR {
        std::shared_ptr<Object> keep;
        return PortOf(l, hPort, &keep).Write(iAddress, pBuffer, piSize);
      },
      [&] { return Hex(iAddress) + " " + std::to_string(piSize != nullptr ? *piSize : 0); });
}

GC_ERROR GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    std::shared_ptr<Object> keep;
    Port& port = PortOf(l, hPort, &keep);
    // A port without a URL answers GC_ERR_NOT_IMPLEMENTED here, while GCGetNumPortURLs reports 0
    // for it. Both test Url(), so they agree on whether there is one.
    if (port.Url().empty()) return GC_ERR_NOT_IMPLEMENTED;
    return AnswerText(port.PublishedUrl(), sURL, piSize);
  });
}

GC_ERROR GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                       size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    std::shared_ptr<Object> keep;
    return PortOf(l, hPort, &keep).Info(iInfoCmd, piType, pBuffer, piSize);
  });
}

GC_ERROR GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    std::shared_ptr<Object> keep;
    return Out(piNumURLs, PortOf(l, hPort, &keep).Url().empty() ? 0u : 1u);
  });
}

GC_ERROR GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                          void* pBuffer, size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    std::shared_ptr<Object> keep;
    return PortOf(l, hPort, &keep).UrlInfo(iURLIndex, iInfoCmd, piType, pBuffer, piSize);
  });
}

// Shared by the two stacked port calls. The exported name is passed in because __func__ here would
// be "StackedAccess", and the call log, the fault rules and the counts go by the entry point's
// name.
static GC_ERROR StackedAccess(const char* name, PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                              size_t* piNumEntries, bool write) {
  return Guarded(name, [&](Library& l) -> GC_ERROR {
    if (pEntries == nullptr || piNumEntries == nullptr) return GC_ERR_INVALID_PARAMETER;
    std::shared_ptr<Object> keep;
    Port& port = PortOf(l, hPort, &keep);
    // Copied before the loop because *piNumEntries also carries the result: on a failure it is
    // overwritten with the number of entries completed.
    const size_t total = *piNumEntries;
    for (size_t i = 0; i < total; ++i) {
      // A copy takes the transferred size, so an entry's Size changes only once that entry has
      // succeeded.
      size_t size = pEntries[i].Size;
      const GC_ERROR rc = write ? port.Write(pEntries[i].Address, pEntries[i].pBuffer, &size)
                                : port.Read(pEntries[i].Address, pEntries[i].pBuffer, &size);
      // Entries run in order and the first failure ends the call. If the third of five fails, `i`
      // is 2 and the caller reads 2 completed entries. Writes already made are not undone, and the
      // entries after the failed one are not tried.
      if (rc != GC_ERR_SUCCESS) {
        *piNumEntries = i;
        return rc;
      }
      pEntries[i].Size = size;
    }
    return GC_ERR_SUCCESS;
  });
}

GC_ERROR GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
  return StackedAccess(__func__, hPort, pEntries, piNumEntries, false);
}

GC_ERROR GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
  return StackedAccess(__func__, hPort, pEntries, piNumEntries, true);
}

// ----- Events ----------------------------------------------------------------------------------

GC_ERROR GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
  return Guarded(
      __func__, [&](Library& l) -> GC_ERROR { return RegisterEvent(EventSourceOf(l, hEventSrc), iEventID, phEvent); },
      [&] { return std::to_string(iEventID); });
}

GC_ERROR GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
  return Guarded(
      __func__, [&](Library& l) -> GC_ERROR { return UnregisterEvent(EventSourceOf(l, hEventSrc), iEventID); },
      [&] { return std::to_string(iEventID); });
}

GC_ERROR EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // The shared_ptr is held in a local for the whole wait, so the event object outlives a
    // GCUnregisterEvent from another thread. Wait may block for up to iTimeout, and during that
    // time the call still counts as inside the library.
    const auto event = Get<EventObject>(l, hEvent);
    return event->Queue().Wait(pBuffer, piSize, iTimeout);
  });
}

GC_ERROR EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                          INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    const auto event = Get<EventObject>(l, hEvent);
    // Everything below works on the caller's copy of the event data, as filled in by EventGetData.
    // The queue is asked only for its type, so the call takes no item and can be repeated.
    if (pInBuffer == nullptr || iInSize == 0) return GC_ERR_INVALID_PARAMETER;
    if (event->Queue().Type() == EVENT_NEW_BUFFER) {
      if (iInSize < sizeof(EVENT_NEW_BUFFER_DATA)) return GC_ERR_INVALID_PARAMETER;
      EVENT_NEW_BUFFER_DATA data;
      // Copied into a local because the caller's buffer is plain bytes and need not be aligned for
      // the structure. A buffer larger than the structure is accepted and the rest is ignored.
      std::memcpy(&data, pInBuffer, sizeof data);
      switch (iInfoCmd) {
        case EVENT_DATA_ID:
          return InfoValue::Ptr(data.BufferHandle).WriteTo(piType, pOutBuffer, piOutSize);
        case EVENT_DATA_VALUE:
          return InfoValue::Ptr(data.pUserPointer).WriteTo(piType, pOutBuffer, piOutSize);
        case EVENT_DATA_NUMID:
          return GC_ERR_NOT_AVAILABLE;  // defined, but new-buffer events have none
        default:
          return GC_ERR_INVALID_PARAMETER;  // unknown command, as in every other info call
      }
    }
    // Unknown commands are refused first, so that GC_ERR_NOT_AVAILABLE at the end can only mean a
    // known command without an answer for this kind of event.
    if (iInfoCmd != EVENT_DATA_ID && iInfoCmd != EVENT_DATA_VALUE && iInfoCmd != EVENT_DATA_NUMID)
      return GC_ERR_INVALID_PARAMETER;
    // Other event kinds: the value is the message itself, in the caller's buffer.
    if (iInfoCmd == EVENT_DATA_VALUE) return InfoValue::Ptr(pInBuffer).WriteTo(piType, pOutBuffer, piOutSize);
    // Where the ID sits in the message depends on the device's transport, so the source device is
    // needed to read it. The cast gives null if the source is not a device module; that and a
    // message that cannot be read both give GC_ERR_INVALID_PARAMETER.
    if (iInfoCmd == EVENT_DATA_NUMID && event->Queue().Type() == EVENT_REMOTE_DEVICE) {
      auto device = std::dynamic_pointer_cast<DeviceModule>(event->Source());
      uint64_t id = 0;
      if (!device || !RemoteDeviceEventId(device->Node().transport, pInBuffer, iInSize, &id))
        return GC_ERR_INVALID_PARAMETER;
      return InfoValue::U64(id).WriteTo(piType, pOutBuffer, piOutSize);
    }
    // Reached by EVENT_DATA_ID on events other than new-buffer ones, and by EVENT_DATA_NUMID on
    // those that are not remote device events either.
    return GC_ERR_NOT_AVAILABLE;
  });
}

GC_ERROR EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                      size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    const auto event = Get<EventObject>(l, hEvent);
    EventQueue& q = event->Queue();
    switch (iInfoCmd) {
      case EVENT_EVENT_TYPE:
        return InfoValue::I32(q.Type()).WriteTo(piType, pBuffer, piSize);
      case EVENT_NUM_IN_QUEUE:
        return InfoValue::SizeT(q.NumInQueue()).WriteTo(piType, pBuffer, piSize);
      case EVENT_NUM_FIRED:
        return InfoValue::U64(q.NumFired()).WriteTo(piType, pBuffer, piSize);
      case EVENT_SIZE_MAX:
        return InfoValue::SizeT(q.SizeMax()).WriteTo(piType, pBuffer, piSize);
      case EVENT_INFO_DATA_SIZE_MAX:
        // The answers of EventGetDataInfo are a pointer or a 64-bit number, so 8 bytes hold the
        // largest. An answer of another type there would have to be reflected here.
        return InfoValue::SizeT(sizeof(uint64_t)).WriteTo(piType, pBuffer, piSize);
      default:
        return GC_ERR_INVALID_PARAMETER;
    }
  });
}

GC_ERROR EventFlush(EVENT_HANDLE hEvent) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    const auto event = Get<EventObject>(l, hEvent);
    if (event->Queue().Type() == EVENT_NEW_BUFFER) {
      // New-buffer events are the output queue of the stream: discard them there.
      auto stream = std::dynamic_pointer_cast<StreamModule>(event->Source());
      if (stream) return stream->Flush(ACQ_QUEUE_OUTPUT_DISCARD);
    }
    // Reached for the other event kinds, and for a new-buffer event whose source is not a stream.
    // Besides the items this also drops an abort kept from an earlier EventKill.
    event->Queue().Flush();
    return GC_ERR_SUCCESS;
  });
}

GC_ERROR EventKill(EVENT_HANDLE hEvent) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // The option is read at each kill, so a test can switch latching while the event stays
    // registered.
    Get<EventObject>(l, hEvent)->Queue().Kill(GlobalOptions().killLatch.load());
    return GC_ERR_SUCCESS;
  });
}

// ----- System ----------------------------------------------------------------------------------

GC_ERROR TLOpen(TL_HANDLE* phSystem) {
  // The system module's description reads the version where the information query does.
  return Guarded(__func__, [&](Library& l) -> GC_ERROR { return l.OpenSystem(phSystem, kBuildGentlMinor); });
}

GC_ERROR TLClose(TL_HANDLE hSystem) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR { return l.CloseSystem(hSystem); });
}

GC_ERROR TLGetInfo(TL_HANDLE hSystem, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // The result is not used: the look-up is there to refuse a bad handle, since the answers do
    // not depend on which system handle asks.
    Get<SystemModule>(l, hSystem);
    return TransportLayerInfo(iInfoCmd, piType, pBuffer, piSize);
  });
}

GC_ERROR TLGetNumInterfaces(TL_HANDLE hSystem, uint32_t* piNumIfaces) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    return Out(piNumIfaces, Get<SystemModule>(l, hSystem)->NumInterfaces());
  });
}

GC_ERROR TLGetInterfaceID(TL_HANDLE hSystem, uint32_t iIndex, char* sID, size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    std::string id;
    Check(Get<SystemModule>(l, hSystem)->InterfaceId(iIndex, &id));
    return AnswerText(id, sID, piSize);
  });
}

GC_ERROR TLGetInterfaceInfo(TL_HANDLE hSystem, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                            void* pBuffer, size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    return Get<SystemModule>(l, hSystem)->InterfaceInfo(Text(sIfaceID), iInfoCmd, piType, pBuffer, piSize);
  });
}

GC_ERROR TLOpenInterface(TL_HANDLE hSystem, const char* sIfaceID, IF_HANDLE* phIface) {
  // The log text is built before Text has had a chance to refuse a null ID, and std::string must
  // not be given null, so the formatter substitutes an empty string.
  return Guarded(
      __func__,
      [&](Library& l) -> GC_ERROR {
        // Tested before opening: otherwise the interface would be opened and there would be
        // nowhere to return its handle, so the caller could not close it. IFOpenDevice and
        // DevOpenDataStream test their handle pointers first for the same reason.
        if (phIface == nullptr) return GC_ERR_INVALID_PARAMETER;
        return Get<SystemModule>(l, hSystem)->OpenInterface(Text(sIfaceID), phIface);
      },
      [&] { return std::string(sIfaceID != nullptr ? sIfaceID : ""); });
}

GC_ERROR TLUpdateInterfaceList(TL_HANDLE hSystem, bool8_t* pbChanged, uint64_t iTimeout) {
  return Guarded(__func__,
                 [&](Library& l) -> GC_ERROR { return Get<SystemModule>(l, hSystem)->UpdateInterfaceList(pbChanged); });
}

// ----- Interfaces ------------------------------------------------------------------------------

GC_ERROR IFClose(IF_HANDLE hIface) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // The temporary shared_ptr lives until the end of the statement, so the module stays alive
    // until Shutdown has returned even if its other owners let go of it meanwhile. DevClose and
    // DSClose rely on the same.
    Get<InterfaceModule>(l, hIface)->Shutdown();
    return GC_ERR_SUCCESS;
  });
}

GC_ERROR IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                   size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    return Get<InterfaceModule>(l, hIface)->Info(iInfoCmd, piType, pBuffer, piSize);
  });
}

GC_ERROR IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    return Out(piNumDevices, Get<InterfaceModule>(l, hIface)->NumDevices());
  });
}

GC_ERROR IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    std::string id;
    Check(Get<InterfaceModule>(l, hIface)->DeviceId(iIndex, &id));
    return AnswerText(id, sIDeviceID, piSize);
  });
}

GC_ERROR IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout) {
  return Guarded(__func__,
                 [&](Library& l) -> GC_ERROR { return Get<InterfaceModule>(l, hIface)->UpdateDeviceList(pbChanged); });
}

GC_ERROR IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                         void* pBuffer, size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // Works on the device's node, so the device need not be opened to be asked. An ID that the
    // interface does not know gives a null node and GC_ERR_INVALID_ID.
    auto node = Get<InterfaceModule>(l, hIface)->FindDevice(Text(sDeviceID));
    if (!node) return GC_ERR_INVALID_ID;
    return DeviceInfo(*node, iInfoCmd, piType, pBuffer, piSize);
  });
}

GC_ERROR IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice) {
  return Guarded(
      __func__,
      [&](Library& l) -> GC_ERROR {
        if (phDevice == nullptr) return GC_ERR_INVALID_PARAMETER;
        return Get<InterfaceModule>(l, hIface)->OpenDevice(Text(sDeviceID), iOpenFlags, phDevice);
      },
      [&] { return std::string(sDeviceID != nullptr ? sDeviceID : "") + " " + std::to_string(iOpenFlags); });
}

GC_ERROR IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
  return Guarded(
      __func__, [&](Library& l) -> GC_ERROR { return Out(phSystem, Get<InterfaceModule>(l, hIface)->SystemHandle()); });
}

GC_ERROR IFSendActionCommand(IF_HANDLE hIface, uint32_t iDeviceKey, uint32_t iGroupKey, uint32_t iGroupMask,
                             uint64_t iActionTime, uint32_t* piResultCount, ActionCommandResult* pResults) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // The look-up serves only to refuse a bad handle. The count is optional for the caller; when
    // given it is set to 0, which tells the caller that pResults, left untouched, holds no
    // entries.
    Get<InterfaceModule>(l, hIface);
    // The virtual cameras do not take part in action commands: no device answers.
    if (piResultCount != nullptr) *piResultCount = 0;
    return GC_ERR_SUCCESS;
  });
}

// ----- Devices ---------------------------------------------------------------------------------

GC_ERROR DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
  return Guarded(__func__,
                 [&](Library& l) -> GC_ERROR { return Out(phRemoteDevice, DeviceOf(l, hDevice)->RemotePortHandle()); });
}

GC_ERROR DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
  return Guarded(__func__,
                 [&](Library& l) -> GC_ERROR { return Out(piNumDataStreams, DeviceOf(l, hDevice)->NumStreams()); });
}

GC_ERROR DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // StreamId is static and makes an ID from the index alone, without knowing how many streams
    // this device has, so the range must be checked here. With one stream, index 0 passes and
    // index 1 is refused.
    if (iIndex >= DeviceOf(l, hDevice)->NumStreams()) return GC_ERR_INVALID_INDEX;
    return AnswerText(DeviceModule::StreamId(iIndex), sDataStreamID, piSize);
  });
}

GC_ERROR DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    if (phDataStream == nullptr) return GC_ERR_INVALID_PARAMETER;
    return DeviceOf(l, hDevice)->OpenStream(Text(sDataStreamID), phDataStream);
  });
}

GC_ERROR DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                    size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // A device's remote port handle answers as the device (see "port_device_info"), so that a
    // consumer holding only the port can name the device, e.g. in the text of a failed access.
    const std::shared_ptr<Object> object = l.Handles().Find(hDevice);
    // Done before the branch for remote ports, because that branch returns without going through
    // DeviceOf and its check. An unknown handle is let through to DeviceOf at the end, which
    // refuses it.
    if (object) RefuseGoneDevice(*object);
    if (object && object->GetKind() == RemotePort::kKind && GlobalOptions().portDeviceInfo.load())
      return DeviceInfo(static_cast<RemotePort&>(*object).Node(), iInfoCmd, piType, pBuffer, piSize);
    return DeviceInfo(DeviceOf(l, hDevice)->Node(), iInfoCmd, piType, pBuffer, piSize);
  });
}

GC_ERROR DevClose(DEV_HANDLE hDevice) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // Uses Get and not DeviceOf, since a consumer must be able to release a device after it was
    // unplugged, even when the options have its handle refused in other calls.
    Get<DeviceModule>(l, hDevice)->Shutdown();
    return GC_ERR_SUCCESS;
  });
}

GC_ERROR DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
  return Guarded(__func__,
                 [&](Library& l) -> GC_ERROR { return Out(phIface, DeviceOf(l, hDevice)->InterfaceHandle()); });
}

// ----- Data streams ----------------------------------------------------------------------------

GC_ERROR DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    return Get<StreamModule>(l, hDataStream)->Announce(pBuffer, iSize, pPrivate, false, phBuffer);
  });
}

GC_ERROR DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // No memory is passed and the flag is true, so the stream provides the memory.
    // DSAnnounceBuffer goes through the same method with the caller's memory and false.
    return Get<StreamModule>(l, hDataStream)->Announce(nullptr, iSize, pPrivate, true, phBuffer);
  });
}

GC_ERROR DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
  return Guarded(
      __func__, [&](Library& l) -> GC_ERROR { return Get<StreamModule>(l, hDataStream)->Flush(iOperation); },
      [&] { return std::to_string(iOperation); });
}

GC_ERROR DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
  // The number of buffers goes into the call log; an unlimited acquisition (GENTL_INFINITE) shows
  // up there as 18446744073709551615.
  return Guarded(
      __func__, [&](Library& l) -> GC_ERROR { return Get<StreamModule>(l, hDataStream)->Start(iNumToAcquire); },
      [&] { return std::to_string(iNumToAcquire); });
}

GC_ERROR DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR { return Get<StreamModule>(l, hDataStream)->Stop(); });
}

GC_ERROR DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                   size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    return Get<StreamModule>(l, hDataStream)->Info(iInfoCmd, piType, pBuffer, piSize);
  });
}

GC_ERROR DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
  return Guarded(__func__,
                 [&](Library& l) -> GC_ERROR { return Get<StreamModule>(l, hDataStream)->BufferId(iIndex, phBuffer); });
}

GC_ERROR DSClose(DS_HANDLE hDataStream) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    Get<StreamModule>(l, hDataStream)->Shutdown();
    return GC_ERR_SUCCESS;
  });
}

GC_ERROR DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    return Get<StreamModule>(l, hDataStream)->Revoke(hBuffer, pBuffer, pPrivate);
  });
}

GC_ERROR DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
  return Guarded(__func__,
                 [&](Library& l) -> GC_ERROR { return Get<StreamModule>(l, hDataStream)->QueueBuffer(hBuffer); });
}

GC_ERROR DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                         void* pBuffer, size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    return Get<StreamModule>(l, hDataStream)->BufferInfo(hBuffer, iInfoCmd, piType, pBuffer, piSize);
  });
}

GC_ERROR DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData,
                              size_t* piNumChunks) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    return Get<StreamModule>(l, hDataStream)->ChunkData(hBuffer, pChunkData, piNumChunks);
  });
}

GC_ERROR DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    return Out(phDevice, Get<StreamModule>(l, hDataStream)->Device().Handle());
  });
}

GC_ERROR DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    return Get<StreamModule>(l, hDataStream)->NumParts(hBuffer, piNumParts);
  });
}

#if !defined(NORQ_SIM_WITHOUT_BUFFER_PART_INFO)
GC_ERROR DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                             BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // SinglePartInfo takes a plain reference. The shared_ptr it comes from is a temporary that
    // lives until the end of this statement, so the stream is valid for the whole call.
    return SinglePartInfo(*Get<StreamModule>(l, hDataStream), hBuffer, iPartIndex, iInfoCmd, piType, pBuffer, piSize);
  });
}
#endif

#if defined(NORQ_SIM_GENTL_1_6)
// ----- GenTL 1.6 additions (the 1.6 build only) -------------------------------------------------

GC_ERROR DSGetBufferInfoStacked(DS_HANDLE hDataStream, DS_BUFFER_INFO_STACKED* pInfoStacked, size_t iNumInfos) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // A null array is accepted when the count is 0; the loop is then skipped and the call
    // succeeds.
    if (pInfoStacked == nullptr && iNumInfos != 0) return GC_ERR_INVALID_PARAMETER;
    const auto stream = Get<StreamModule>(l, hDataStream);
    GC_ERROR first = GC_ERR_SUCCESS;
    for (size_t i = 0; i < iNumInfos; ++i) {
      DS_BUFFER_INFO_STACKED& e = pInfoStacked[i];
      // Caught for each entry, because a GcError that reached Guarded would end the call and leave
      // the remaining entries without a result. Other exceptions, such as a lack of memory, still
      // end the whole call.
      try {
        e.iResult = stream->BufferInfo(e.hBuffer, e.iInfoCmd, &e.iType, e.pBuffer, &e.iSize);
      } catch (const GcError& error) {
        e.iResult = error.code;
      }
      // Unlike the stacked port calls this one goes on after a failure, and the call returns the
      // first error in array order. Results of success, GC_ERR_NO_DATA and GC_ERR_INVALID_INDEX
      // make it return GC_ERR_NO_DATA; the rest is found in each iResult.
      if (first == GC_ERR_SUCCESS) first = e.iResult;
    }
    return first;
  });
}

GC_ERROR DSGetBufferPartInfoStacked(DS_HANDLE hDataStream, DS_BUFFER_PART_INFO_STACKED* pInfoStacked,
                                    size_t iNumInfos) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    if (pInfoStacked == nullptr && iNumInfos != 0) return GC_ERR_INVALID_PARAMETER;
    const auto stream = Get<StreamModule>(l, hDataStream);
    GC_ERROR first = GC_ERR_SUCCESS;
    for (size_t i = 0; i < iNumInfos; ++i) {
      DS_BUFFER_PART_INFO_STACKED& e = pInfoStacked[i];
      try {
        // Buffer and part index are checked anew for each entry, so one call may mix different
        // buffers. Errors are handled as in DSGetBufferInfoStacked: kept per entry, with the first
        // one returned.
        e.iResult = SinglePartInfo(*stream, e.hBuffer, e.iPartIndex, e.iInfoCmd, &e.iType, e.pBuffer, &e.iSize);
      } catch (const GcError& error) {
        e.iResult = error.code;
      }
      if (first == GC_ERR_SUCCESS) first = e.iResult;
    }
    return first;
  });
}

// One flow per stream, carrying the whole payload; every buffer is one segment.
GC_ERROR DSGetNumFlows(DS_HANDLE hDataStream, uint32_t* piNumFlows) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    Get<StreamModule>(l, hDataStream);
    return Out(piNumFlows, 1u);
  });
}

GC_ERROR DSGetFlowInfo(DS_HANDLE hDataStream, uint32_t iFlowIndex, FLOW_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    const auto stream = Get<StreamModule>(l, hDataStream);
    // Index 0 is the only flow that DSGetNumFlows reports. As it carries the whole payload, its
    // size is the stream's payload size.
    if (iFlowIndex != 0) return GC_ERR_INVALID_INDEX;
    if (iInfoCmd != FLOW_INFO_SIZE) return GC_ERR_INVALID_PARAMETER;
    return stream->Info(STREAM_INFO_PAYLOAD_SIZE, piType, pBuffer, piSize);
  });
}

GC_ERROR DSGetNumBufferSegments(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumSegments) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    size_t size = 0, length = sizeof size;
    // The size itself is not used. Asking for it makes the stream check the buffer handle, so that
    // an unknown buffer is not reported as having one segment.
    Check(Get<StreamModule>(l, hDataStream)->BufferInfo(hBuffer, BUFFER_INFO_SIZE, nullptr, &size, &length));
    return Out(piNumSegments, 1u);
  });
}

GC_ERROR DSGetBufferSegmentInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iSegmentIndex,
                                SEGMENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    const auto stream = Get<StreamModule>(l, hDataStream);
    size_t size = 0, length = sizeof size;
    // The buffer is checked before the segment index, so a bad buffer handle is reported ahead of
    // a bad index. The one segment covers the buffer, hence its base and size are the buffer's
    // own.
    Check(stream->BufferInfo(hBuffer, BUFFER_INFO_SIZE, nullptr, &size, &length));
    if (iSegmentIndex != 0) return GC_ERR_INVALID_INDEX;
    switch (iInfoCmd) {
      case SEGMENT_INFO_BASE:
        return stream->BufferInfo(hBuffer, BUFFER_INFO_BASE, piType, pBuffer, piSize);
      case SEGMENT_INFO_SIZE:
        return stream->BufferInfo(hBuffer, BUFFER_INFO_SIZE, piType, pBuffer, piSize);
      default:
        return GC_ERR_INVALID_PARAMETER;
    }
  });
}

// A composite buffer of one segment is an ordinary buffer; more segments are not supported.
GC_ERROR DSAnnounceCompositeBuffer(DS_HANDLE hDataStream, size_t iNumSegments, void** ppSegments, size_t* piSizes,
                                   void* pPrivate, BUFFER_HANDLE* phBuffer) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    const auto stream = Get<StreamModule>(l, hDataStream);
    if (ppSegments == nullptr || piSizes == nullptr || iNumSegments == 0) return GC_ERR_INVALID_PARAMETER;
    // The count is settled before element 0 of the two arrays is read. 0 segments is a caller's
    // mistake, 2 or more is a valid request that this module does not offer, and the two get
    // different codes.
    if (iNumSegments != 1) return GC_ERR_NOT_IMPLEMENTED;
    return stream->Announce(ppSegments[0], piSizes[0], pPrivate, false, phBuffer);
  });
}
#endif

// ----- Logging callbacks -----------------------------------------------------------------------

GC_ERROR GCRegisterLoggingCallback(ProducerLogCallbackFn callback) {
  return Guarded(__func__, [&](Library&) -> GC_ERROR { return Logs().Register(callback); });
}

GC_ERROR GCUnregisterAllLoggingCallback(void) {
  return Guarded(__func__, [&](Library&) -> GC_ERROR { return Logs().UnregisterAll(); });
}

GC_ERROR GCUnregisterLoggingCallback(ProducerLogCallbackFn callback) {
  return Guarded(__func__, [&](Library&) -> GC_ERROR { return Logs().Unregister(callback); });
}

GC_ERROR GCSetLoggingCallbackPriorityLevel(int32_t level) {
  return Guarded(
      __func__, [&](Library&) -> GC_ERROR { return Logs().SetLevel(level); }, [&] { return std::to_string(level); });
}

GC_ERROR GCGetLoggingCallbackPriorityLevel(int32_t* level) {
  return Guarded(__func__, [&](Library&) -> GC_ERROR { return Logs().GetLevel(level); });
}

// ----- Test controls ---------------------------------------------------------------------------

int32_t NORQSim_SetOption(const char* key, const char* value) {
  // Does not go through Guarded, so options can be set before GCInitLib, which is when
  // "infoBeforeInit" matters. A key or value that Set does not accept gives
  // GC_ERR_INVALID_PARAMETER.
  if (key == nullptr || value == nullptr) return GC_ERR_INVALID_PARAMETER;
  return GlobalOptions().Set(key, value) ? GC_ERR_SUCCESS : GC_ERR_INVALID_PARAMETER;
}

int32_t NORQSim_ExecuteCommand(const char* deviceId, const char* command) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    auto node = l.Devices().FindDevice(Text(deviceId));
    if (!node) return GC_ERR_INVALID_ID;
    // A command needs an open device module, not just a known device: an unknown ID gives
    // GC_ERR_INVALID_ID, a known device that nobody has opened gives GC_ERR_NOT_AVAILABLE.
    auto device = node->OpenModule();
    if (!device) return GC_ERR_NOT_AVAILABLE;
    return device->OnCameraCommand(Text(command), true);
  });
}

int32_t NORQSim_SetInteger(const char* deviceId, const char* feature, int64_t value) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    auto node = l.Devices().FindDevice(Text(deviceId));
    if (!node) return GC_ERR_INVALID_ID;
    // Goes straight to the registers of the device's node, so it works whether or not a consumer
    // has the device open, unlike NORQSim_ExecuteCommand.
    node->registers->SetInteger(Text(feature), value);
    return GC_ERR_SUCCESS;
  });
}

int32_t NORQSim_GetInteger(const char* deviceId, const char* feature, int64_t* value) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    auto node = l.Devices().FindDevice(Text(deviceId));
    if (!node) return GC_ERR_INVALID_ID;
    return Out(value, node->registers->GetInteger(Text(feature)));
  });
}

int32_t NORQSim_Reset(void) {
  // Covers the options, the fault rules and the call log, and uses no Library method, so it also
  // works before GCInitLib and after GCCloseLib.
  GlobalOptions().Reset();
  Faults().Clear();
  Calls().Clear();
  return GC_ERR_SUCCESS;
}

int32_t NORQSim_InjectFault(const char* entryPoint, int32_t code, uint64_t after, uint64_t count) {
  // GenTL error codes are negative, so a positive code is refused as a mistake. The entry point is
  // named as the exported function, for example "DSQueueBuffer", because that is the name handed
  // to WithFaults.
  if (entryPoint == nullptr || *entryPoint == '\0' || code > 0) return GC_ERR_INVALID_PARAMETER;
  FaultRule rule;
  rule.entryPoint = entryPoint;
  rule.code = code;
  rule.after = after;
  rule.count = count;
  Faults().Add(std::move(rule));
  return GC_ERR_SUCCESS;
}

int32_t NORQSim_ClearFaults(void) {
  // Bypasses Guarded and with it WithFaults, so a fault rule cannot stand in the way of removing
  // the rules.
  Faults().Clear();
  return GC_ERR_SUCCESS;
}

int32_t NORQSim_GetCallLog(char* buffer, size_t* size) {
  if (size == nullptr) return GC_ERR_INVALID_PARAMETER;
  // Reading the log does not go through Guarded and so adds no entry of its own. Only `size` is
  // required here; a null buffer is passed on to AnswerText.
  return AnswerText(Calls().Text(), buffer, size);
}

int32_t NORQSim_GetCallCount(const char* entryPoint, uint64_t* count) {
  if (entryPoint == nullptr || count == nullptr) return GC_ERR_INVALID_PARAMETER;
  *count = Calls().Count(entryPoint);
  return GC_ERR_SUCCESS;
}

int32_t NORQSim_CallsAtOnce(const char* entryPoint, uint64_t* count) {
  // The figures come from the Enter and Leave pairs in Guarded, which are made only while the call
  // log is on. GCInitLib and GCCloseLib do not go through Guarded and are not counted.
  if (entryPoint == nullptr || count == nullptr) return GC_ERR_INVALID_PARAMETER;
  *count = Calls().MostAtOnce(entryPoint);
  return GC_ERR_SUCCESS;
}

int32_t NORQSim_ClearCallLog(void) {
  Calls().Clear();
  return GC_ERR_SUCCESS;
}

int32_t NORQSim_ClosedCallCount(uint64_t* count) {
  if (count == nullptr) return GC_ERR_INVALID_PARAMETER;
  *count = ClosedHandleUses().Count();
  return GC_ERR_SUCCESS;
}

int32_t NORQSim_EmitLog(int32_t priority, const char* category, const char* message) {
  // Being inside Guarded puts the record in the log scope of this call, so it follows the same
  // delivery path as the records of a real entry point.
  return Guarded(__func__, [&](Library&) -> GC_ERROR { return Logs().Post(priority, Text(category), Text(message)); });
}

int32_t NORQSim_FireDeviceEvent(const char* deviceId, uint64_t eventId, const void* payload, size_t payloadSize) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    // A null payload is accepted only together with size 0, which makes an event without data.
    if (payload == nullptr && payloadSize != 0) return GC_ERR_INVALID_PARAMETER;
    if (eventId > 0xFFFF) return GC_ERR_INVALID_PARAMETER;  // 16 bits in the message header
    auto node = l.Devices().FindDevice(Text(deviceId));
    if (!node) return GC_ERR_INVALID_ID;
    auto device = node->OpenModule();
    if (!device) return GC_ERR_NOT_AVAILABLE;
    // An event that FireEvent does not take is reported with the same code as a device without an
    // open module.
    return device->FireEvent(eventId, payload, payloadSize) ? GC_ERR_SUCCESS : GC_ERR_NOT_AVAILABLE;
  });
}

int32_t NORQSim_FireInterfaceEvent(const char* interfaceId, int32_t cxpEventId) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    if (!CxpInterfaceEvents()) return GC_ERR_NOT_IMPLEMENTED;
    return l.FireInterfaceEvent(Text(interfaceId), cxpEventId);
  });
}

int32_t NORQSim_AddInterface(const char* interfaceId, const char* transport) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    const std::string t = Text(transport);
    // The comparison is exact, so "gev" is refused. The choice below treats whatever is not "GEV"
    // as U3V and relies on this test; a further transport has to be added in both places.
    if (t != "GEV" && t != "U3V") return GC_ERR_INVALID_PARAMETER;
    return l.AddInterface(Text(interfaceId), t == "GEV" ? camera::Transport::GEV : camera::Transport::U3V);
  });
}

int32_t NORQSim_RemoveInterface(const char* interfaceId) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR { return l.RemoveInterface(Text(interfaceId)); });
}

int32_t NORQSim_AddDevice(const char* interfaceId, const char* settings) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR {
    camera::CameraSettings camera;
    std::string error;
    // AddDevice is reached only with settings that were parsed successfully, so a faulty text adds
    // no device.
    if (!ParseCameraSettings(Text(settings), &camera, &error)) {
      Library::SetLastError(GC_ERR_INVALID_PARAMETER, error);
      return GC_ERR_INVALID_PARAMETER;
    }
    return l.AddDevice(Text(interfaceId), camera);
  });
}

int32_t NORQSim_UnplugDevice(const char* deviceId) {
  // The device is named by its ID and not by a handle, so a test can pull it while a consumer
  // still has it open.
  return Guarded(__func__, [&](Library& l) -> GC_ERROR { return l.UnplugDevice(Text(deviceId)); });
}

int32_t NORQSim_ReplugDevice(const char* deviceId) {
  return Guarded(__func__, [&](Library& l) -> GC_ERROR { return l.ReplugDevice(Text(deviceId)); });
}

}  // extern "C"
