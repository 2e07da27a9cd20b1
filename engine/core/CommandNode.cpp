// Command nodes.
#include "Loader.h"
#include "Nodes.h"
#include "NumberText.h"

namespace gcengine::detail {

// ---------------------------------------------------------------------------------------------------
// Command

bool CommandNode::ParseElement(const pugi::xml_node& e, Loader& L) {
  const char* elementName = e.name();
  const uint64_t elementKey = NameKey(elementName);
  // The literal and the reference fill the same member, so if both appear the later one wins.
  if (GCE_ELEMENT_IS("Value") || GCE_ELEMENT_IS("pValue"))
    m_value = L.Value<int64_t>(*this, e);
  else if (GCE_ELEMENT_IS("CommandValue") || GCE_ELEMENT_IS("pCommandValue"))
    m_commandValue = L.Value<int64_t>(*this, e, false);
  else
    return NodeBase::ParseElement(e, L);
  return true;
}

void CommandNode::Finish(Loader& L) {
  // A target is mandatory, whereas a missing command value defaults to 1.
  if (!m_value.present) L.Fail(ExceptionKind::Property, "Command without Value or pValue", pugi::xml_node());
  if (!m_commandValue.present) {
    m_commandValue.present = true;
    m_commandValue.constant = 1;
  }
}

EAccessMode CommandNode::OwnAccessMode() const { return m_value.node ? m_value.node->AccessMode() : RW; }

int64_t CommandNode::ReadInt(bool verify, bool ignoreCache) {
  NodeMapImpl::DepthGuard guard(m_map);
  EvaluationGuard evaluating(*this, EvalValue);
  // Reads go straight to the value; a command keeps no cached result of its own.
  return m_value.Get(verify, ignoreCache);
}

void CommandNode::WriteInt(int64_t value, bool verify) {
  m_value.Set(value, verify);
  Changed();
}

void CommandNode::Execute(bool verify) {
  m_map->Run([&] {
    // Access is checked before anything is written. The command value is fetched at this moment,
    // as it may come from another node.
    CheckWritable();
    m_value.Set(m_commandValue.Get(), verify);
    // Marks an execution whose completion IsDone has not yet reported.
    m_pending = true;
    Changed();
  });
}

bool CommandNode::IsDone(bool verify) {
  return m_map->Run([&] {
    EAccessMode mode = AccessMode();
    if (mode == NI) GCE_THROW(Access, "Node '%s' is not implemented.", m_name.c_str());
    // Done is the default, so a node that cannot be read back, such as a write-only one, finishes
    // at once. Otherwise the value is polled past the cache: with command value 1, reading 1 means
    // still running and 0 means done.
    bool done = true;
    if (m_value.node && (mode == RO || mode == RW))  // a literal command completes at once
      done = m_value.Get(false, true) != m_commandValue.Get();
    // Clearing the flag makes completion call Changed once per execution, not on every poll.
    if (done && m_pending) {
      m_pending = false;
      Changed();
    }
    return done;
  });
}

std::string CommandNode::ToText(bool, bool) {
  // Reads past the cache like IsDone, but leaves m_pending alone, so asking for text does not
  // report completion.
  int64_t v = m_value.Get(false, true);
  return v != m_commandValue.Get() ? "1" : "0";
}

void CommandNode::FromText(const std::string& text, bool verify) {
  std::string t(Trim(text));
  // Spelling is case-sensitive after trimming: "true" and "Execute" work, "True" throws.
  if (t != "1" && t != "true" && t != "Execute")
    GCE_THROW(InvalidArgument, "Node '%s': '%s' does not execute a command (use 1).", m_name.c_str(), text.c_str());
  m_value.Set(m_commandValue.Get(), verify);
  m_pending = true;
  Changed();
}

}  // namespace gcengine::detail
