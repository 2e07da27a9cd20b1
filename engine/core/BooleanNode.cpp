// Boolean nodes.
#include <cctype>

#include "Loader.h"
#include "Nodes.h"
#include "NumberText.h"

namespace gcengine::detail {

// ---------------------------------------------------------------------------------------------------
// Boolean

bool BooleanNode::ParseElement(const pugi::xml_node& e, Loader& L) {
  const char* elementName = e.name();
  const uint64_t elementKey = NameKey(elementName);
  if (GCE_ELEMENT_IS("Value")) {
    std::string t = ElementText(e);
    m_value.present = true;
    if (t == "true" || t == "True")
      m_value.constant = 1;
    else if (t == "false" || t == "False")
      m_value.constant = 0;
    else
      m_value.constant = L.Int(e);
  } else if (GCE_ELEMENT_IS("pValue"))
    m_value = L.Value<int64_t>(*this, e);
  else if (GCE_ELEMENT_IS("pValueCopy")) {
    m_copies.push_back(L.Ref(e));
    // A copy target is also recorded as a writing link, because Write changes that node as well.
    Links().writing.push_back(m_copies.back());
  } else if (GCE_ELEMENT_IS("OnValue"))
    m_on = L.Int(e);
  else if (GCE_ELEMENT_IS("OffValue"))
    m_off = L.Int(e);
  else
    return NodeBase::ParseElement(e, L);
  return true;
}

void BooleanNode::Finish(Loader& L) {
  // Without Value or pValue the node starts as off. This waits for Finish because OffValue may be
  // parsed after other elements.
  if (!m_value.present) {
    m_value.present = true;
    m_value.constant = m_off;
  }
}

// Access follows the referenced node; a literal value is readable and writable.
EAccessMode BooleanNode::OwnAccessMode() const { return m_value.node ? m_value.node->AccessMode() : RW; }

bool BooleanNode::Read(bool verify, bool ignoreCache) {
  // The cached value is used only if neither verification nor a fresh read was asked for.
  if (m_valueValid && !verify && !ignoreCache) return m_cache;
  NodeMapImpl::DepthGuard guard(m_map);
  EvaluationGuard evaluating(*this, EvalValue);
  int64_t raw = m_value.Get(verify, ignoreCache);
  // With on 1 and off 0, a raw 7 throws when verifying; otherwise it reads as false, since only an
  // exact match with m_on is true.
  if (verify && raw != m_on && raw != m_off)
    GCE_THROW(Access, "Node '%s': value %lld is neither on (%lld) nor off (%lld).", m_name.c_str(), (long long)raw,
              (long long)m_on, (long long)m_off);
  if (verify) CheckErrorNode();
  bool value = raw == m_on;
  // Comes last, so a read that throws does not replace the cached value.
  Remember(m_cache, value);
  return value;
}

void BooleanNode::Write(bool value, bool verify) {
  NodeMapImpl::DepthGuard guard(m_map);
  EvaluationGuard evaluating(*this, EvalWrite);
  int64_t raw = value ? m_on : m_off;
  m_value.Set(raw, verify);
  // Copies are written after the main value and without verification. If the main write throws, no
  // copy is touched.
  for (NodeBase* copy : m_copies) copy->WriteInt(raw, false);
  AfterWrite(m_cache, value);
}

void BooleanNode::SetValue(bool value, bool verify) {
  Writable([&] { Write(value, verify); });
}

bool BooleanNode::GetValue(bool verify, bool ignoreCache) const {
  // Read updates the cache, so the const getter has to cast constness away.
  auto* self = const_cast<BooleanNode*>(this);
  return Readable([&] { return self->Read(verify, ignoreCache); });
}

void BooleanNode::FromText(const std::string& text, bool verify) {
  std::string t(Trim(text));
  // Makes " TRUE " acceptable after trimming. The unsigned char cast matters because tolower is
  // undefined for negative values other than EOF.
  for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (t == "1" || t == "true")
    Write(true, verify);
  else if (t == "0" || t == "false")
    Write(false, verify);
  else
    GCE_THROW(InvalidArgument, "Node '%s': '%s' is not a boolean (1, 0, true, false).", m_name.c_str(), text.c_str());
}

}  // namespace gcengine::detail
