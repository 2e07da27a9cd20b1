// String, raw register, Boolean, Command and enumeration nodes, and IRegister on register kinds.
#include <algorithm>
#include <cstring>

#include "Loader.h"
#include "Nodes.h"
#include "NumberText.h"

namespace gcengine::detail {

namespace {
// Accepts a transfer shorter than the register, and a null buffer only when the length is zero.
// Set and Get call it before they touch the register, so a refused transfer moves no bytes.
void CheckTransfer(const NodeBase& node, const void* buffer, int64_t length, int64_t registerLength)
{
    if (length < 0 || length > registerLength)
        GCE_THROW(OutOfRange, "Node '%s': transfer of %lld bytes outside the register length %lld.",
                  node.Name().c_str(), (long long)length, (long long)registerLength);
    if (!buffer && length > 0)
        GCE_THROW(InvalidArgument, "Node '%s': null buffer.", node.Name().c_str());
}

EAccessMode RegisterMode(const RegisterPart& r) { return r.AccessMode(); }
} // namespace

// ---------------------------------------------------------------------------------------------------
// IRegister on every register kind

template <class Base> void RegisterNode<Base>::Set(const uint8_t* buffer, int64_t length, bool verify)
{
    this->m_map->Run([&] {
        // The access check comes first, then the length check, then the write. Changed is reached
        // only when WriteBytes did not throw.
        this->CheckWritable();
        CheckTransfer(*this, buffer, length, this->m_register->Length());
        this->m_register->WriteBytes(buffer, length);
        this->Changed();
    });
}

template <class Base>
void RegisterNode<Base>::Get(uint8_t* buffer, int64_t length, bool verify, bool ignoreCache)
{
    this->m_map->Run([&] {
        this->CheckReadable();
        CheckTransfer(*this, buffer, length, this->m_register->Length());
        this->m_register->ReadBytes(buffer, length);
    });
}

template <class Base> int64_t RegisterNode<Base>::GetLength()
{
    return this->m_map->Run([&] { return this->m_register->Length(); });
}

template <class Base> int64_t RegisterNode<Base>::GetAddress()
{
    return this->m_map->Run([&] { return this->m_register->Address(); });
}

// The template members are defined in this source file, so other translation units can link only
// against the kinds instantiated here. A new register kind needs its own line.
template class RegisterNode<IntegerNode>;
template class RegisterNode<FloatNode>;
template class RegisterNode<StringNode>;
template class RegisterNode<BytesNode>;

// ---------------------------------------------------------------------------------------------------
// String / StringReg

StringNode::StringNode(NodeMapImpl* map, std::string name, bool isRegister) : ValueNode(map, std::move(name))
{
    // Whether m_register is set is what separates the two kinds of node from here on:
    // ParseElement, Finish, reading and writing all test it.
    if (isRegister)
        m_register.emplace();
}

bool StringNode::ParseElement(const pugi::xml_node& e, Loader& L)
{
    const char* elementName = e.name();
    const uint64_t elementKey = NameKey(elementName);
    // The register part gets the first look at each element. Value and pValue are taken only by a
    // node without a register; whatever remains goes to NodeBase.
    if (m_register && m_register->Parse(*this, e, L))
        return true;
    if (!m_register && GCE_ELEMENT_IS("Value")) {
        m_value = ElementText(e);
        return true;
    }
    if (!m_register && GCE_ELEMENT_IS("pValue")) {
        // Both String and StringReg are StringNode objects, so this one cast accepts either and
        // gives null for any other kind of node.
        m_pointer = dynamic_cast<StringNode*>(L.Input(*this, e));
        if (!m_pointer)
            L.Fail(ExceptionKind::Property, "pValue of a String must name a String or StringReg", e);
        return true;
    }
    return NodeBase::ParseElement(e, L);
}

void StringNode::Finish(Loader& L)
{
    if (m_register)
        m_register->Finish(*this, L, MaxRegisterLength);
}

EAccessMode StringNode::OwnAccessMode() const
{
    // The same order of sources is used by Read and FromText: the pointed-to node, then the
    // register, then the literal. A literal has no device behind it and is therefore RW.
    if (m_pointer)
        return m_pointer->AccessMode();
    return m_register ? RegisterMode(*m_register) : RW;
}

// Returns the cached text unless verify or ignoreCache asks for a fresh value. Otherwise the text
// comes from the pointed-to node, the register or the literal, and is handed to Remember at the
// end.
std::string StringNode::Read(bool verify, bool ignoreCache)
{
    if (m_valueValid && !verify && !ignoreCache)
        return m_cache;
    NodeMapImpl::DepthGuard guard(m_map);
    EvaluationGuard evaluating(*this, EvalValue);
    std::string value;
    if (m_pointer) {
        value = m_pointer->Read(verify, ignoreCache);
    } else if (m_register) {
        std::vector<uint8_t> bytes(size_t(m_register->Length()));
        m_register->ReadBytes(bytes.data(), int64_t(bytes.size()));
        size_t end = 0;
        // Text ends at the first zero byte, or at the register's end if there is none: the bytes
        // 41 42 00 43 read as "AB".
        while (end < bytes.size() && bytes[end] != 0)
            ++end;
        value.assign(reinterpret_cast<const char*>(bytes.data()), end);
    } else {
        value = m_value;
    }
    // Checked before Remember, so a value whose check throws is not stored in the cache.
    if (verify)
        CheckErrorNode();
    Remember(m_cache, value);
    return value;
}

// Passes the text to the pointed-to node, the register or the literal, then lets AfterWrite deal
// with the cache. It makes no access check of its own; SetValue wraps it in Writable for that.
void StringNode::FromText(const std::string& text, bool verify)
{
    NodeMapImpl::DepthGuard guard(m_map);
    EvaluationGuard evaluating(*this, EvalWrite);
    if (m_pointer) {
        m_pointer->FromText(text, verify);
    } else if (m_register) {
        int64_t length = m_register->Length();
        // Text that fills the register exactly is allowed and is stored without a terminating
        // zero, which Read copes with.
        if (int64_t(text.size()) > length)
            GCE_THROW(OutOfRange, "Node '%s': text of %zu bytes is longer than the maximum length %lld.",
                      m_name.c_str(), text.size(), (long long)length);
        // The whole register is written, padded with zeros, so no tail of a longer old text
        // survives: "AB" in a 4-byte register is sent as 41 42 00 00.
        std::vector<uint8_t> bytes(size_t(length), 0);
        std::memcpy(bytes.data(), text.data(), text.size());
        m_register->WriteBytes(bytes.data(), length);
    } else {
        m_value = text;
    }
    AfterWrite(m_cache, text);
}

void StringNode::SetValue(const gcstring& value, bool verify)
{
    Writable([&] { FromText(value, verify); });
}

gcstring StringNode::GetValue(bool verify, bool ignoreCache)
{
    return Readable([&] { return Read(verify, ignoreCache); });
}

// Follows the chain of pointers to the node that really holds the text. A register limits the
// length to its own size; a literal has no limit, which is reported as the int64_t maximum.
int64_t StringNode::GetMaxLength()
{
    return m_map->Run([&] {
        const StringNode* holder = this;
        while (holder->m_pointer)
            holder = holder->m_pointer; // a cycle of pointers is refused at load
        return holder->m_register ? holder->m_register->Length() : std::numeric_limits<int64_t>::max();
    });
}

// ---------------------------------------------------------------------------------------------------
// Register (raw bytes)

bool BytesNode::ParseElement(const pugi::xml_node& e, Loader& L)
{
    // Unlike StringNode, this class uses m_register without testing it, so it must be set before
    // parsing starts.
    if (m_register->Parse(*this, e, L))
        return true;
    return NodeBase::ParseElement(e, L);
}

void BytesNode::Finish(Loader& L) { m_register->Finish(*this, L, MaxRegisterLength); }

EAccessMode BytesNode::OwnAccessMode() const { return RegisterMode(*m_register); }

// The cache holds the raw bytes, not the text, so the hex string is rebuilt on each call, even on
// a cache hit.
std::string BytesNode::ToText(bool verify, bool ignoreCache)
{
    if (!m_valueValid || verify || ignoreCache) {
        m_cache.assign(size_t(m_register->Length()), 0);
        m_register->ReadBytes(m_cache.data(), int64_t(m_cache.size()));
        // When MayCache returns false the bytes serve this call only, and the next call reads the
        // register again.
        m_valueValid = MayCache();
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    text.reserve(2 + 2 * m_cache.size());
    // Two upper-case digits per byte in register order, so the bytes 0A FF give "0x0AFF".
    for (uint8_t b : m_cache) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Takes hex digits with or without the 0x prefix and always writes the full register. All digits
// are checked before the write, so bad text leaves the register as it was.
void BytesNode::FromText(const std::string& text, bool verify)
{
    std::string_view t = Trim(text);
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t.remove_prefix(2);
    int64_t length = m_register->Length();
    // Each byte needs two digits, so an odd count is refused. Empty text passes this test and
    // writes all zeros.
    if (t.size() % 2 != 0 || int64_t(t.size() / 2) > length)
        GCE_THROW(InvalidArgument, "Node '%s': '%s' is not a hex byte string of at most %lld bytes.",
                  m_name.c_str(), text.c_str(), (long long)length);
    // Short input fills the register from its first byte and the rest stays zero: "0x0102" for a
    // 4-byte register is sent as 01 02 00 00.
    std::vector<uint8_t> bytes(size_t(length), 0);
    for (size_t i = 0; i < t.size(); i += 2) {
        const int high = HexDigitValue(t[i]), low = HexDigitValue(t[i + 1]);
        if (high < 0 || low < 0)
            GCE_THROW(InvalidArgument, "Node '%s': '%s' is not a hex byte string.", m_name.c_str(), text.c_str());
        bytes[i / 2] = uint8_t(high << 4 | low);
    }
    m_register->WriteBytes(bytes.data(), length);
    Changed();
}

// ---------------------------------------------------------------------------------------------------
// Boolean

bool BooleanNode::ParseElement(const pugi::xml_node& e, Loader& L)
{
    const char* elementName = e.name();
    const uint64_t elementKey = NameKey(elementName);
    if (GCE_ELEMENT_IS("Value")) {
        std::string t = ElementText(e);
        m_value.present = true;
        // The words are matched in just these spellings; any other text is left to the loader to
        // read as an integer.
        if (t == "true" || t == "True")
            m_value.constant = 1;
        else if (t == "false" || t == "False")
            m_value.constant = 0;
        else
            m_value.constant = L.Int(e);
    } else if (GCE_ELEMENT_IS("pValue"))
        m_value = L.Value<int64_t>(*this, e);
    else if (GCE_ELEMENT_IS("pValueCopy")) {
        // Each copy target is kept twice: in m_copies for Write to use, and in the node's writing
        // links.
        m_copies.push_back(L.Ref(e));
        Links().writing.push_back(m_copies.back());
    } else if (GCE_ELEMENT_IS("OnValue"))
        m_on = L.Int(e);
    else if (GCE_ELEMENT_IS("OffValue"))
        m_off = L.Int(e);
    else
        return NodeBase::ParseElement(e, L);
    return true;
}

void BooleanNode::Finish(Loader& L)
{
    // A Boolean without a value starts as off. This has to wait until Finish because OffValue may
    // come after the other elements and change m_off.
    if (!m_value.present) {
        m_value.present = true;
        m_value.constant = m_off;
    }
}

EAccessMode BooleanNode::OwnAccessMode() const { return m_value.node ? m_value.node->AccessMode() : RW; }

bool BooleanNode::Read(bool verify, bool ignoreCache)
{
    if (m_valueValid && !verify && !ignoreCache)
        return m_cache;
    NodeMapImpl::DepthGuard guard(m_map);
    EvaluationGuard evaluating(*this, EvalValue);
    int64_t raw = m_value.Get(verify, ignoreCache);
    // Only a verified read rejects a number that is neither on nor off. Without verify, anything
    // other than m_on counts as false: with on 1 and off 0, a raw 3 reads as false.
    if (verify && raw != m_on && raw != m_off)
        GCE_THROW(Access, "Node '%s': value %lld is neither on (%lld) nor off (%lld).", m_name.c_str(),
                  (long long)raw, (long long)m_on, (long long)m_off);
    if (verify)
        CheckErrorNode();
    bool value = raw == m_on;
    Remember(m_cache, value);
    return value;
}

void BooleanNode::Write(bool value, bool verify)
{
    NodeMapImpl::DepthGuard guard(m_map);
    EvaluationGuard evaluating(*this, EvalWrite);
    // The number is chosen once, so the main value and all copies receive the same one.
    int64_t raw = value ? m_on : m_off;
    m_value.Set(raw, verify);
    // The copies follow the main value and are written without verification. If Set throws, none
    // of them has been touched.
    for (NodeBase* copy : m_copies)
        copy->WriteInt(raw, false);
    AfterWrite(m_cache, value);
}

void BooleanNode::SetValue(bool value, bool verify)
{
    Writable([&] { Write(value, verify); });
}

bool BooleanNode::GetValue(bool verify, bool ignoreCache) const
{
    // The getter is const, but Read refreshes the cached value, so constness is cast away for that
    // call.
    auto* self = const_cast<BooleanNode*>(this);
    return Readable([&] { return self->Read(verify, ignoreCache); });
}

void BooleanNode::FromText(const std::string& text, bool verify)
{
    std::string t(Trim(text));
    for (char& c : t)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (t == "1" || t == "true")
        Write(true, verify);
    else if (t == "0" || t == "false")
        Write(false, verify);
    else
        GCE_THROW(InvalidArgument, "Node '%s': '%s' is not a boolean (1, 0, true, false).", m_name.c_str(),
                  text.c_str());
}

// ---------------------------------------------------------------------------------------------------
// Command

bool CommandNode::ParseElement(const pugi::xml_node& e, Loader& L)
{
    const char* elementName = e.name();
    const uint64_t elementKey = NameKey(elementName);
    if (GCE_ELEMENT_IS("Value") || GCE_ELEMENT_IS("pValue"))
        m_value = L.Value<int64_t>(*this, e);
    else if (GCE_ELEMENT_IS("CommandValue") || GCE_ELEMENT_IS("pCommandValue"))
        m_commandValue = L.Value<int64_t>(*this, e, false);
    else
        return NodeBase::ParseElement(e, L);
    return true;
}

void CommandNode::Finish(Loader& L)
{
    // Without a target there is nothing to write, so this is a load failure. An empty XML node is
    // passed because no single element is to blame.
    if (!m_value.present)
        L.Fail(ExceptionKind::Property, "Command without Value or pValue", pugi::xml_node());
    // A Command that gives no command value writes 1.
    if (!m_commandValue.present) {
        m_commandValue.present = true;
        m_commandValue.constant = 1;
    }
}

EAccessMode CommandNode::OwnAccessMode() const { return m_value.node ? m_value.node->AccessMode() : RW; }

int64_t CommandNode::ReadInt(bool verify, bool ignoreCache)
{
    NodeMapImpl::DepthGuard guard(m_map);
    EvaluationGuard evaluating(*this, EvalValue);
    return m_value.Get(verify, ignoreCache);
}

void CommandNode::WriteInt(int64_t value, bool verify)
{
    m_value.Set(value, verify);
    Changed();
}

// Starts the command by writing the command value to the target. It does not wait for the device;
// callers poll IsDone for completion.
void CommandNode::Execute(bool verify)
{
    m_map->Run([&] {
        CheckWritable();
        m_value.Set(m_commandValue.Get(), verify);
        // Remembers that a completion is still to be announced. IsDone clears it.
        m_pending = true;
        Changed();
    });
}

// A command counts as done once its target no longer holds the command value: after writing 1, a
// device that resets the register to 0 has finished. If the target cannot be read, there is
// nothing to compare and the answer is true.
bool CommandNode::IsDone(bool verify)
{
    return m_map->Run([&] {
        EAccessMode mode = AccessMode();
        if (mode == NI)
            GCE_THROW(Access, "Node '%s' is not implemented.", m_name.c_str());
        bool done = true;
        // The target is read with ignoreCache set, because the device changes it on its own and a
        // cached value could still be the one just written.
        if (m_value.node && (mode == RO || mode == RW)) // a literal command completes at once
            done = m_value.Get(false, true) != m_commandValue.Get();
        // The first poll that finds the command finished calls Changed; clearing m_pending keeps
        // later polls from doing so again.
        if (done && m_pending) {
            m_pending = false;
            Changed();
        }
        return done;
    });
}

std::string CommandNode::ToText(bool, bool)
{
    int64_t v = m_value.Get(false, true);
    // The text tells whether the command is still running: "1" while the target holds the command
    // value, "0" afterwards.
    return v != m_commandValue.Get() ? "1" : "0";
}

// Any accepted text starts the command just as Execute does, including the m_pending mark. The
// match is case-sensitive, and "0" is refused because a command cannot be un-executed by text.
void CommandNode::FromText(const std::string& text, bool verify)
{
    std::string t(Trim(text));
    if (t != "1" && t != "true" && t != "Execute")
        GCE_THROW(InvalidArgument, "Node '%s': '%s' does not execute a command (use 1).", m_name.c_str(),
                  text.c_str());
    m_value.Set(m_commandValue.Get(), verify);
    m_pending = true;
    Changed();
}

// ---------------------------------------------------------------------------------------------------
// Enumeration entries

bool EnumEntryNode::ParseElement(const pugi::xml_node& e, Loader& L)
{
    const char* elementName = e.name();
    const uint64_t elementKey = NameKey(elementName);
    if (GCE_ELEMENT_IS("Value"))
        m_value = L.Int(e);
    else if (GCE_ELEMENT_IS("NumericValue")) {
        m_numeric = L.Float(e);
        // The flag tells an explicit NumericValue of 0 from a missing one; GetNumericValue falls
        // back to the integer value only when none was given.
        m_numericGiven = true;
    } else if (GCE_ELEMENT_IS("Symbolic"))
        m_symbolic = L.Text(e);
    else if (GCE_ELEMENT_IS("IsSelfClearing"))
        m_selfClearing = L.YesNo(e);
    else
        return NodeBase::ParseElement(e, L);
    return true;
}

int64_t EnumEntryNode::GetValue()
{
    return m_value;
}

double EnumEntryNode::GetNumericValue() { return m_numericGiven ? m_numeric : double(m_value); }

bool EnumEntryNode::IsSelfClearing() { return m_selfClearing; }

void EnumEntryNode::FromText(const std::string&, bool)
{
    GCE_THROW(Access, "Enumeration entry '%s' cannot be written.", m_name.c_str());
}

// Everything but NI and NA counts as available, so an entry's mode need not allow reading or
// writing.
bool EnumEntryNode::IsAvailableEntry() const
{
    EAccessMode mode = AccessMode();
    return mode != NI && mode != NA;
}

// ---------------------------------------------------------------------------------------------------
// Enumeration

bool EnumerationNode::ParseElement(const pugi::xml_node& e, Loader& L)
{
    const char* elementName = e.name();
    const uint64_t elementKey = NameKey(elementName);
    // Returning true marks the element as handled, so it does not fall through to NodeBase.
    if (GCE_ELEMENT_IS("EnumEntry"))
        return true; // entries are nodes of their own
    if (GCE_ELEMENT_IS("Value") || GCE_ELEMENT_IS("pValue"))
        m_value = L.Value<int64_t>(*this, e);
    else if (GCE_ELEMENT_IS("pValueCopy")) {
        m_copies.push_back(L.Ref(e));
        Links().writing.push_back(m_copies.back());
    } else
        return NodeBase::ParseElement(e, L);
    return true;
}

void EnumerationNode::Finish(Loader& L)
{
    if (!m_value.present)
        L.Fail(ExceptionKind::Property, "Enumeration without Value or pValue", pugi::xml_node());
    // Registers this node as a dependent of each of its entries, so m_entries must be filled
    // before Finish runs.
    for (EnumEntryNode* entry : m_entries)
        entry->Links().dependents.push_back(this);
}

EAccessMode EnumerationNode::OwnAccessMode() const { return m_value.node ? m_value.node->AccessMode() : RW; }

// Exact, case-sensitive search that ignores availability; callers that care must test the entry
// themselves. With duplicate names the first entry wins. Returns null when nothing matches.
EnumEntryNode* EnumerationNode::FindEntry(const std::string& symbolic)
{
    for (EnumEntryNode* e : m_entries)
        if (e->Symbolic() == symbolic)
            return e;
    return nullptr;
}

EnumEntryNode* EnumerationNode::EntryOf(int64_t value) const
{
    for (EnumEntryNode* e : m_entries)
        if (e->Value() == value)
            return e;
    return nullptr;
}

// Returns the raw number even if no entry has it, verified or not. Matching it to an entry is left
// to CurrentEntryOf.
int64_t EnumerationNode::Read(bool verify, bool ignoreCache)
{
    if (m_valueValid && !verify && !ignoreCache)
        return m_cache;
    NodeMapImpl::DepthGuard guard(m_map);
    EvaluationGuard evaluating(*this, EvalValue);
    int64_t value = m_value.Get(verify, ignoreCache);
    if (verify)
        CheckErrorNode();
    Remember(m_cache, value);
    return value;
}

void EnumerationNode::Write(int64_t value, bool verify)
{
    NodeMapImpl::DepthGuard guard(m_map);
    EvaluationGuard evaluating(*this, EvalWrite);
    // With verify, the value must belong to an available entry, and this is settled before
    // anything is written. Without it, a number that no entry lists is passed on to the target.
    if (verify) {
        EnumEntryNode* entry = EntryOf(value);
        if (!entry)
            GCE_THROW(InvalidArgument, "Node '%s': %lld is not the value of any entry.", m_name.c_str(),
                      (long long)value);
        if (!entry->IsAvailableEntry())
            GCE_THROW(Access, "Node '%s': entry '%s' is not available.", m_name.c_str(), std::string(entry->Symbolic()).c_str());
    }
    m_value.Set(value, verify);
    // Copies get the same number after the main value has been accepted, each without
    // verification.
    for (NodeBase* copy : m_copies)
        copy->WriteInt(value, false);
    AfterWrite(m_cache, value);
}

std::string EnumerationNode::ToText(bool verify, bool ignoreCache)
{
    // The entry can be used without a null test because CurrentEntryOf throws when nothing
    // matches.
    return std::string(CurrentEntryOf(Read(verify, ignoreCache))->Symbolic());
}

EnumEntryNode* EnumerationNode::CurrentEntryOf(int64_t value) const
{
    // A value the description lists no entry for is the device's fault, not a missing node.
    EnumEntryNode* entry = EntryOf(value);
    if (!entry)
        GCE_THROW(Access, "Node '%s': current value %lld matches no entry.", m_name.c_str(), (long long)value);
    return entry;
}

void EnumerationNode::FromText(const std::string& text, bool verify)
{
    EnumEntryNode* entry = FindEntry(std::string(Trim(text)));
    if (!entry)
        GCE_THROW(InvalidArgument, "Node '%s' has no entry '%s'.", m_name.c_str(), text.c_str());
    // Tested here whatever verify says, so text cannot select an unavailable entry, whereas Write
    // checks this only when verifying.
    if (!entry->IsAvailableEntry())
        GCE_THROW(Access, "Node '%s': entry '%s' is not available.", m_name.c_str(), std::string(entry->Symbolic()).c_str());
    Write(entry->Value(), verify);
}

// Appends to the caller's list without clearing it and leaves out unavailable entries. GetEntries
// also appends, but lists every entry.
void EnumerationNode::GetSymbolics(gcstring_vector& symbolics)
{
    m_map->Run([&] {
        for (EnumEntryNode* e : m_entries)
            if (e->IsAvailableEntry())
                symbolics.emplace_back(e->Symbolic());
    });
}

void EnumerationNode::GetEntries(NodeList_t& entries)
{
    m_map->Run([&] {
        for (EnumEntryNode* e : m_entries)
            entries.push_back(e);
    });
}

void EnumerationNode::SetIntValue(int64_t value, bool verify)
{
    Writable([&] { Write(value, verify); });
}

int64_t EnumerationNode::GetIntValue(bool verify, bool ignoreCache)
{
    return Readable([&] { return Read(verify, ignoreCache); });
}

// Gives null for an unknown name, as GetEntry does for an unknown value; neither looks at
// availability.
IEnumEntry* EnumerationNode::GetEntryByName(const gcstring& symbolic)
{
    return m_map->Run([&]() -> IEnumEntry* { return FindEntry(symbolic); });
}

IEnumEntry* EnumerationNode::GetEntry(int64_t value)
{
    return m_map->Run([&]() -> IEnumEntry* { return EntryOf(value); });
}

// Unlike the two lookups above, this throws instead of returning null when the current value
// matches no entry. The node must also be readable.
IEnumEntry* EnumerationNode::GetCurrentEntry(bool verify, bool ignoreCache)
{
    return m_map->Run([&]() -> IEnumEntry* {
        CheckReadable();
        return CurrentEntryOf(Read(verify, ignoreCache));
    });
}

} // namespace gcengine::detail
