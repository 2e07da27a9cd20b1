// NodeBase, ValueNode, the register part, and the simple node kinds (Category, Port, Node).
#include "Nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Loader.h"
#include "NumberText.h"

namespace gcengine::detail {

EAccessMode Meet(EAccessMode a, EAccessMode b)
{
    if (a == NI || b == NI)
        return NI;
    if (a == NA || b == NA)
        return NA;
    if (a == RW)
        return b;
    if (b == RW || a == b)
        return a;
    return NA; // RO with WO
}

const char* AccessModeName(EAccessMode mode)
{
    static const char* const names[] = {"NI", "NA", "WO", "RO", "RW"};
    return mode >= NI && mode <= RW ? names[mode] : "undefined";
}

template <> int64_t Source<int64_t>::Get(bool verify, bool ignoreCache) const
{
    return node ? node->ReadInt(verify, ignoreCache) : constant;
}
template <> double Source<double>::Get(bool verify, bool ignoreCache) const
{
    return node ? node->ReadFloat(verify, ignoreCache) : constant;
}
template <> void Source<int64_t>::Set(int64_t value, bool verify)
{
    if (node)
        node->WriteInt(value, verify);
    else
        constant = value;
}
template <> void Source<double>::Set(double value, bool verify)
{
    if (node)
        node->WriteFloat(value, verify);
    else
        constant = value;
}

// ---------------------------------------------------------------------------------------------------
// NodeBase

NodeBase::NodeBase(NodeMapImpl* map, std::string name)
    : m_map(map), m_name(std::move(name)), m_links(map->EdgeAllocator())
{
}

NodeBase::~NodeBase()
{
    for (CNodeCallback* cb : m_callbacks)
        cb->Destroy();
}

EAccessMode NodeBase::GetAccessMode() const
{
    return m_map->Run([&] { return AccessMode(); });
}

gcstring NodeBase::GetName(bool fullQualified) const
{
    if (!fullQualified)
        return m_name;
    return (m_nameSpace == Standard ? "Std::" : "Cust::") + m_name;
}

EVisibility NodeBase::GetVisibility() const
{
    return m_map->Run([&] {
        if (m_imposedVisibility == _UndefinedVisibility)
            return m_visibility;
        return m_imposedVisibility > m_visibility ? m_imposedVisibility : m_visibility;
    });
}

void NodeBase::InvalidateNode()
{
    m_map->Run([&] { Changed(); });
}

gcstring NodeBase::GetDeviceName() const { return m_map->GetDeviceName(); }

std::string NodeBase::DescriptionText(const char* element) const
{
    for (const pugi::xml_node& e : {m_element, m_outerElement})
        if (pugi::xml_node child = e.child(element))
            return ElementText(child);
    return std::string();
}

gcstring NodeBase::GetDisplayName() const
{
    std::string text = DescriptionText("DisplayName");
    return text.empty() ? m_name : text;
}

namespace {
void CopyNodes(const EdgeList& from, NodeList_t& to)
{
    for (NodeBase* n : from)
        to.push_back(n);
}
} // namespace

void NodeBase::GetChildren(NodeList_t& children, ELinkType linkType) const
{
    m_map->Run([&] {
        switch (linkType) {
        case ctParentNodes: m_map->ParentsOf(this, children); break;
        case ctReadingChildren: CopyNodes(m_links.reading, children); break;
        case ctWritingChildren: CopyNodes(m_links.writing, children); break;
        case ctInvalidatingChildren: CopyNodes(m_links.invalidators, children); break;
        case ctValueChildren: CopyNodes(m_links.valueChildren, children); break;
        case ctDependingNodes:
        case ctTerminalNodes: {
            // Breadth-first over dependents (depending) or value children (terminal), each node once.
            bool terminal = linkType == ctTerminalNodes;
            std::vector<const NodeBase*> seen{this};
            std::vector<const NodeBase*> queue{this};
            for (size_t i = 0; i < queue.size(); ++i) {
                const NodeBase* n = queue[i];
                if (terminal && n != this && (dynamic_cast<const IRegister*>(n) || n->Links().valueChildren.empty())) {
                    children.push_back(const_cast<NodeBase*>(n));
                    continue;
                }
                for (NodeBase* next : terminal ? n->Links().valueChildren : n->Links().dependents) {
                    if (std::find(seen.begin(), seen.end(), next) != seen.end())
                        continue;
                    seen.push_back(next);
                    queue.push_back(next);
                    if (!terminal)
                        children.push_back(next);
                }
            }
            if (terminal && children.empty() && dynamic_cast<const IRegister*>(this))
                children.push_back(const_cast<NodeBase*>(this));
            break;
        }
        }
    });
}

void NodeBase::GetParents(NodeList_t& parents) const
{
    m_map->Run([&] { m_map->ParentsOf(this, parents); });
}

CallbackHandleType NodeBase::RegisterCallback(CNodeCallback* callback)
{
    if (!callback)
        GCE_THROW(InvalidArgument, "null callback registered on node '%s'", m_name.c_str());
    m_map->Run([&] { m_callbacks.push_back(callback); });
    return reinterpret_cast<CallbackHandleType>(callback);
}

bool NodeBase::DeregisterCallback(CallbackHandleType handle)
{
    CNodeCallback* found = m_map->Run([&]() -> CNodeCallback* {
        for (auto it = m_callbacks.begin(); it != m_callbacks.end(); ++it) {
            if (reinterpret_cast<CallbackHandleType>(*it) == handle) {
                CNodeCallback* cb = *it;
                m_callbacks.erase(it);
                return cb;
            }
        }
        return nullptr;
    });
    if (found)
        m_map->Retire(found);
    return found != nullptr;
}

void NodeBase::GetPropertyNames(gcstring_vector& names) const
{
    ForEachProperty([&](const char* name, const char*, const char*) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    });
}

