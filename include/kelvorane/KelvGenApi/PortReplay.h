#pragma once
// Kelvorane::GenApi::PortReplay and PortRecorder: port nodes that reference a port node of a node
// map and replay write lists onto it (PortReplay) or also record the writes made through it
// (PortRecorder).

#include "../KelvoraneDefs.h"
#include "PortNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API PortReplay : public virtual IPortReplay, public virtual PortNode {
 public:
  PortReplay();
  ~PortReplay() override;
  // -1006 before a port node with replay has been referenced.
  void Replay(IPortWriteList* list, bool invalidate) override;
  // References a port node (a null port changes nothing).
  void SetReference(IPort* port) override;
  using PortNode::SetReference;
  void* GetPortReplayHandle() const;

 private:
  struct Impl;  // the referenced engine port's replay side
  Impl* m_pImpl;
};

class KELVORANE_API PortRecorder : public virtual IPortRecorder, public virtual PortReplay {
 public:
  PortRecorder();
  ~PortRecorder() override;
  EAccessMode GetAccessMode() const override;
  void StartRecording(IPortWriteList* list) override;
  void StopRecording() override;
  void SetReference(IPort* port) override;
  using PortReplay::SetReference;

 private:
  struct Impl;  // the referenced engine port's recording side
  Impl* m_pImpl;
};

}  // namespace GenApi
}  // namespace Kelvorane
