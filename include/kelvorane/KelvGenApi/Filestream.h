#pragma once
// Kelvorane::GenApi::FileProtocolAdapter: files stored on a device, reached through the
// file-access features of the device's node map (open, read, write, close, delete by name).

#include <cstdint>
#include <ios>

#include "INodeMap.h"
#include "../KelvoraneDefs.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API FileProtocolAdapter {
 public:
  FileProtocolAdapter();
  virtual ~FileProtocolAdapter();
  FileProtocolAdapter(const FileProtocolAdapter&) = delete;
  FileProtocolAdapter& operator=(const FileProtocolAdapter&) = delete;

  // False for a node map without the file-access features, and for a null node map or one that
  // is not a loaded NodeMap of this library.
  bool attach(INodeMap* nodeMap);
  bool openFile(const char* fileName, std::ios_base::openmode mode);
  bool closeFile(const char* fileName);
  // The numbers of bytes actually moved (never more than length). A step of the device that moves
  // nothing ends the transfer; an operation that does not finish in time raises -2007.
  int64_t write(const char* buffer, int64_t offset, int64_t length, const char* fileName);
  int64_t read(char* buffer, int64_t offset, int64_t length, const char* fileName);
  int64_t getBufSize(const char* fileName, std::ios_base::openmode mode);
  bool deleteFile(const char* fileName);

 private:
  struct Impl;  // the engine's file-access adapter
  Impl* m_pImpl;
};

}  // namespace GenApi
}  // namespace Kelvorane