bool NodeBase::GetProperty(const gcstring& name, gcstring& value, gcstring& attribute) const
{
    bool found = false;
    value.clear();
    attribute.clear();
    ForEachProperty([&](const char* n, const char* v, const char* a) {
        if (name != n)
            return;
        // Repeated elements (pFeature, pInvalidator, ...) are joined with tabs.
        if (found) {
            value += '\t';
            attribute += '\t';
        }
        value += v;
        attribute += a;
        found = true;
    });
    return found;
}

void NodeBase::ImposeAccessMode(EAccessMode mode)
{
    m_map->Run([&] {
        m_imposed = mode;
        Changed();
    });
}

void NodeBase::ImposeVisibility(EVisibility visibility)
{
    m_map->Run([&] { m_imposedVisibility = visibility; });
}

bool NodeBase::ParseElement(const pugi::xml_node& e, Loader& L)
{
    const char* elementName = e.name();
    const uint64_t elementKey = NameKey(elementName);
    if (GCE_ELEMENT_IS("EventID"))
        m_eventID = L.Text(e);
    else if (GCE_ELEMENT_IS("Visibility"))
        m_visibility = EVisibility(L.Choice(e, {"Beginner", "Expert", "Guru", "Invisible"}));
    else if (GCE_ELEMENT_IS("IsDeprecated"))
        m_deprecated = L.YesNo(e);
    else if (GCE_ELEMENT_IS("Streamable"))
        m_streamable = L.YesNo(e);
    else if (GCE_ELEMENT_IS("ImposedAccessMode"))
        m_imposed = L.AccessModeOf(e);
    else if (GCE_ELEMENT_IS("Cachable"))
        m_caching = ECachingMode(L.Choice(e, {"NoCache", "WriteThrough", "WriteAround"}));
    else if (GCE_ELEMENT_IS("PollingTime"))
        m_pollingTime = L.Int(e);
    else if (GCE_ELEMENT_IS("pIsImplemented"))
        m_pIsImplemented = L.Reading(*this, e);
    else if (GCE_ELEMENT_IS("pIsAvailable"))
        m_pIsAvailable = L.Reading(*this, e);
    else if (GCE_ELEMENT_IS("pIsLocked"))
        m_pIsLocked = L.Reading(*this, e);
    else if (GCE_ELEMENT_IS("pBlockPolling"))
        m_pBlockPolling = L.Ref(e);
    else if (GCE_ELEMENT_IS("pError"))
        m_pError = L.Ref(e);
    else if (GCE_ELEMENT_IS("pAlias"))
        m_pAlias = L.Ref(e);
    else if (GCE_ELEMENT_IS("pCastAlias"))
        m_pCastAlias = L.Ref(e);
    else if (GCE_ELEMENT_IS("pInvalidator"))
        Append(m_links.invalidators, L.Ref(e));
    else if (GCE_ELEMENT_IS("pSelected"))
        Append(m_links.selected, L.Ref(e));
    else
        return false;
    return true;
}

