#pragma once
// Kelvorane::GenApi::PortNode: the wrapper of a port node of a node map, usable as a node and as
// a register port; every port operation goes to the wrapped engine port node.

#include <memory>

#include "../KelvoraneDefs.h"
#include "Node.h"
#include "Port.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API PortNode : public virtual IPortConstruct,
                               public virtual IChunkPort,
                               public virtual IPortRecorder,
                               public virtual Node {
 public:
  PortNode();                                                 // unbound
  explicit PortNode(std::shared_ptr<Node::NodeImpl> handle);  // bound, shares the record
  ~PortNode() override;
  PortNode(const PortNode&) = delete;
  PortNode& operator=(const PortNode&) = delete;

  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  // Takes over the engine node of another PortNode (its port view only).
  void SetPortImpl(IPort* port) override;
  EYesNo GetSwapEndianess() override;
  GenICam::gcstring GetChunkID() const override;
  bool CacheChunkData() const override;
  // The list must be a CPortWriteList that outlives the recording (or is destroyed first: its
  // destructor ends the recordings into it).
  void StartRecording(IPortWriteList* list) override;
  void StopRecording() override;
  // A null list returns at once.
  void Replay(IPortWriteList* list, bool invalidate) override;

  // A node map's own port node (made over its record) refuses to be bound elsewhere (-2005).
  void SetReference(INode* node) override;
  virtual void SetReference(IPort* port);
  virtual void SetReference(IChunkPort* port);
  using Node::SetReference;

 protected:
  std::shared_ptr<Node::NodeImpl> m_ptrPortHandle;

 private:
  bool m_factoryMade;
};

}  // namespace GenApi
}  // namespace Kelvorane
