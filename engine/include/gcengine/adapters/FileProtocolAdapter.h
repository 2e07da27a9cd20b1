// File access on a device through its FileAccessControl features: FileSelector, FileOperationSelector,
// FileOperationExecute, FileOpenMode, FileAccessBuffer, FileAccessOffset, FileAccessLength,
// FileOperationStatus, FileOperationResult (FileSize optional).
//
// Transfers move at most one access buffer per step; the device's reported byte count is clamped to the
// step, and a step that moves nothing, or that does not end in "Success", ends the transfer. Waiting for
// an operation to finish is bounded (TimeoutException).
#pragma once

#include <chrono>
#include <cstdint>
#include <ios>

#include "gcengine/Interfaces.h"

namespace gcengine::adapters {

class FileProtocolAdapter {
 public:
  FileProtocolAdapter() = default;
  FileProtocolAdapter(const FileProtocolAdapter&) = delete;
  FileProtocolAdapter& operator=(const FileProtocolAdapter&) = delete;

  // True when the node map has every mandatory file-access feature of the right kind.
  bool attach(INodeMap* nodeMap);
  // False when not attached, when name is no available file or for a mode without in or out.
  bool openFile(const char* name, std::ios_base::openmode mode);
  bool closeFile(const char* name);
  bool deleteFile(const char* name);
  // Byte counts actually moved; 0 for bad arguments or an unknown file.
  int64_t write(const char* buffer, int64_t offset, int64_t length, const char* name);
  int64_t read(char* buffer, int64_t offset, int64_t length, const char* name);
  // The largest step of a transfer in that direction; 0 when there is none.
  int64_t getBufSize(const char* name, std::ios_base::openmode mode);

  // How long one operation may take to finish (default 5 s) and the poll interval (default 1 ms).
  void SetTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
  void SetPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }

 private:
  bool SelectFile(const char* name);
  bool Select(IEnumeration* selector, const char* entry);
  // Executes the selected operation and waits; true when the status reads "Success".
  bool Execute(const char* operation);
  int64_t StepSize();
  struct StepResult {
    int64_t moved;  // bytes moved, within the step
    bool success;   // the device reported "Success"
  };
  template <class Step>
  int64_t Transfer(const char* name, const char* operation, int64_t offset, int64_t length, Step step);

  IEnumeration* m_fileSelector = nullptr;
  IEnumeration* m_operationSelector = nullptr;
  ICommand* m_execute = nullptr;
  IEnumeration* m_openMode = nullptr;
  IRegister* m_buffer = nullptr;
  IInteger* m_offset = nullptr;
  IInteger* m_length = nullptr;
  IEnumeration* m_status = nullptr;
  IInteger* m_result = nullptr;
  std::chrono::milliseconds m_timeout{5000};
  std::chrono::milliseconds m_pollInterval{1};
};

}  // namespace gcengine::adapters