int64_t NodeBase::ReadInt(bool, bool)
{
    GCE_THROW(LogicalError, "node '%s' (%s) has no integer value", m_name.c_str(), KindName());
}

void NodeBase::WriteInt(int64_t, bool)
{
    GCE_THROW(LogicalError, "node '%s' (%s) cannot be written as an integer", m_name.c_str(), KindName());
}

void NodeBase::WriteFloat(double value, bool verify)
{
    WriteInt(ClampToInt64(value), verify);
}

int64_t ClampToInt64(double value)
{
    if (!(value == value))
        GCE_THROW(Runtime, "not-a-number where an integer is needed");
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return std::llround(value);
}

void NodeBase::FileEdges(std::vector<NodeBase*>& polled)
{
    // A node's own edges are filed together, so a repeat is always the last one filed.
    auto file = [](EdgeList& list, NodeBase* node) {
        if (list.empty() || list.back() != node)
            Append(list, node);
    };
    for (NodeBase* r : m_links.reading)
        file(r->m_links.dependents, this);
    for (NodeBase* i : m_links.invalidators)
        file(i->m_links.dependents, this);
    for (NodeBase* s : m_links.selected) {
        file(s->m_links.selecting, this);
        file(m_links.dependents, s);
    }
    if (m_pollingTime > 0)
        polled.push_back(this);
}

void NodeBase::SettleCaching()
{
    // The weakest caching among the node and its inputs: NoCache < WriteAround < WriteThrough.
    auto rank = [](ECachingMode m) { return m == NoCache ? 0 : m == WriteAround ? 1 : 2; };
    ECachingMode caching = OwnCaching();
    for (NodeBase* c : m_links.valueChildren)
        if (rank(c->m_effectiveCaching) < rank(caching))
            caching = c->m_effectiveCaching;
    m_effectiveCaching = caching;
    bool amCacheable = true;
    for (NodeBase* flag : {m_pIsImplemented, m_pIsAvailable, m_pIsLocked})
        if (flag && (flag->m_effectiveCaching == NoCache || !flag->m_amCacheable))
            amCacheable = false;
    for (NodeBase* c : m_links.valueChildren)
        if (!c->m_amCacheable)
            amCacheable = false;
    m_amCacheable = amCacheable;
}

bool NodeBase::PollDue(int64_t elapsedTimeMs)
{
    if (m_pBlockPolling) {
        try {
            if (m_pBlockPolling->ReadInt(false, false) != 0)
                return false;
        } catch (const GenericException&) {
            // a block flag that cannot be read does not block
        }
    }
    m_pollElapsed += elapsedTimeMs;
    if (m_pollElapsed < m_pollingTime)
        return false;
    m_pollElapsed = 0;
    return true;
}

