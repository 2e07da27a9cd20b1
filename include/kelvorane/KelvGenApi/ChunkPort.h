#pragma once
// Kelvorane::GenApi::CChunkPort: a register port whose reads are answered from one chunk of an
// image buffer. It owns its implementation and the adapter through which that sees the library
// port it is bound to; the port itself stays the caller's and must outlive the binding.

#include <cstdint>
#include <memory>

#include "../KelvoraneDefs.h"
#include "Pointer.h"
#include "Port.h"

namespace Kelvorane {
namespace GenApi {

class PortAdapter;

class KELVORANE_API CChunkPort : public IPortConstruct {
 public:
  explicit CChunkPort(IPort* pPort = nullptr);
  virtual ~CChunkPort();
  CChunkPort(const CChunkPort&) = delete;
  CChunkPort& operator=(const CChunkPort&) = delete;

  // The port node's view (-1006 "Port" while no port node is bound).
  EAccessMode GetAccessMode() const override;
  virtual EInterfaceType GetPrincipalInterfaceType() const;
  // Reads and writes of the attached chunk, bounded by its length.
  void Read(void* pBuffer, int64_t Address, int64_t Length) override;
  void Write(const void* pBuffer, int64_t Address, int64_t Length) override;
  // Binds to pPort; refused (-1006 "Port") while a port node is bound.
  void SetPortImpl(IPort* pPort) override;
  EYesNo GetSwapEndianess() override;

  // Binds to pPort (true when it is a chunk port node); a failed bind leaves the port node as it was.
  bool AttachPort(IPort* pPort);
  void DetachPort();
  void InvalidateNode();

  // Length bytes at pBaseAddress + ChunkOffset; with Cache the bytes are copied now, otherwise the
  // buffer must stay valid until the chunk is detached or moved with UpdateBuffer.
  void AttachChunk(unsigned char* pBaseAddress, int64_t ChunkOffset, int64_t Length, bool Cache);
  void DetachChunk();
  int GetChunkIDLength();
  bool CheckChunkID(unsigned char* pChunkIDBuffer, int BufferLength);
  bool CheckChunkID(uint64_t ChunkID);
  // Moves an uncached chunk to a buffer of the same layout, at least as large (null: -1009).
  void UpdateBuffer(unsigned char* pBaseAddress);
  void ClearCache();

 private:
  CPointer<INode, IBase> m_ptrPort;
  std::shared_ptr<PortAdapter> m_spPortAdapter;
  class Impl;
  Impl* m_pChunkPort;
};

}  // namespace GenApi
}  // namespace Kelvorane
