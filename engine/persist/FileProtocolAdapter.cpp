/*
 * Moves bytes between host memory and files on a device that is driven through node map features:
 * select a file, select an operation, execute, poll, then read status and result. attach must
 * succeed first, since it supplies the nodes the other methods share. Opening, closing and
 * deleting take one execution each, while read and write go through Transfer, which cuts the range
 * into steps that fit the access buffer. Refusals come back as false or a short byte count; an
 * operation that outlasts the timeout throws.
 */
#include "gcengine/adapters/FileProtocolAdapter.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "gcengine/Exceptions.h"

namespace gcengine::adapters {

namespace {

// Gives null when the node has another type as well as when GetNode returns null, so attach needs
// one check for both cases.
template <class T>
T* Find(INodeMap* map, const char* name) {
  return dynamic_cast<T*>(map->GetNode(name));
}

}  // namespace

bool FileProtocolAdapter::attach(INodeMap* nodeMap) {
  m_fileSelector = nullptr;
  if (!nodeMap) return false;
  m_fileSelector = Find<IEnumeration>(nodeMap, "FileSelector");
  m_operationSelector = Find<IEnumeration>(nodeMap, "FileOperationSelector");
  m_execute = Find<ICommand>(nodeMap, "FileOperationExecute");
  m_openMode = Find<IEnumeration>(nodeMap, "FileOpenMode");
  m_buffer = Find<IRegister>(nodeMap, "FileAccessBuffer");
  m_offset = Find<IInteger>(nodeMap, "FileAccessOffset");
  m_length = Find<IInteger>(nodeMap, "FileAccessLength");
  m_status = Find<IEnumeration>(nodeMap, "FileOperationStatus");
  m_result = Find<IInteger>(nodeMap, "FileOperationResult");
  const bool complete = m_fileSelector && m_operationSelector && m_execute && m_openMode && m_buffer && m_offset &&
                        m_length && m_status && m_result;
  if (!complete) m_fileSelector = nullptr;  // every operation starts by selecting the file, so this disables them all
  return complete;
}

// Checks the entry against the symbolics offered at this moment, so an unlisted name yields false
// and never reaches FromString.
bool FileProtocolAdapter::Select(IEnumeration* selector, const char* entry) {
  if (!selector || !entry) return false;
  gcstring_vector available;
  selector->GetSymbolics(available);
  if (std::find(available.begin(), available.end(), entry) == available.end()) return false;
  selector->FromString(entry);
  return true;
}

bool FileProtocolAdapter::SelectFile(const char* name) { return m_fileSelector && Select(m_fileSelector, name); }

bool FileProtocolAdapter::Execute(const char* operation) {
  if (!Select(m_operationSelector, operation)) return false;
  m_execute->Execute();
  const auto deadline = std::chrono::steady_clock::now() + m_timeout;
  while (!m_execute->IsDone()) {
    if (std::chrono::steady_clock::now() >= deadline)
      GCE_THROW(Timeout, "File operation %s did not finish within %lld ms", operation,
                static_cast<long long>(m_timeout.count()));
    std::this_thread::sleep_for(m_pollInterval);
  }
  // The device sets status and result itself: read them past the cache.
  return m_status->ToString(false, true) == "Success";
}

bool FileProtocolAdapter::openFile(const char* name, std::ios_base::openmode mode) {
  const bool in = (mode & std::ios_base::in) != 0;
  // trunc alone counts as writing, while a mode such as app alone sets neither flag and is
  // refused.
  const bool out = (mode & (std::ios_base::out | std::ios_base::trunc)) != 0;
  if ((!in && !out) || !SelectFile(name)) return false;
  if (!Select(m_openMode, in && out ? "ReadWrite" : out ? "Write" : "Read")) return false;
  return Execute("Open");
}

bool FileProtocolAdapter::closeFile(const char* name) { return SelectFile(name) && Execute("Close"); }

bool FileProtocolAdapter::deleteFile(const char* name) { return SelectFile(name) && Execute("Delete"); }

int64_t FileProtocolAdapter::StepSize() {
  // A step must fit both the register and the largest access length: a 4096-byte register with a
  // length maximum of 1024 gives 1024. Negative limits become 0, on which Transfer moves nothing.
  return std::max<int64_t>(0, std::min(m_buffer->GetLength(), m_length->GetMax()));
}

// Returns the bytes moved, fewer than length if a step fails or moves nothing. With a step size of
// 1024, 2500 bytes go as 1024, 1024 and 452. After a successful step that moved only 1000 of 1024,
// the next one starts at byte 1000.
template <class Step>
int64_t FileProtocolAdapter::Transfer(const char* name, const char* operation, int64_t offset, int64_t length,
                                      Step step) {
  if (offset < 0 || length < 0 || !SelectFile(name) || !Select(m_operationSelector, operation)) return 0;
  // Read after the operation is selected, so the limits are those in force for that operation.
  const int64_t stepSize = StepSize();
  if (stepSize <= 0) return 0;
  std::vector<uint8_t> staging(static_cast<size_t>(m_buffer->GetLength()));
  int64_t done = 0;
  while (done < length) {
    // Tests offset + done against the maximum without forming a sum that could overflow.
    if (offset > m_offset->GetMax() - done) break;
    const int64_t want = std::min(stepSize, length - done);
    m_offset->SetValue(offset + done);
    m_length->SetValue(want);
    const StepResult result = step(staging, done, want);
    // Bytes reported by a failed step still count towards the total.
    done += result.moved;
    if (!result.success || result.moved == 0) break;
  }
  return done;
}

int64_t FileProtocolAdapter::write(const char* buffer, int64_t offset, int64_t length, const char* name) {
  if (!buffer || !m_fileSelector) return 0;
  return Transfer(name, "Write", offset, length, [&](std::vector<uint8_t>& staging, int64_t done, int64_t want) {
    // The whole register is written each time, so a short last step must not carry bytes left from
    // the step before.
    std::fill(staging.begin(), staging.end(), 0);
    std::memcpy(staging.data(), buffer + done, static_cast<size_t>(want));
    m_buffer->Set(staging.data(), static_cast<int64_t>(staging.size()));
    const bool ok = Execute("Write");
    // The count comes from the device; clamping it to this step keeps done from passing length.
    const int64_t moved = std::clamp<int64_t>(m_result->GetValue(false, true), 0, want);
    return StepResult{moved, ok};
  });
}

int64_t FileProtocolAdapter::read(char* buffer, int64_t offset, int64_t length, const char* name) {
  if (!buffer || !m_fileSelector) return 0;
  return Transfer(name, "Read", offset, length, [&](std::vector<uint8_t>& staging, int64_t done, int64_t want) {
    const bool ok = Execute("Read");
    const int64_t moved = std::clamp<int64_t>(m_result->GetValue(false, true), 0, want);
    if (moved > 0) {
      m_buffer->Get(staging.data(), static_cast<int64_t>(staging.size()));
      std::memcpy(buffer + done, staging.data(), static_cast<size_t>(moved));
    }
    return StepResult{moved, ok};
  });
}

int64_t FileProtocolAdapter::getBufSize(const char* name, std::ios_base::openmode mode) {
  const bool in = (mode & std::ios_base::in) != 0;
  const bool out = (mode & (std::ios_base::out | std::ios_base::trunc)) != 0;
  if ((!in && !out) || !SelectFile(name) || !Select(m_operationSelector, out ? "Write" : "Read")) return 0;
  return StepSize();
}

}  // namespace gcengine::adapters