EAccessMode NodeBase::AccessMode() const
{
    if (m_amValid)
        return m_amCache;
    NodeMapImpl::DepthGuard guard(m_map);
    EvaluationGuard evaluating(*this, EvalAccess);
    EAccessMode mode;
    if (m_pIsImplemented && !Flag(m_pIsImplemented, false))
        mode = NI;
    else if (m_pIsAvailable && !Flag(m_pIsAvailable, false))
        mode = NA;
    else {
        mode = OwnAccessMode();
        if (m_pIsLocked && Flag(m_pIsLocked, true))
            mode = Meet(mode, RO);
    }
    mode = Meet(mode, m_imposed);
    if (m_amCacheable) {
        m_amCache = mode;
        m_amValid = true;
    }
    return mode;
}

bool NodeBase::Flag(NodeBase* node, bool onError) const
{
    try {
        return node->ReadInt(false, false) != 0;
    } catch (const AccessException&) {
        return onError;
    }
}

NodeBase::EvaluationGuard::EvaluationGuard(const NodeBase& node, Evaluating what) : m_node(node), m_what(what)
{
    if (node.m_evaluating & what) {
        static const char* const kinds[] = {"value", "access mode", "minimum", "maximum", "increment", "write"};
        int bit = 0;
        while ((1 << bit) != what)
            ++bit;
        GCE_THROW(Property, "reference cycle: evaluating the %s of node '%s' needs that %s again", kinds[bit],
                  node.Name().c_str(), kinds[bit]);
    }
    node.m_evaluating |= what;
}

void NodeBase::CheckReadable() const
{
    EAccessMode mode = AccessMode();
    if (mode != RO && mode != RW)
        GCE_THROW(Access, "Node '%s' is not readable (access mode %s).", m_name.c_str(), AccessModeName(mode));
}

void NodeBase::CheckWritable() const
{
    EAccessMode mode = AccessMode();
    if (mode != WO && mode != RW)
        GCE_THROW(Access, "Node '%s' is not writable (access mode %s).", m_name.c_str(), AccessModeName(mode));
}

void NodeBase::CheckAvailable() const
{
    EAccessMode mode = AccessMode();
    if (mode == NI)
        GCE_THROW(Access, "Node '%s' is not implemented.", m_name.c_str());
    if (mode == NA)
        GCE_THROW(Access, "Node '%s' is not available.", m_name.c_str());
}

// ---------------------------------------------------------------------------------------------------
// ValueNode

gcstring ValueNode::ToString(bool verify, bool ignoreCache)
{
    return Readable([&] { return ToText(verify, ignoreCache); });
}

void ValueNode::FromString(const gcstring& value, bool verify)
{
    Writable([&] { FromText(value, verify); });
}

bool ValueNode::IsValueCacheValid() const
{
    return m_map->Run([&] { return m_valueValid; });
}

void ValueNode::GetSelectedFeatures(FeatureList_t& features) const
{
    m_map->Run([&] {
        for (NodeBase* n : Links().selected)
            if (auto* v = dynamic_cast<IValue*>(n))
                features.push_back(v);
    });
}

void ValueNode::GetSelectingFeatures(FeatureList_t& features) const
{
    m_map->Run([&] {
        for (NodeBase* n : Links().selecting)
            if (auto* v = dynamic_cast<IValue*>(n))
                features.push_back(v);
    });
}

void ValueNode::CheckErrorNode()
{
    if (!m_pError)
        return;
    int64_t code = m_pError->ReadInt(false, true);
    if (code == 0)
        return;
    std::string text = std::to_string(code);
    if (auto* e = dynamic_cast<EnumerationNode*>(m_pError))
        if (EnumEntryNode* entry = e->EntryOf(code))
            text = std::string(entry->Symbolic());
    GCE_THROW(Access, "Node '%s' reports error '%s' (from '%s')", m_name.c_str(), text.c_str(),
              m_pError->Name().c_str());
}

// ---------------------------------------------------------------------------------------------------
// RegisterPart

int64_t RegisterPart::Address() const
{
    uint64_t address = 0;
    for (const Source<int64_t>& term : addresses)
        address += uint64_t(term.Get());
    for (const IndexTerm& term : indexes)
        address += uint64_t(term.index->ReadInt(false, false)) * uint64_t(term.offset.Get());
    return int64_t(address);
}

