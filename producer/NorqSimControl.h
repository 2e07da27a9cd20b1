/*
 * Test-control functions of the simulated producer NORQ_GenTL.cti, exported beside the GenTL
 * entry points. Tests reach them with dlsym on the same module instance the library loads.
 * Every function returns a GenTL status (0 = success).
 */
#ifndef NORQ_SIM_CONTROL_H
#define NORQ_SIM_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define NORQ_SIM_API __attribute__((visibility("default")))
#else
#define NORQ_SIM_API
#endif

/* Sets a run-time option (also allowed before GCInitLib); the keys are those of the configuration
 * file's option section (producer/README.md). Unknown keys or bad values: -1009. */
NORQ_SIM_API int32_t NORQSim_SetOption(const char* key, const char* value);

/* Options back to their defaults; no injected faults; an empty call log. */
NORQ_SIM_API int32_t NORQSim_Reset(void);

/* Calls of the entry point `entryPoint` (e.g. "DSStartAcquisition") after the first `after` ones
 * answer `code` (a GenTL error), `count` times (0: every later call). Closing calls still close.
 * Also allowed before GCInitLib (for GCInitLib itself). */
NORQ_SIM_API int32_t NORQSim_InjectFault(const char* entryPoint, int32_t code, uint64_t after, uint64_t count);
NORQ_SIM_API int32_t NORQSim_ClearFaults(void);

/* The call log (recorded while the option "call_log" is 1): one line per entry-point call, in
 * call order, "<name>[ <key arguments>]"; camera commands and changed camera values appear as
 * "Camera <command>" and "Camera <feature>=<value>". Size protocol as GCGetPortURL. */
NORQ_SIM_API int32_t NORQSim_GetCallLog(char* buffer, size_t* size);
NORQ_SIM_API int32_t NORQSim_GetCallCount(const char* entryPoint, uint64_t* count);
NORQ_SIM_API int32_t NORQSim_ClearCallLog(void);

/* The most calls of `entryPoint` in flight at once (entered and not yet returned, on any threads),
 * counted while the option "call_log" is 1, since the call log was last cleared. */
NORQ_SIM_API int32_t NORQSim_CallsAtOnce(const char* entryPoint, uint64_t* count);

/* Calls made on handles the module has closed, counted since the module was loaded (NORQSim_Reset
 * leaves the count): a handle the consumer closed, or one the module closed with its parent (a
 * device's streams, buffers, events and remote port with the device, everything of an interface
 * or system with it), of any kind. Counted whatever the call log option; calls after GCCloseLib
 * answer GC_ERR_NOT_INITIALIZED and are not counted. */
NORQ_SIM_API int32_t NORQSim_ClosedCallCount(uint64_t* count);

/* Emits a log record to the registered logging callbacks (subject to the priority level).
 * The record waits for the module's logging thread in a queue of 10,000 records: past that it is
 * dropped and -1020 (GC_ERR_RESOURCE_EXHAUSTED) answered; the callbacks then get one record that
 * says how many were dropped, in their place. */
NORQ_SIM_API int32_t NORQSim_EmitLog(int32_t priority, const char* category, const char* message);

/* Queues a remote-device event (header in the camera's layout, then `payload` as given) on the
 * open device; -1014 when no event is registered. */
NORQ_SIM_API int32_t NORQSim_FireDeviceEvent(const char* deviceId, uint64_t eventId, const void* payload,
                                             size_t payloadSize);

/* Queues a CoaXPress interface event (24 bytes, the int32 ID at offset 8; any ID, also one a
 * consumer must refuse) on the open modules of the interface. Only while the module reports the
 * TL ID "EuresysCoaxlink" (option tl_id), -1003 otherwise; -1014 when no module of the
 * interface has the event registered. */
NORQ_SIM_API int32_t NORQSim_FireInterfaceEvent(const char* interfaceId, int32_t cxpEventId);

/* Hot-plug while the module runs. Interfaces: "GEV" or "U3V" transport. A device is described by
 * camera keys of the configuration file ("model = X; serial = 7; transport = GEV"), on an
 * interface of its transport. An unplugged device can be plugged in again: a new instance with
 * the same settings. Arrivals and removals are reported as events 1003 (system) and 1001
 * (interface); a removed device's remote port answers -1010, its stream calls still answer.
 * The option gone_device_answer (io, timeout, invalid_handle) gives the other answers producers
 * give for a removed device's handles (producer/README.md). */
NORQ_SIM_API int32_t NORQSim_AddInterface(const char* interfaceId, const char* transport);
NORQ_SIM_API int32_t NORQSim_RemoveInterface(const char* interfaceId);
NORQ_SIM_API int32_t NORQSim_AddDevice(const char* interfaceId, const char* settings);
NORQ_SIM_API int32_t NORQSim_UnplugDevice(const char* deviceId);
NORQ_SIM_API int32_t NORQSim_ReplugDevice(const char* deviceId);

