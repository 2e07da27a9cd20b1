// IEEE 1394 event messages through the IEEE 1394 event adapter.
#include "FuzzSupport.h"
#include "gcengine/adapters/EventAdapter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvfuzz::FuzzEventAdapter<kvfuzz::CEventAdapter1394>(data, size);
  return 0;
}