int64_t RegisterPart::Length() const
{
    int64_t length = length_.Get();
    if (length < 0 || length > MaxRegisterLength)
        GCE_THROW(OutOfRange, "register length %lld outside 0 to %lld", (long long)length,
                  (long long)MaxRegisterLength);
    return length;
}

void RegisterPart::ReadBytes(uint8_t* buffer, int64_t length) const
{
    if (!port)
        GCE_THROW(Access, "register has no port (no pPort in its description)");
    if (length > 0) // an empty register (pLength 0) does not bother the device
        port->DoRead(buffer, Address(), length);
}

void RegisterPart::WriteBytes(const uint8_t* buffer, int64_t length) const
{
    if (!port)
        GCE_THROW(Access, "register has no port (no pPort in its description)");
    if (length > 0)
        port->DoWrite(buffer, Address(), length);
}

EAccessMode RegisterPart::AccessMode() const
{
    // A register without pPort loads but can never be accessed.
    return port ? Meet(mode, port->AccessMode()) : NA;
}

uint64_t RegisterPart::BytesToUnsigned(const uint8_t* bytes, int64_t length) const
{
    uint64_t value = 0;
    for (int64_t i = 0; i < length; ++i) {
        int64_t at = endian == LittleEndian ? length - 1 - i : i;
        value = value << 8 | bytes[at];
    }
    return value;
}

void RegisterPart::UnsignedToBytes(uint64_t value, uint8_t* bytes, int64_t length) const
{
    for (int64_t i = 0; i < length; ++i) {
        int64_t at = endian == LittleEndian ? i : length - 1 - i;
        bytes[at] = uint8_t(value >> (8 * i));
    }
}

namespace {
int64_t SignExtend(uint64_t value, int bits, bool isSigned)
{
    if (bits >= 64)
        return int64_t(value);
    uint64_t mask = (uint64_t(1) << bits) - 1;
    value &= mask;
    if (isSigned && (value >> (bits - 1)) & 1)
        value |= ~mask;
    return int64_t(value);
}
} // namespace

int RegisterPart::FieldBits() const
{
    if (masked)
        return msb - lsb + 1;
    return int(Length() * 8);
}

int64_t RegisterPart::ReadInt() const
{
    int64_t length = Length();
    if (length < 1 || length > 8)
        GCE_THROW(OutOfRange, "integer register length %lld outside 1 to 8", (long long)length);
    uint8_t bytes[8];
    ReadBytes(bytes, length);
    uint64_t raw = BytesToUnsigned(bytes, length);
    if (masked) {
        if (msb >= length * 8)
            GCE_THROW(OutOfRange, "bit field %d..%d outside a %lld-byte register", lsb, msb, (long long)length);
        return SignExtend(raw >> lsb, msb - lsb + 1, sign == Signed);
    }
    return SignExtend(raw, int(length * 8), sign == Signed);
}

void RegisterPart::WriteInt(int64_t value) const
{
    int64_t length = Length();
    if (length < 1 || length > 8)
        GCE_THROW(OutOfRange, "integer register length %lld outside 1 to 8", (long long)length);
    uint8_t bytes[8];
    uint64_t raw = uint64_t(value);
    if (masked) {
        if (msb >= length * 8)
            GCE_THROW(OutOfRange, "bit field %d..%d outside a %lld-byte register", lsb, msb, (long long)length);
        // Read-modify-write of the bits outside the field.
        ReadBytes(bytes, length);
        uint64_t current = BytesToUnsigned(bytes, length);
        int bits = msb - lsb + 1;
        uint64_t mask = (bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1) << lsb;
        raw = (current & ~mask) | ((raw << lsb) & mask);
    }
    UnsignedToBytes(raw, bytes, length);
    WriteBytes(bytes, length);
}

int64_t RegisterPart::MinInt() const
{
    int bits = FieldBits();
    if (sign != Signed || bits <= 0)
        return 0;
    return bits >= 64 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (bits - 1));
}

