// GigE Vision event packets through the GigE Vision event adapter.
#include "FuzzSupport.h"
#include "gcengine/adapters/EventAdapter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvfuzz::FuzzEventAdapter<kvfuzz::CEventAdapterGEV>(data, size);
  return 0;
}
