// The register part shared by every register kind: address, length, port, byte order, sign and bit field.
#include <algorithm>

#include "Loader.h"
#include "Nodes.h"
#include "NumberText.h"

namespace gcengine::detail {

// ---------------------------------------------------------------------------------------------------
// RegisterPart

int64_t RegisterPart::Address() const {
  // Sums all address terms plus index times offset for each index: a base of 0x1000 with index 3
  // and offset 4 gives 0x100C. The arithmetic is unsigned so that negative offsets and overflow
  // wrap in a defined way.
  uint64_t address = 0;
  for (const Source<int64_t>& term : addresses) address += uint64_t(term.Get());
  for (const IndexTerm& term : indexes)
    address += uint64_t(term.index->ReadInt(false, false)) * uint64_t(term.offset.Get());
  return int64_t(address);
}

// Checked on each call because a length taken from a node can change at run time; Finish can check
// only constant lengths.
int64_t RegisterPart::Length() const {
  int64_t length = length_.Get();
  if (length < 0 || length > MaxRegisterLength)
    GCE_THROW(OutOfRange, "register length %lld outside 0 to %lld", (long long)length, (long long)MaxRegisterLength);
  return length;
}

// The address is evaluated anew for each access, so changes in index or address nodes take effect
// at once. The caller must supply room for length bytes.
void RegisterPart::ReadBytes(uint8_t* buffer, int64_t length) const {
  if (!port) GCE_THROW(Access, "register has no port (no pPort in its description)");
  if (length > 0)  // an empty register (pLength 0) does not bother the device
    port->DoRead(buffer, Address(), length);
}

void RegisterPart::WriteBytes(const uint8_t* buffer, int64_t length) const {
  if (!port) GCE_THROW(Access, "register has no port (no pPort in its description)");
  if (length > 0) port->DoWrite(buffer, Address(), length);
}

EAccessMode RegisterPart::AccessMode() const {
  // A register without pPort loads but can never be accessed.
  return port ? Meet(mode, port->AccessMode()) : NA;
}

// Takes the most significant byte first, walking backwards for little endian: bytes 34 12 give
// 0x1234 as little endian and 0x3412 as big endian. Beyond 8 bytes the leading ones would be
// shifted out.
uint64_t RegisterPart::BytesToUnsigned(const uint8_t* bytes, int64_t length) const {
  uint64_t value = 0;
  for (int64_t i = 0; i < length; ++i) {
    int64_t at = endian == LittleEndian ? length - 1 - i : i;
    value = value << 8 | bytes[at];
  }
  return value;
}

// Inverse of BytesToUnsigned. High bits that do not fit are dropped: 0x1234 stored in one byte
// leaves 34.
void RegisterPart::UnsignedToBytes(uint64_t value, uint8_t* bytes, int64_t length) const {
  for (int64_t i = 0; i < length; ++i) {
    int64_t at = endian == LittleEndian ? i : length - 1 - i;
    bytes[at] = uint8_t(value >> (8 * i));
  }
}

namespace {
// Keeps the low bits and, if signed, copies the top one upwards: 0xF in 4 bits is -1 signed and 15
// unsigned. Needs bits of at least 1. The early return for 64 avoids an undefined shift by the
// full width.
int64_t SignExtend(uint64_t value, int bits, bool isSigned) {
  if (bits >= 64) return int64_t(value);
  uint64_t mask = (uint64_t(1) << bits) - 1;
  value &= mask;
  if (isSigned && (value >> (bits - 1)) & 1) value |= ~mask;
  return int64_t(value);
}
}  // namespace

// Can be 0 when a node supplies a length of 0; MinInt and MaxInt then both report 0.
int RegisterPart::FieldBits() const {
  if (masked) return msb - lsb + 1;
  return int(Length() * 8);
}

int64_t RegisterPart::ReadInt() const {
  int64_t length = Length();
  // Eight bytes is the limit of both the local buffer and the 64-bit value.
  if (length < 1 || length > 8) GCE_THROW(OutOfRange, "integer register length %lld outside 1 to 8", (long long)length);
  uint8_t bytes[8];
  ReadBytes(bytes, length);
  uint64_t raw = BytesToUnsigned(bytes, length);
  if (masked) {
    // Finish assumes 64 bits when the length comes from a node, so the field has to be checked
    // against the actual length here. Testing msb is enough because Finish leaves lsb <= msb.
    if (msb >= length * 8)
      GCE_THROW(OutOfRange, "bit field %d..%d outside a %lld-byte register", lsb, msb, (long long)length);
    // For raw 0xF0A0 and field 4..7 the shift gives 0xF0A, of which the low 4 bits are 0xA: 10
    // unsigned, -6 signed.
    return SignExtend(raw >> lsb, msb - lsb + 1, sign == Signed);
  }
  return SignExtend(raw, int(length * 8), sign == Signed);
}

// Does no range check of its own: a value too wide for the field or register is cut to its low
// bits.
void RegisterPart::WriteInt(int64_t value) const {
  int64_t length = Length();
  if (length < 1 || length > 8) GCE_THROW(OutOfRange, "integer register length %lld outside 1 to 8", (long long)length);
  uint8_t bytes[8];
  uint64_t raw = uint64_t(value);
  if (masked) {
    if (msb >= length * 8)
      GCE_THROW(OutOfRange, "bit field %d..%d outside a %lld-byte register", lsb, msb, (long long)length);
    // Read-modify-write of the bits outside the field.
    ReadBytes(bytes, length);
    uint64_t current = BytesToUnsigned(bytes, length);
    int bits = msb - lsb + 1;
    // With field 4..7 the mask is 0xF0, so writing 5 over 0xABCD gives 0xAB5D. A 64-bit field gets
    // its mask directly because shifting by 64 is undefined.
    uint64_t mask = (bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1) << lsb;
    raw = (current & ~mask) | ((raw << lsb) & mask);
  }
  UnsignedToBytes(raw, bytes, length);
  WriteBytes(bytes, length);
}

int64_t RegisterPart::MinInt() const {
  int bits = FieldBits();
  if (sign != Signed || bits <= 0) return 0;
  return bits >= 64 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (bits - 1));
}

