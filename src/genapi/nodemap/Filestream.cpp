/*
 * Forwards file operations on a node map to an engine file protocol adapter. attach comes first
 * and translates the public node map into the engine's; the other calls name their file anew each
 * time and return the engine's result unchanged, so no record of open files is kept here.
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

}  // namespace

struct FileProtocolAdapter::Impl {
  // Held by value, so deleting the Impl also ends the engine adapter.
  EngineAdapter adapter;
};

FileProtocolAdapter::FileProtocolAdapter() : m_pImpl(new Impl) {}

FileProtocolAdapter::~FileProtocolAdapter() { delete m_pImpl; }

bool FileProtocolAdapter::attach(INodeMap* nodeMap) {
  // A null pointer or another INodeMap implementation gives null here, and attach then returns
  // false without calling the engine.
  auto* own = dynamic_cast<NodeMap*>(nodeMap);
  // The handle is an untyped pointer, so this cast must name the type it was stored as,
  // gcengine::INodeMap.
  auto* engineMap = own != nullptr ? static_cast<gcengine::INodeMap*>(own->GetNodeMapHandle()) : nullptr;
  if (engineMap == nullptr) return false;
  return KELV_ENGINE_CALL("attach", { return m_pImpl->adapter.attach(engineMap); });
}

bool FileProtocolAdapter::openFile(const char* fileName, std::ios_base::openmode mode) {
  return KELV_ENGINE_CALL("openFile", { return m_pImpl->adapter.openFile(fileName, mode); });
}

bool FileProtocolAdapter::closeFile(const char* fileName) {
  return KELV_ENGINE_CALL("closeFile", { return m_pImpl->adapter.closeFile(fileName); });
}

int64_t FileProtocolAdapter::write(const char* buffer, int64_t offset, int64_t length, const char* fileName) {
  return KELV_ENGINE_CALL("write", { return m_pImpl->adapter.write(buffer, offset, length, fileName); });
}

int64_t FileProtocolAdapter::read(char* buffer, int64_t offset, int64_t length, const char* fileName) {
  return KELV_ENGINE_CALL("read", { return m_pImpl->adapter.read(buffer, offset, length, fileName); });
}

int64_t FileProtocolAdapter::getBufSize(const char* fileName, std::ios_base::openmode mode) {
  return KELV_ENGINE_CALL("getBufSize", { return m_pImpl->adapter.getBufSize(fileName, mode); });
}

bool FileProtocolAdapter::deleteFile(const char* fileName) {
  return KELV_ENGINE_CALL("deleteFile", { return m_pImpl->adapter.deleteFile(fileName); });
}

}  // namespace Kelvorane::GenApi
