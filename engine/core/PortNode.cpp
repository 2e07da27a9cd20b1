// Port nodes: implementations installed on them, recording into write lists, replay.
#include <algorithm>

#include "Loader.h"
#include "Nodes.h"
#include "NumberText.h"

namespace gcengine::detail {

// Takes no m_map->Run of its own: Read wraps it in one, while RegisterPart::ReadBytes calls it
// directly. A null buffer passes only with length 0, and such an empty transfer is still handed to
// the implementation.
void PortNode::DoRead(void* buffer, int64_t address, int64_t length) {
  if (!m_impl) GCE_THROW(Access, "Port '%s' is not connected.", m_name.c_str());
  if (length < 0 || (!buffer && length > 0))
    GCE_THROW(InvalidArgument, "bad buffer or length for port '%s'", m_name.c_str());
  m_impl->Read(buffer, address, length);
}

// The implementation is written first and the recording second, so a write that throws leaves no
// entry in the list.
void PortNode::DoWrite(const void* buffer, int64_t address, int64_t length) {
  if (!m_impl) GCE_THROW(Access, "Port '%s' is not connected.", m_name.c_str());
  if (length < 0 || (!buffer && length > 0))
    GCE_THROW(InvalidArgument, "bad buffer or length for port '%s'", m_name.c_str());
  m_impl->Write(buffer, address, length);
  if (m_recording) {
    // The link's mutex stays locked through both the null test and the list's Write. EndRecordings
    // clears the pointer under the same mutex, so the list cannot detach between the two.
    std::lock_guard<std::mutex> guard(m_recording->mutex);
    if (m_recording->list) m_recording->list->Write(buffer, address, length);
  }
}

void PortNode::Read(void* buffer, int64_t address, int64_t length) {
  m_map->Run([&] { DoRead(buffer, address, length); });
}

void PortNode::Write(const void* buffer, int64_t address, int64_t length) {
  m_map->Run([&] { DoWrite(buffer, address, length); });
}

// Takes this port's link out of the list it records into, so the list does not go on holding a
// link whose port is gone.
PortNode::~PortNode() { StopRecording(); }

// Replaces the whole stack of installed implementations with at most one. Null or the port itself
// leaves it disconnected; forwarding to itself would recurse without end.
void PortNode::Connect(IPort* port) {
  m_installed.clear();
  if (port && port != static_cast<IPort*>(this)) m_installed.push_back(port);
  m_impl = m_installed.empty() ? nullptr : m_installed.back();
  Changed();
}

// m_installed is a stack whose last entry is the active implementation. Installing one that is
// already there moves it to the top instead of adding it twice: with A, B installed,
// SetPortImpl(A) gives B, A, and releasing A makes B active again.
void PortNode::SetPortImpl(IPort* port) {
  m_map->Run([&] {
    if (!port || port == static_cast<IPort*>(this)) {
      Connect(nullptr);
      return;
    }
    m_installed.erase(std::remove(m_installed.begin(), m_installed.end(), port), m_installed.end());
    m_installed.push_back(port);
    m_impl = port;
    Changed();
  });
}

IPort* PortNode::GetPortImpl() const {
  return m_map->Run([&] { return m_impl; });
}

// A pointer that was not installed is ignored. Removing an entry below the top leaves m_impl as it
// is, so dependents are not told of a change.
void PortNode::ReleasePortImpl(IPort* port) {
  m_map->Run([&] {
    auto it = std::find(m_installed.begin(), m_installed.end(), port);
    if (it == m_installed.end()) return;
    m_installed.erase(it);
    if (m_impl == port) {
      m_impl = m_installed.empty() ? nullptr : m_installed.back();
      Changed();
    }
  });
}

// A port records into one list at a time, so an earlier recording ends first; a null list
// therefore just stops recording. Port and list share the link, which lets either side end the
// recording without a pointer to the other.
void PortNode::StartRecording(IPortWriteList* list) {
  m_map->Run([&] {
    StopRecording();
    if (!list) return;
    auto link = std::make_shared<RecordingLink>();
    link->list = list;
    list->AddRecording(link);
    m_recording = std::move(link);
  });
}

void PortNode::StopRecording() {
  m_map->Run([&] {
    if (!m_recording) return;
    {
      std::lock_guard<std::mutex> guard(m_recording->mutex);
      // Lock order is the link's mutex, then the list's m_recordingsMutex inside RemoveRecording.
      // A null list here means EndRecordings has already detached it.
      if (m_recording->list) m_recording->list->RemoveRecording(m_recording.get());
      m_recording->list = nullptr;
    }
    // Must stay outside the block above: the guard holds a mutex that lives in the link, and this
    // reset may destroy the link.
    m_recording.reset();
  });
}

}  // namespace gcengine::detail

namespace gcengine {

IPortWriteList::~IPortWriteList() { EndRecordings(); }

// Afterwards each detached port still holds its link but finds a null list in DoWrite and records
// nothing. The link itself goes when the port next stops recording.
void IPortWriteList::EndRecordings() {
  std::vector<std::shared_ptr<detail::RecordingLink>> links;
  {
    std::lock_guard<std::mutex> guard(m_recordingsMutex);
    // The swapped-out shared pointers keep the links and their mutexes alive through the loop,
    // even if a port drops its own reference meanwhile.
    links.swap(m_recordings);
  }
  // The list's lock is not held here: a port ending its recording takes the link's lock first.
  for (const auto& link : links) {
    std::lock_guard<std::mutex> guard(link->mutex);
    link->list = nullptr;
  }
}

void IPortWriteList::AddRecording(const std::shared_ptr<detail::RecordingLink>& link) {
  std::lock_guard<std::mutex> guard(m_recordingsMutex);
  m_recordings.push_back(link);
}

// Removing a link that is no longer held does nothing, which happens when EndRecordings has just
// swapped the links out.
void IPortWriteList::RemoveRecording(const detail::RecordingLink* link) {
  std::lock_guard<std::mutex> guard(m_recordingsMutex);
  m_recordings.erase(
      std::remove_if(m_recordings.begin(), m_recordings.end(), [&](const auto& kept) { return kept.get() == link; }),
      m_recordings.end());
}

}  // namespace gcengine

namespace gcengine::detail {

void PortNode::Replay(IPortWriteList* list, bool invalidate) {
  if (!list) GCE_THROW(InvalidArgument, "null write list replayed on port '%s'", m_name.c_str());
  m_map->Run([&] {
    if (!m_impl) GCE_THROW(Access, "Port '%s' is not connected.", m_name.c_str());
    // The list writes to the implementation and not to this port, so replayed writes bypass
    // DoWrite and are not recorded again. That also means dependents hear of them only through the
    // invalidate branch below.
    list->Replay(m_impl);
    if (invalidate) Changed();
  });
}

bool PortNode::ParseElement(const pugi::xml_node& e, Loader& L) {
  const char* elementName = e.name();
  const uint64_t elementKey = NameKey(elementName);
  if (GCE_ELEMENT_IS("ChunkID"))
    m_chunkID = L.Text(e);
  else if (GCE_ELEMENT_IS("SwapEndianess"))
    m_swapEndianess = L.YesNo(e);
  else if (GCE_ELEMENT_IS("CacheChunkData"))
    m_cacheChunkData = L.YesNo(e);
  else
    return NodeBase::ParseElement(e, L);
  return true;
}

EAccessMode PortNode::OwnAccessMode() const { return m_impl ? m_impl->GetAccessMode() : NA; }

}  // namespace gcengine::detail
