#pragma once
// The register-port interfaces of the node-access layer. Whatever reads or writes registers on
// behalf of a node map speaks them: a module's register port, chunk and event ports, the port
// nodes of a node map and their recording and replaying variants, and the write lists holding
// recorded writes. Like the node interfaces their destructors are protected (an implementation
// is destroyed through its own class, never through an interface) and they derive from their
// bases virtually. An application's port class is best declared final, or given a virtual
// destructor when others derive from it.

#include <cstdint>

#include "GCString.h"
#include "../KelvoraneDefs.h"
#include "NodeInterfaces.h"
#include "Types.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API IPortWriteList;

// A register port: a failure is thrown as Kelvorane::Exception, never returned.
struct KELVORANE_API IPort : virtual public IBase {
  virtual void Read(void* buffer, int64_t address, int64_t length) = 0;
  virtual void Write(const void* buffer, int64_t address, int64_t length) = 0;

 protected:
  ~IPort() = default;  // not deleted through this interface
};

// The side of a port that a node map uses while it connects to it.
struct KELVORANE_API IPortConstruct : virtual public IPort {
  // The node that stands for this port in the node map being connected, as its IPort view.
  virtual void SetPortImpl(IPort* port) = 0;
  virtual EYesNo GetSwapEndianess() = 0;

 protected:
  ~IPortConstruct() = default;  // not deleted through this interface
};

// A port onto which a write list can be replayed.
struct KELVORANE_API IPortReplay : virtual public IPort {
  // Writes the list's writes to this port; invalidate: the port's node is invalidated afterwards.
  virtual void Replay(IPortWriteList* list, bool invalidate) = 0;

 protected:
  ~IPortReplay() = default;  // not deleted through this interface
};

// A port whose writes can be recorded into a write list.
struct KELVORANE_API IPortRecorder : virtual public IPortReplay {
  virtual void StartRecording(IPortWriteList* list) = 0;
  virtual void StopRecording() = 0;

 protected:
  ~IPortRecorder() = default;  // not deleted through this interface
};

// A port that serves the data of one chunk.
struct KELVORANE_API IChunkPort : virtual public IPort {
  virtual GenICam::gcstring GetChunkID() const = 0;
  virtual bool CacheChunkData() const = 0;

 protected:
  ~IChunkPort() = default;  // not deleted through this interface
};

// A list of register writes, replayed in order.
struct KELVORANE_API IPortWriteList {
  virtual void Write(const void* buffer, int64_t address, int64_t length) = 0;
  virtual void Replay(IPort* port) = 0;
  virtual void SetCookie(int64_t value) = 0;
  virtual int64_t GetCookie() = 0;

 protected:
  ~IPortWriteList() = default;  // not deleted through this interface
};

}  // namespace GenApi
}  // namespace Kelvorane
