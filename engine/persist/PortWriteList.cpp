/*
 * Records port writes and replays them onto a port in the order they were made. Each entry owns a
 * copy of its bytes, so the caller's buffer may go after Write; Replay keeps the entries, so it
 * can be repeated.
 */
#include "gcengine/adapters/PortWriteList.h"

#include "gcengine/Exceptions.h"

namespace gcengine::adapters {

void CPortWriteList::Write(const void* buffer, int64_t address, int64_t length) {
  if (length < 0 || (!buffer && length > 0))
    GCE_THROW(InvalidArgument, "Write list: bad buffer or length %lld", static_cast<long long>(length));
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  m_entries.push_back({std::vector<uint8_t>(bytes, bytes + length), address});
}

void CPortWriteList::Replay(IPort* port) {
  if (!port) GCE_THROW(InvalidArgument, "Write list: replay onto a null port");
  for (const Entry& entry : m_entries)
    port->Write(entry.bytes.data(), entry.address, static_cast<int64_t>(entry.bytes.size()));
}

}  // namespace gcengine::adapters
