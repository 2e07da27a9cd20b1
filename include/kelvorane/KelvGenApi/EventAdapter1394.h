#pragma once
// Kelvorane::GenApi::CEventAdapter1394: the event adapter for IEEE 1394 event data, laid out
// big-endian as {u16 EventID; u16 reserved; u32 timestamp; data...}. Event features address the
// message: the timestamp at 4 and the data at 8.

#include "EventAdapter.h"

namespace Kelvorane {
namespace GenApi {

#pragma pack(push, 1)
struct EventData1394 {
  unsigned char EventID[2];
  unsigned char Reserved[2];
  unsigned char Timestamp[4];
  unsigned char Data[1];
};
#pragma pack(pop)

class KELVORANE_API CEventAdapter1394 : public CEventAdapter {
 public:
  // Without a node map the adapter starts unattached.
  explicit CEventAdapter1394(INodeMap* pNodeMap = nullptr);
  ~CEventAdapter1394() override;

  void DeliverMessage(const unsigned char msg[], unsigned int numBytes) override;
  // numBytes: the whole message, head included (at least 8).
  void DeliverEventMessage(EventData1394& EventData, unsigned int numBytes);
};

}  // namespace GenApi
}  // namespace Kelvorane
