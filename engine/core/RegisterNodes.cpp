// IRegister on every register kind, and the raw byte Register.
#include <cstring>

#include "Loader.h"
#include "Nodes.h"
#include "NumberText.h"

namespace gcengine::detail {

namespace {
// Transfers shorter than the register are allowed and start at its address: 2 bytes of a 4-byte
// register are its first two. A null buffer passes only with length 0.
void CheckTransfer(const NodeBase& node, const void* buffer, int64_t length, int64_t registerLength) {
  if (length < 0 || length > registerLength)
    GCE_THROW(OutOfRange, "Node '%s': transfer of %lld bytes outside the register length %lld.", node.Name().c_str(),
              (long long)length, (long long)registerLength);
  if (!buffer && length > 0) GCE_THROW(InvalidArgument, "Node '%s': null buffer.", node.Name().c_str());
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// IRegister on every register kind

template <class Base>
void RegisterNode<Base>::Set(const uint8_t* buffer, int64_t length, bool verify) {
  this->m_map->Run([&] {
    // Access is checked before Length(), since the length may itself come from another node.
    // Changed() is reached only when the write did not throw.
    this->CheckWritable();
    CheckTransfer(*this, buffer, length, this->m_register->Length());
    this->m_register->WriteBytes(buffer, length);
    this->Changed();
  });
}

template <class Base>
void RegisterNode<Base>::Get(uint8_t* buffer, int64_t length, bool verify, bool ignoreCache) {
  this->m_map->Run([&] {
    this->CheckReadable();
    CheckTransfer(*this, buffer, length, this->m_register->Length());
    // Goes to the port through the register part; no cached node value is consulted.
    this->m_register->ReadBytes(buffer, length);
  });
}

template <class Base>
int64_t RegisterNode<Base>::GetLength() {
  return this->m_map->Run([&] { return this->m_register->Length(); });
}

template <class Base>
int64_t RegisterNode<Base>::GetAddress() {
  return this->m_map->Run([&] { return this->m_register->Address(); });
}

// The member bodies above are visible only in this file, so each base needs its instantiation
// here. A new register kind without one would fail to link.
template class RegisterNode<IntegerNode>;
template class RegisterNode<FloatNode>;
template class RegisterNode<StringNode>;
template class RegisterNode<BytesNode>;

// ---------------------------------------------------------------------------------------------------
// Register (raw bytes)

bool BytesNode::ParseElement(const pugi::xml_node& e, Loader& L) {
  // The register part gets the first look at each element and returns false for those it does not
  // know, which then go to the base class.
  if (m_register->Parse(*this, e, L)) return true;
  return NodeBase::ParseElement(e, L);
}

void BytesNode::Finish(Loader& L) { m_register->Finish(*this, L, MaxRegisterLength); }

EAccessMode BytesNode::OwnAccessMode() const { return m_register->AccessMode(); }

// Caches the raw bytes, not the text, and formats them on each call: bytes 0A FF give "0x0AFF".
// When MayCache() is false the bytes stay marked invalid, so the next call reads the device again.
std::string BytesNode::ToText(bool verify, bool ignoreCache) {
  if (!m_valueValid || verify || ignoreCache) {
    m_cache.assign(size_t(m_register->Length()), 0);
    m_register->ReadBytes(m_cache.data(), int64_t(m_cache.size()));
    m_valueValid = MayCache();
  }
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  text.reserve(2 + 2 * m_cache.size());
  for (uint8_t b : m_cache) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The 0x prefix is optional, but digits must come in pairs. Short text fills the first bytes and
// the rest become zero: "0x12" on a 4-byte register writes 12 00 00 00, and a bare "0x" writes all
// zeros.
void BytesNode::FromText(const std::string& text, bool verify) {
  std::string_view t = Trim(text);
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
  int64_t length = m_register->Length();
  if (t.size() % 2 != 0 || int64_t(t.size() / 2) > length)
    GCE_THROW(InvalidArgument, "Node '%s': '%s' is not a hex byte string of at most %lld bytes.", m_name.c_str(),
              text.c_str(), (long long)length);
  std::vector<uint8_t> bytes(size_t(length), 0);
  for (size_t i = 0; i < t.size(); i += 2) {
    const int high = HexDigitValue(t[i]), low = HexDigitValue(t[i + 1]);
    if (high < 0 || low < 0)
      GCE_THROW(InvalidArgument, "Node '%s': '%s' is not a hex byte string.", m_name.c_str(), text.c_str());
    bytes[i / 2] = uint8_t(high << 4 | low);
  }
  // Reached only after every digit pair has been checked, so malformed text leaves the device
  // untouched. The full register length is written, whatever the length of the text.
  m_register->WriteBytes(bytes.data(), length);
  Changed();
}

}  // namespace gcengine::detail
