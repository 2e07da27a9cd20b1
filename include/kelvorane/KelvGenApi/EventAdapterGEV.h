#pragma once
// Kelvorane::GenApi::CEventAdapterGEV: the event adapter for GigE Vision event packets (GVCP
// EVENT_CMD and EVENTDATA_CMD, big-endian). Event features address the event item: the timestamp
// at 8 and the data at 16 (24 with the extended-ID flag).

#include "EventAdapter.h"

namespace Kelvorane {
namespace GenApi {

#pragma pack(push, 1)
struct GVCP_REQUEST_HEADER {
  unsigned char Magic;  // 0x42
  unsigned char Flags;
  unsigned short Command;
  unsigned short Length;  // bytes after the header
  unsigned short ReqId;
};
struct GVCP_EVENT_ITEM_BASIC {
  unsigned short Reserved;
  unsigned short EventID;
  unsigned short StreamChannelIndex;
  unsigned short BlockID;
  unsigned int TimestampHigh;
  unsigned int TimestampLow;
};
struct GVCP_EVENT_REQUEST {
  GVCP_REQUEST_HEADER Header;
  GVCP_EVENT_ITEM_BASIC Items[1];
};
struct GVCP_EVENTDATA_REQUEST {
  GVCP_REQUEST_HEADER Header;
  GVCP_EVENT_ITEM_BASIC Event;
  unsigned int Data[1];
};
#pragma pack(pop)

class KELVORANE_API CEventAdapterGEV : public CEventAdapter {
 public:
  // Without a node map the adapter starts unattached.
  explicit CEventAdapterGEV(INodeMap* pNodeMap = nullptr);
  ~CEventAdapterGEV() override;

  // A whole GVCP packet of numBytes bytes; its lengths are checked against numBytes.
  void DeliverMessage(const unsigned char msg[], unsigned int numBytes) override;
  // Packets without a byte count: the header's length is believed up to the protocol's maximum
  // (540 bytes), so the caller must hold the whole packet. Prefer DeliverMessage.
  void DeliverEventMessage(const GVCP_EVENT_REQUEST* pEventMessage);
  void DeliverEventMessage(const GVCP_EVENTDATA_REQUEST* pEventDataMessage);
};

}  // namespace GenApi
}  // namespace Kelvorane
