/*
 * Forwards file operations to the engine's file protocol adapter. Each wrapper owns one engine
 * adapter, made in the constructor and deleted in the destructor, and holds it as a plain void
 * pointer. The file calls cast it back and pass arguments and results through unchanged inside
 * KELV_ENGINE_CALL. Only attach translates its argument, from the library's node map to the
 * engine's.
 */
#include <kelvorane/KelvGenApi/Filestream.h>

#include <kelvorane/KelvGenApi/NodeMap.h>
#include "foundation/ThrowPath.h"
#include "gcengine/adapters/FileProtocolAdapter.h"
#include "genapi/WrapperGuard.h"

KELV_SOURCE_UNIT("GenApi/Filestream");

namespace Kelvorane::GenApi {
namespace {

using EngineAdapter = gcengine::adapters::FileProtocolAdapter;

// The void pointer carries no type to check, so it must be one that the constructor made as an
// EngineAdapter.
EngineAdapter& Adapter(void* adapter) { return *static_cast<EngineAdapter*>(adapter); }

}  // namespace

FileProtocolAdapter::FileProtocolAdapter() : m_pAdapter(new EngineAdapter) {}

// The cast back is needed: deleting through a void pointer would not run the engine adapter's
// destructor.
FileProtocolAdapter::~FileProtocolAdapter() { delete static_cast<EngineAdapter*>(m_pAdapter); }

bool FileProtocolAdapter::attach(INodeMap* nodeMap) {
  // Only the library's own NodeMap can hand out an engine map. A null pointer, another INodeMap
  // implementation and a NodeMap without an engine map all end in false, before the engine is
  // called.
  auto* own = dynamic_cast<NodeMap*>(nodeMap);
  auto* engineMap = own != nullptr ? static_cast<gcengine::INodeMap*>(own->GetNodeMapHandle()) : nullptr;
  if (engineMap == nullptr) return false;
  return KELV_ENGINE_CALL("attach", { return Adapter(m_pAdapter).attach(engineMap); });
}

bool FileProtocolAdapter::openFile(const char* fileName, std::ios_base::openmode mode) {
  return KELV_ENGINE_CALL("openFile", { return Adapter(m_pAdapter).openFile(fileName, mode); });
}

bool FileProtocolAdapter::closeFile(const char* fileName) {
  return KELV_ENGINE_CALL("closeFile", { return Adapter(m_pAdapter).closeFile(fileName); });
}

int64_t FileProtocolAdapter::write(const char* buffer, int64_t offset, int64_t length, const char* fileName) {
  return KELV_ENGINE_CALL("write", { return Adapter(m_pAdapter).write(buffer, offset, length, fileName); });
}

int64_t FileProtocolAdapter::read(char* buffer, int64_t offset, int64_t length, const char* fileName) {
  return KELV_ENGINE_CALL("read", { return Adapter(m_pAdapter).read(buffer, offset, length, fileName); });
}

int64_t FileProtocolAdapter::getBufSize(const char* fileName, std::ios_base::openmode mode) {
  return KELV_ENGINE_CALL("getBufSize", { return Adapter(m_pAdapter).getBufSize(fileName, mode); });
}

bool FileProtocolAdapter::deleteFile(const char* fileName) {
  return KELV_ENGINE_CALL("deleteFile", { return Adapter(m_pAdapter).deleteFile(fileName); });
}

}  // namespace Kelvorane::GenApi