int64_t RegisterPart::MaxInt() const
{
    int bits = FieldBits();
    if (bits <= 0)
        return 0;
    if (sign == Signed)
        return bits >= 64 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << (bits - 1)) - 1;
    return bits >= 63 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << bits) - 1;
}

bool RegisterPart::Parse(NodeBase& owner, const pugi::xml_node& e, Loader& L)
{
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
        if (!port)
            L.Fail(ExceptionKind::Property, "pPort does not name a Port node", e);
    } else if (GCE_ELEMENT_IS("Sign")) {
        sign = ESign(L.Choice(e, {"Signed", "Unsigned"}));
    } else if (GCE_ELEMENT_IS("Endianess")) {
        endian = EEndianess(L.Choice(e, {"BigEndian", "LittleEndian"}));
    } else if (GCE_ELEMENT_IS("Bit")) {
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

void RegisterPart::Finish(NodeBase& owner, Loader& L, int64_t maxLength)
{
    pugi::xml_node none;
    if (addresses.empty())
        L.Fail(ExceptionKind::Property, "register has no Address, pAddress or address formula", none);
    if (!length_.present)
        L.Fail(ExceptionKind::Property, "register has no Length", none);
    if (!length_.node && (length_.constant < 1 || length_.constant > maxLength))
        L.Fail(ExceptionKind::Property,
               "register Length " + std::to_string(length_.constant) + " outside 1 to " + std::to_string(maxLength),
               none);
    if (!masked)
        return;
    int64_t bits = length_.node ? 64 : length_.constant * 8;
    if (!bitGiven)
        L.Fail(ExceptionKind::Property, "bit field without Bit or LSB/MSB", none);
    if (lsb < 0)
        lsb = msb;
    if (msb < 0)
        msb = lsb;
    if (lsb < 0 || msb < 0 || lsb >= bits || msb >= bits)
        L.Fail(ExceptionKind::Property, "bit numbers outside the register", none);
    if (endian == BigEndian && !length_.node) {
        // Big-endian descriptions count bits from the most significant end.
        lsb = int(bits - 1 - lsb);
        msb = int(bits - 1 - msb);
    }
    if (lsb > msb)
        std::swap(lsb, msb);
    (void)owner;
}

// ---------------------------------------------------------------------------------------------------
// Category, Port, plain Node

void CategoryNode::GetFeatures(FeatureList_t& features) const
{
    m_map->Run([&] {
        for (NodeBase* n : m_features)
            if (auto* v = dynamic_cast<IValue*>(n))
                features.push_back(v);
    });
}

bool CategoryNode::ParseElement(const pugi::xml_node& e, Loader& L)
{
    const char* elementName = e.name();
    const uint64_t elementKey = NameKey(elementName);
    if (GCE_ELEMENT_IS("pFeature")) {
        m_features.push_back(L.Ref(e));
        return true;
    }
    return NodeBase::ParseElement(e, L);
}

void CategoryNode::FromText(const std::string&, bool)
{
    GCE_THROW(Access, "Category '%s' cannot be written.", m_name.c_str());
}

void PortNode::DoRead(void* buffer, int64_t address, int64_t length)
{
    if (!m_impl)
        GCE_THROW(Access, "Port '%s' is not connected.", m_name.c_str());
    if (length < 0 || (!buffer && length > 0))
        GCE_THROW(InvalidArgument, "bad buffer or length for port '%s'", m_name.c_str());
    m_impl->Read(buffer, address, length);
}

void PortNode::DoWrite(const void* buffer, int64_t address, int64_t length)
{
    if (!m_impl)
        GCE_THROW(Access, "Port '%s' is not connected.", m_name.c_str());
    if (length < 0 || (!buffer && length > 0))
        GCE_THROW(InvalidArgument, "bad buffer or length for port '%s'", m_name.c_str());
    m_impl->Write(buffer, address, length);
    if (m_recording) {
        std::lock_guard<std::mutex> guard(m_recording->mutex);
        if (m_recording->list)
            m_recording->list->Write(buffer, address, length);
    }
}

void PortNode::Read(void* buffer, int64_t address, int64_t length)
{
    m_map->Run([&] { DoRead(buffer, address, length); });
}

void PortNode::Write(const void* buffer, int64_t address, int64_t length)
{
    m_map->Run([&] { DoWrite(buffer, address, length); });
}

PortNode::~PortNode() { StopRecording(); }

void PortNode::Connect(IPort* port)
{
    m_installed.clear();
    if (port && port != static_cast<IPort*>(this))
        m_installed.push_back(port);
    m_impl = m_installed.empty() ? nullptr : m_installed.back();
    Changed();
}

void PortNode::SetPortImpl(IPort* port)
{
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

IPort* PortNode::GetPortImpl() const
{
    return m_map->Run([&] { return m_impl; });
}

void PortNode::ReleasePortImpl(IPort* port)
{
    m_map->Run([&] {
        auto it = std::find(m_installed.begin(), m_installed.end(), port);
        if (it == m_installed.end())
            return;
        m_installed.erase(it);
        if (m_impl == port) {
            m_impl = m_installed.empty() ? nullptr : m_installed.back();
            Changed();
        }
    });
}

void PortNode::StartRecording(IPortWriteList* list)
{
    m_map->Run([&] {
        StopRecording();
        if (!list)
            return;
        auto link = std::make_shared<RecordingLink>();
        link->list = list;
        list->AddRecording(link);
        m_recording = std::move(link);
    });
}

void PortNode::StopRecording()
{
    m_map->Run([&] {
        if (!m_recording)
            return;
        {
            std::lock_guard<std::mutex> guard(m_recording->mutex);
            if (m_recording->list)
                m_recording->list->RemoveRecording(m_recording.get());
            m_recording->list = nullptr;
        }
        m_recording.reset();
    });
}

} // namespace gcengine::detail

namespace gcengine {

IPortWriteList::~IPortWriteList() { EndRecordings(); }

void IPortWriteList::EndRecordings()
{
    std::vector<std::shared_ptr<detail::RecordingLink>> links;
    {
        std::lock_guard<std::mutex> guard(m_recordingsMutex);
        links.swap(m_recordings);
    }
    // The list's lock is not held here: a port ending its recording takes the link's lock first.
    for (const auto& link : links) {
        std::lock_guard<std::mutex> guard(link->mutex);
        link->list = nullptr;
    }
}

void IPortWriteList::AddRecording(const std::shared_ptr<detail::RecordingLink>& link)
{
    std::lock_guard<std::mutex> guard(m_recordingsMutex);
    m_recordings.push_back(link);
}

void IPortWriteList::RemoveRecording(const detail::RecordingLink* link)
{
    std::lock_guard<std::mutex> guard(m_recordingsMutex);
    m_recordings.erase(std::remove_if(m_recordings.begin(), m_recordings.end(),
                                      [&](const auto& kept) { return kept.get() == link; }),
                       m_recordings.end());
}

} // namespace gcengine

namespace gcengine::detail {

void PortNode::Replay(IPortWriteList* list, bool invalidate)
{
    if (!list)
        GCE_THROW(InvalidArgument, "null write list replayed on port '%s'", m_name.c_str());
    m_map->Run([&] {
        if (!m_impl)
            GCE_THROW(Access, "Port '%s' is not connected.", m_name.c_str());
        list->Replay(m_impl);
        if (invalidate)
            Changed();
    });
}

bool PortNode::ParseElement(const pugi::xml_node& e, Loader& L)
{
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

EAccessMode PortNode::OwnAccessMode() const
{
    return m_impl ? m_impl->GetAccessMode() : NA;
}

bool PlainNode::ParseElement(const pugi::xml_node& e, Loader& L) { return NodeBase::ParseElement(e, L); }

} // namespace gcengine::detail
