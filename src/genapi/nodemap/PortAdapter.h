#pragma once
// Kelvorane::GenApi::PortAdapter (internal): one of the library's ports seen by the engine as an
// engine port (and port node). Every call goes to the library port it holds; the node operations
// use that port seen as a library node. The adapter owns neither the port nor the node. A node
// map keeps one adapter per port name and points it at the port connected last (Rebind), so that
// reconnecting a port costs nothing.

#include <atomic>

#include <kelvorane/KelvGenApi/NodeInterfaces.h>
#include <kelvorane/KelvGenApi/Port.h>
#include "gcengine/Interfaces.h"

namespace Kelvorane::GenApi {

// Inside the adapter the plain names are the engine's bases.
using LibraryPort = IPort;
using LibraryNode = INode;

class PortAdapter : public gcengine::IPortConstruct,
                    public gcengine::IChunkPort,
                    public gcengine::IPortRecorder,
                    public gcengine::IPortReplay,
                    public gcengine::INode {
 public:
  // Without a node, the port itself when it is a node.
  PortAdapter(LibraryPort* port, LibraryNode* node);
  ~PortAdapter() override = default;
  PortAdapter(const PortAdapter&) = delete;
  PortAdapter& operator=(const PortAdapter&) = delete;

  // Points the adapter at another port (and node). The engine reads through it under its node
  // map's lock, under which NodeMap::Connect rebinds it, so no read uses the old port afterwards.
  void Rebind(LibraryPort* port, LibraryNode* node);

  gcengine::EAccessMode GetAccessMode() const override;
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  void SetPortImpl(gcengine::IPort* port) override;
  gcengine::EYesNo GetSwapEndianess() override;
  gcengine::gcstring GetChunkID() const override;
  bool CacheChunkData() const override;
  void StartRecording(gcengine::IPortWriteList* list) override;
  void StopRecording() override;
  void Replay(gcengine::IPortWriteList* list, bool invalidate) override;

  gcengine::gcstring GetName(bool fullQualified) const override;
  gcengine::ENameSpace GetNameSpace() const override;
  gcengine::EVisibility GetVisibility() const override;
  void InvalidateNode() override;
  bool IsCachable() const override;
  gcengine::EYesNo IsAccessModeCacheable() const override;
  gcengine::ECachingMode GetCachingMode() const override;
  int64_t GetPollingTime() const override;
  gcengine::gcstring GetToolTip() const override;
  gcengine::gcstring GetDescription() const override;
  gcengine::gcstring GetDisplayName() const override;
  gcengine::gcstring GetDeviceName() const override;
  void GetChildren(gcengine::NodeList_t& children, gcengine::ELinkType linkType) const override;
  void GetParents(gcengine::NodeList_t& parents) const override;
  gcengine::CallbackHandleType RegisterCallback(gcengine::CNodeCallback* callback) override;
  bool DeregisterCallback(gcengine::CallbackHandleType handle) override;
  gcengine::INodeMap* GetNodeMap() const override;
  gcengine::gcstring GetEventID() const override;
  bool IsStreamable() const override;
  void GetPropertyNames(gcengine::gcstring_vector& names) const override;
  bool GetProperty(const gcengine::gcstring& name, gcengine::gcstring& value,
                   gcengine::gcstring& attribute) const override;
  void ImposeAccessMode(gcengine::EAccessMode mode) override;
  void ImposeVisibility(gcengine::EVisibility visibility) override;
  gcengine::INode* GetAlias() const override;
  gcengine::INode* GetCastAlias() const override;
  gcengine::gcstring GetDocuURL() const override;
  bool IsDeprecated() const override;
  gcengine::EInterfaceType GetPrincipalInterfaceType() const override;
  bool IsFeature() const override;

 private:
  LibraryNode& PortNode(const char* function) const;  // -1006 when the port is no node
  LibraryPort& RequirePort(const char* function) const;
  gcengine::INode* EngineNamesake(const LibraryNode* node) const;

  std::atomic<LibraryPort*> m_pPort;
  std::atomic<LibraryNode*> m_pNode;
};

}  // namespace Kelvorane::GenApi