// For 8 bits the result is 127 signed and 255 unsigned. Unsigned fields of 63 bits or more report
// the int64_t maximum, the largest value the return type can hold.
int64_t RegisterPart::MaxInt() const {
  int bits = FieldBits();
  if (bits <= 0) return 0;
  if (sign == Signed) return bits >= 64 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << (bits - 1)) - 1;
  return bits >= 63 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << bits) - 1;
}

// Returns false for an element it does not handle, so that the owning node can try it. Address
// elements, formulas and indexes accumulate as terms, whereas a repeated Length or pPort replaces
// the earlier one.
bool RegisterPart::Parse(NodeBase& owner, const pugi::xml_node& e, Loader& L) {
  const char* elementName = e.name();
  const uint64_t elementKey = NameKey(elementName);
  if (GCE_ELEMENT_IS("Address") || GCE_ELEMENT_IS("pAddress"))
    Append(addresses, L.Value<int64_t>(owner, e));
  else if (GCE_ELEMENT_IS("IntSwissKnife")) {
    Source<int64_t> term;
    term.present = true;
    term.node = L.InlineSwissKnife(owner, e);
    Append(addresses, term);
  } else if (GCE_ELEMENT_IS("pIndex"))
    indexes.push_back({L.Input(owner, e), L.IndexOffset(owner, e)});
  else if (GCE_ELEMENT_IS("Length") || GCE_ELEMENT_IS("pLength"))
    length_ = L.Value<int64_t>(owner, e);
  else if (GCE_ELEMENT_IS("AccessMode"))
    mode = L.AccessModeOf(e);
  else if (GCE_ELEMENT_IS("pPort")) {
    port = L.Input(owner, e)->AsPort();
    if (!port) L.Fail(ExceptionKind::Property, "pPort does not name a Port node", e);
  } else if (GCE_ELEMENT_IS("Sign")) {
    sign = ESign(L.Choice(e, {"Signed", "Unsigned"}));
  } else if (GCE_ELEMENT_IS("Endianess")) {
    endian = EEndianess(L.Choice(e, {"BigEndian", "LittleEndian"}));
  } else if (GCE_ELEMENT_IS("Bit")) {
    // A single bit is a field whose two ends are equal, so the code that uses lsb and msb needs no
    // special case for it.
    lsb = msb = int(L.Int(e));
    bitGiven = true;
  } else if (GCE_ELEMENT_IS("LSB")) {
    lsb = int(L.Int(e));
    bitGiven = true;
  } else if (GCE_ELEMENT_IS("MSB")) {
    msb = int(L.Int(e));
    bitGiven = true;
  } else
    return false;
  return true;
}

// Runs after parsing, as it needs the final length, byte order and bit numbers together. It leaves
// lsb and msb in the form ReadInt and WriteInt use: counted from the least significant bit, with
// lsb <= msb.
void RegisterPart::Finish(NodeBase& owner, Loader& L, int64_t maxLength) {
  pugi::xml_node none;
  if (addresses.empty()) L.Fail(ExceptionKind::Property, "register has no Address, pAddress or address formula", none);
  if (!length_.present) L.Fail(ExceptionKind::Property, "register has no Length", none);
  if (!length_.node && (length_.constant < 1 || length_.constant > maxLength))
    L.Fail(ExceptionKind::Property,
           "register Length " + std::to_string(length_.constant) + " outside 1 to " + std::to_string(maxLength), none);
  if (!masked) return;
  // A length from a node is not known yet, so the widest integer register is assumed; ReadInt and
  // WriteInt test against the real length.
  int64_t bits = length_.node ? 64 : length_.constant * 8;
  if (!bitGiven) L.Fail(ExceptionKind::Property, "bit field without Bit or LSB/MSB", none);
  // If one end is still negative it takes the value of the other, making a one-bit field. If both
  // are negative, the range check below fails.
  if (lsb < 0) lsb = msb;
  if (msb < 0) msb = lsb;
  if (lsb < 0 || msb < 0 || lsb >= bits || msb >= bits)
    L.Fail(ExceptionKind::Property, "bit numbers outside the register", none);
  if (endian == BigEndian && !length_.node) {
    // Big-endian descriptions count bits from the most significant end.
    lsb = int(bits - 1 - lsb);
    msb = int(bits - 1 - msb);
  }
  if (lsb > msb) std::swap(lsb, msb);
  (void)owner;
}

}  // namespace gcengine::detail
