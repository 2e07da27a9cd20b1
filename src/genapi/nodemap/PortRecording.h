#pragma once
// The engine write list inside a library write list (internal). The engine itself keeps track of
// which port records into which list: a list destroyed while a port records into it ends that
// recording, and a port that goes leaves its list.

#include <kelvorane/KelvGenApi/Port.h>
#include "gcengine/Interfaces.h"

namespace Kelvorane::GenApi::detail {

// The engine list inside a library write list; null for null or for another class.
gcengine::IPortWriteList* EngineWriteList(IPortWriteList* list);
// The same, raising the engine's InvalidArgument for null or another class.
gcengine::IPortWriteList* RequireEngineWriteList(IPortWriteList* list);

}  // namespace Kelvorane::GenApi::detail
