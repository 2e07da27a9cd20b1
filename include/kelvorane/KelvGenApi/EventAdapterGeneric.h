#pragma once
// Kelvorane::GenApi::CEventAdapterGeneric: the event adapter for event data in no transport
// format; the caller names the event by its ID. The event processors deliver device events
// through it.

#include "EventAdapter.h"
#include "GCString.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API CEventAdapterGeneric : public CEventAdapter {
 public:
  // Without a node map the adapter starts unattached.
  explicit CEventAdapterGeneric(INodeMap* pNodeMap = nullptr);
  ~CEventAdapterGeneric() override;

  // Data without an ID cannot be routed: refused with -2005.
  void DeliverMessage(const unsigned char msg[], unsigned int numBytes) override;
  // The ID as hex text ("9001" or "0x9001"); the text ends at its first NUL.
  virtual void DeliverMessage(const unsigned char msg[], unsigned int numBytes, const GenICam::gcstring& EventID);
  virtual void DeliverMessage(const unsigned char msg[], unsigned int numBytes, unsigned long EventID);
};

}  // namespace GenApi
}  // namespace Kelvorane
