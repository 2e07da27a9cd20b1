#pragma once
// Kelvorane::GenApi::CEventAdapter: the base of the event adapters, which hand the data of device
// events to the event features of a node map (its Port nodes with an EventID). Each event is copied
// into every event port with its ID and stays readable until the next event with that ID or
// DetachNodeMap; the features on the port are invalidated and their callbacks run on the
// delivering thread.

#include "../KelvoraneDefs.h"
#include "NodeInterfacesFwd.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API CEventAdapter {
 public:
  // The library's implementation of an adapter (opaque here).
  class Impl;

  virtual ~CEventAdapter();
  CEventAdapter(const CEventAdapter&) = delete;
  CEventAdapter& operator=(const CEventAdapter&) = delete;

  // Binds the adapter to a node map of the library into which a description has been loaded
  // (attaching again replaces the binding); any other node map is refused (-1009) and the adapter
  // stays as it was.
  virtual void AttachNodeMap(INodeMap* pNodeMap);
  virtual void DetachNodeMap();
  // Parses a message of the adapter's format and delivers its events. A malformed message is
  // refused (-2001) and delivers nothing.
  virtual void DeliverMessage(const unsigned char msg[], unsigned int numBytes) = 0;

 protected:
  // Holds nothing; the derived constructor creates the implementation, which this base deletes.
  explicit CEventAdapter(INodeMap* pNodeMap = nullptr);

  Impl* m_pImpl;
};

}  // namespace GenApi
}  // namespace Kelvorane
