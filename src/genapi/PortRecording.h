#pragma once
// Which engine ports record into which library write list (internal).
//
// An engine port keeps the list it records into as a plain pointer. The library's port classes
// file each recording they start here, so that a write list destroyed while a port still
// records into it ends that recording first, and a node map that goes forgets the recordings of
// its ports.

#include "Port.h"
#include "gcengine/Interfaces.h"

namespace Kelvorane::GenApi::detail {

void RecordingStarted(gcengine::IPortRecorder* port, gcengine::IPortWriteList* list);
void RecordingStopped(gcengine::IPortRecorder* port);
// Stops every filed recording into the list (the list is about to go).
void StopRecordingsInto(gcengine::IPortWriteList* list);
// Forgets the recordings of the ports of an engine node map that is about to go.
void ForgetRecordingsOf(const gcengine::INodeMap* map);

// The engine list inside a library write list; null for null or for another class.
gcengine::IPortWriteList* EngineWriteList(IPortWriteList* list);
// The same, raising the engine's InvalidArgument for null or another class.
gcengine::IPortWriteList* RequireEngineWriteList(IPortWriteList* list);

}  // namespace Kelvorane::GenApi::detail
