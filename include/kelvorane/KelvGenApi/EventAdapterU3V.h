#pragma once
// Kelvorane::GenApi::CEventAdapterU3V: the event adapter for USB3 Vision event messages
// (little-endian, prefix "U3VE"). Event features address the event: the timestamp at 4 and the
// data at 12.

#include "EventAdapter.h"

namespace Kelvorane {
namespace GenApi {

#pragma pack(push, 1)
struct U3V_EVENT_MESSAGE {
  unsigned int Prefix;  // 0x45563355
  unsigned short Flags;
  unsigned short CommandId;  // 0x0C00
  unsigned short ScdLength;
  unsigned short RequestId;
  unsigned short Reserved;
  unsigned short EventID;
  unsigned long long Timestamp;
};
#pragma pack(pop)

class KELVORANE_API CEventAdapterU3V : public CEventAdapter {
 public:
  // Without a node map the adapter starts unattached.
  explicit CEventAdapterU3V(INodeMap* pNodeMap = nullptr);
  ~CEventAdapterU3V() override;

  // A whole message of numBytes bytes; its lengths are checked against numBytes.
  void DeliverMessage(const unsigned char msg[], unsigned int numBytes) override;
  // The caller must hold the header and the ScdLength bytes it announces. Prefer DeliverMessage.
  void DeliverEventMessage(const U3V_EVENT_MESSAGE* pEventMessage);
};

}  // namespace GenApi
}  // namespace Kelvorane