/* Runs a camera command as if it had been written to the camera ("AcquisitionStart",
 * "AcquisitionStop") on the open device with that GenTL device ID. "TriggerSoftware" here is a
 * pulse on the FrameStart trigger's source, whichever it is: the way to trigger a camera whose
 * TriggerSource is a line (see "Triggered acquisition" in README.md). */
NORQ_SIM_API int32_t NORQSim_ExecuteCommand(const char* deviceId, const char* command);

/* Reads or sets a camera value by feature name (selector entries as "Feature[Entry]"). Setting
 * bypasses access checks, as a change made inside the camera would. */
NORQ_SIM_API int32_t NORQSim_SetInteger(const char* deviceId, const char* feature, int64_t value);
NORQ_SIM_API int32_t NORQSim_GetInteger(const char* deviceId, const char* feature, int64_t* value);

typedef int32_t (*PNORQSim_SetOption)(const char*, const char*);
typedef int32_t (*PNORQSim_ExecuteCommand)(const char*, const char*);
typedef int32_t (*PNORQSim_SetInteger)(const char*, const char*, int64_t);
typedef int32_t (*PNORQSim_GetInteger)(const char*, const char*, int64_t*);
typedef int32_t (*PNORQSim_Reset)(void);
typedef int32_t (*PNORQSim_InjectFault)(const char*, int32_t, uint64_t, uint64_t);
typedef int32_t (*PNORQSim_ClearFaults)(void);
typedef int32_t (*PNORQSim_GetCallLog)(char*, size_t*);
typedef int32_t (*PNORQSim_GetCallCount)(const char*, uint64_t*);
typedef int32_t (*PNORQSim_ClearCallLog)(void);
typedef int32_t (*PNORQSim_CallsAtOnce)(const char*, uint64_t*);
typedef int32_t (*PNORQSim_ClosedCallCount)(uint64_t*);
typedef int32_t (*PNORQSim_EmitLog)(int32_t, const char*, const char*);
typedef int32_t (*PNORQSim_FireDeviceEvent)(const char*, uint64_t, const void*, size_t);
typedef int32_t (*PNORQSim_FireInterfaceEvent)(const char*, int32_t);
typedef int32_t (*PNORQSim_AddInterface)(const char*, const char*);
typedef int32_t (*PNORQSim_RemoveInterface)(const char*);
typedef int32_t (*PNORQSim_AddDevice)(const char*, const char*);
typedef int32_t (*PNORQSim_UnplugDevice)(const char*);
typedef int32_t (*PNORQSim_ReplugDevice)(const char*);

/* Every control, for consumers that resolve them by name: X(name, pointer type). */
#define NORQ_SIM_CONTROLS(X)                           \
  X(NORQSim_SetOption, PNORQSim_SetOption)             \
  X(NORQSim_ExecuteCommand, PNORQSim_ExecuteCommand)   \
  X(NORQSim_SetInteger, PNORQSim_SetInteger)           \
  X(NORQSim_GetInteger, PNORQSim_GetInteger)           \
  X(NORQSim_Reset, PNORQSim_Reset)                     \
  X(NORQSim_InjectFault, PNORQSim_InjectFault)         \
  X(NORQSim_ClearFaults, PNORQSim_ClearFaults)         \
  X(NORQSim_GetCallLog, PNORQSim_GetCallLog)           \
  X(NORQSim_GetCallCount, PNORQSim_GetCallCount)       \
  X(NORQSim_ClearCallLog, PNORQSim_ClearCallLog)       \
  X(NORQSim_CallsAtOnce, PNORQSim_CallsAtOnce)         \
  X(NORQSim_ClosedCallCount, PNORQSim_ClosedCallCount) \
  X(NORQSim_EmitLog, PNORQSim_EmitLog)                 \
  X(NORQSim_FireDeviceEvent, PNORQSim_FireDeviceEvent) \
  X(NORQSim_AddInterface, PNORQSim_AddInterface)       \
  X(NORQSim_RemoveInterface, PNORQSim_RemoveInterface) \
  X(NORQSim_AddDevice, PNORQSim_AddDevice)             \
  X(NORQSim_UnplugDevice, PNORQSim_UnplugDevice)       \
  X(NORQSim_ReplugDevice, PNORQSim_ReplugDevice)       \
  X(NORQSim_FireInterfaceEvent, PNORQSim_FireInterfaceEvent)

#ifdef __cplusplus
}
#endif

#endif /* NORQ_SIM_CONTROL_H */
