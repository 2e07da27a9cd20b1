// USB3 Vision event messages through the USB3 Vision event adapter.
#include "FuzzSupport.h"
#include "gcengine/adapters/EventAdapter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvfuzz::FuzzEventAdapter<kvfuzz::CEventAdapterU3V>(data, size);
  return 0;
}
