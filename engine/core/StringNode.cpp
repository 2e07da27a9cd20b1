// String and StringReg nodes.
#include <cstring>
#include <limits>

#include "Loader.h"
#include "Nodes.h"
#include "NumberText.h"

namespace gcengine::detail {

// ---------------------------------------------------------------------------------------------------
// String / StringReg

StringNode::StringNode(NodeMapImpl* map, std::string name, bool isRegister) : ValueNode(map, std::move(name)) {
  // The presence of m_register separates a StringReg from a String. A String takes its text from
  // m_pointer if pValue set one, and otherwise from m_value.
  if (isRegister) m_register.emplace();
}

bool StringNode::ParseElement(const pugi::xml_node& e, Loader& L) {
  const char* elementName = e.name();
  const uint64_t elementKey = NameKey(elementName);
  if (m_register && m_register->Parse(*this, e, L)) return true;
  if (!m_register && GCE_ELEMENT_IS("Value")) {
    m_value = ElementText(e);
    return true;
  }
  if (!m_register && GCE_ELEMENT_IS("pValue")) {
    // The cast gives null for a node of another kind, which is refused at load, so later code can
    // use m_pointer without checking its type.
    m_pointer = dynamic_cast<StringNode*>(L.Input(*this, e));
    if (!m_pointer) L.Fail(ExceptionKind::Property, "pValue of a String must name a String or StringReg", e);
    return true;
  }
  return NodeBase::ParseElement(e, L);
}

void StringNode::Finish(Loader& L) {
  if (m_register) m_register->Finish(*this, L, MaxRegisterLength);
}

// A pointing String has the access mode of its target; one that holds its own text is always RW at
// this level.
EAccessMode StringNode::OwnAccessMode() const {
  if (m_pointer) return m_pointer->AccessMode();
  return m_register ? m_register->AccessMode() : RW;
}

std::string StringNode::Read(bool verify, bool ignoreCache) {
  // Either flag forces a fresh read. Both are also passed along a pValue chain, so a cached value
  // further down does not answer instead.
  if (m_valueValid && !verify && !ignoreCache) return m_cache;
  NodeMapImpl::DepthGuard guard(m_map);
  EvaluationGuard evaluating(*this, EvalValue);
  std::string value;
  if (m_pointer) {
    value = m_pointer->Read(verify, ignoreCache);
  } else if (m_register) {
    std::vector<uint8_t> bytes(size_t(m_register->Length()));
    m_register->ReadBytes(bytes.data(), int64_t(bytes.size()));
    // The text ends at the first zero byte, or at the end of the register if there is none: bytes
    // 41 42 00 43 read as "AB".
    size_t end = 0;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    value.assign(reinterpret_cast<const char*>(bytes.data()), end);
  } else {
    value = m_value;
  }
  // Comes before Remember, so if this check throws, the value just read is not cached.
  if (verify) CheckErrorNode();
  Remember(m_cache, value);
  return value;
}

// Writes to the same source Read uses: the target node, the register or the local value.
// AfterWrite is reached only if that write did not throw.
void StringNode::FromText(const std::string& text, bool verify) {
  NodeMapImpl::DepthGuard guard(m_map);
  EvaluationGuard evaluating(*this, EvalWrite);
  if (m_pointer) {
    m_pointer->FromText(text, verify);
  } else if (m_register) {
    int64_t length = m_register->Length();
    if (int64_t(text.size()) > length)
      GCE_THROW(OutOfRange, "Node '%s': text of %zu bytes is longer than the maximum length %lld.", m_name.c_str(),
                text.size(), (long long)length);
    // The full register is written with zero padding, so no tail of a longer earlier text
    // survives: "AB" in 4 bytes becomes 41 42 00 00. Text that fills the register exactly has no
    // terminator, which Read accepts.
    std::vector<uint8_t> bytes(size_t(length), 0);
    std::memcpy(bytes.data(), text.data(), text.size());
    m_register->WriteBytes(bytes.data(), length);
  } else {
    m_value = text;
  }
  AfterWrite(m_cache, text);
}

void StringNode::SetValue(const gcstring& value, bool verify) {
  Writable([&] { FromText(value, verify); });
}

gcstring StringNode::GetValue(bool verify, bool ignoreCache) {
  return Readable([&] { return Read(verify, ignoreCache); });
}

int64_t StringNode::GetMaxLength() {
  return m_map->Run([&] {
    // The limit belongs to the node at the end of the pValue chain. A String that holds its own
    // text has no register to bound it and reports the int64_t maximum.
    const StringNode* holder = this;
    while (holder->m_pointer) holder = holder->m_pointer;  // a cycle of pointers is refused at load
    return holder->m_register ? holder->m_register->Length() : std::numeric_limits<int64_t>::max();
  });
}

}  // namespace gcengine::detail
