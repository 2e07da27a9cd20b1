/*
 * Test-control functions of the simulated producer NORQ_GenTL.cti, exported beside the GenTL
 * entry points. Tests reach them with dlsym on the same module instance the library loads.
 * Every function returns a GenTL status (0 = success).
 */
#ifndef NORQ_SIM_CONTROL_H
#define NORQ_SIM_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define NORQ_SIM_API __attribute__((visibility("default")))
#else
#define NORQ_SIM_API
#endif

/* Sets a run-time option (also allowed before GCInitLib). Keys: "no_fill", "unthrottled",
 * "kill_latch" (0/1) and "incomplete_every" (n, 0 = never). Unknown keys or bad values: -1009. */
NORQ_SIM_API int32_t NORQSim_SetOption(const char* key, const char* value);

/* Runs a camera command as if it had been written to the camera ("AcquisitionStart",
 * "AcquisitionStop") on the open device with that GenTL device ID. */
NORQ_SIM_API int32_t NORQSim_ExecuteCommand(const char* deviceId, const char* command);

/* Reads or sets a camera value by feature name (selector entries as "Feature[Entry]"). Setting
 * bypasses access checks, as a change made inside the camera would. */
NORQ_SIM_API int32_t NORQSim_SetInteger(const char* deviceId, const char* feature, int64_t value);
NORQ_SIM_API int32_t NORQSim_GetInteger(const char* deviceId, const char* feature, int64_t* value);

typedef int32_t (*PNORQSim_SetOption)(const char*, const char*);
typedef int32_t (*PNORQSim_ExecuteCommand)(const char*, const char*);
typedef int32_t (*PNORQSim_SetInteger)(const char*, const char*, int64_t);
typedef int32_t (*PNORQSim_GetInteger)(const char*, const char*, int64_t*);

#ifdef __cplusplus
}
#endif

#endif /* NORQ_SIM_CONTROL_H */
