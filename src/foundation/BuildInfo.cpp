/*
 * Returns date and time strings that change only when this unit is recompiled.
 */
#include "foundation/BuildInfo.h"

namespace Kelvorane::detail {
const char* BuildDate() { return __DATE__; }
const char* BuildTime() { return __TIME__; }
}  // namespace Kelvorane::detail
