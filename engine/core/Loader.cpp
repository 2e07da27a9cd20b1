/*
 * Turns a parsed XML description into linked nodes. Load first has Collect and Create make a node
 * for each known element and queue it, then goes through the queue to parse, finish and file the
 * edges of each one. Because the names are all registered before parsing starts, a reference may
 * point to a node further down the document. While parsing, node classes call back into helpers
 * such as Ref, Input and Value, which resolve names and record edges in the owner's links.
 * CheckGraph comes last, when the edges are complete, to refuse cycles and settle caching.
 */
#include "Loader.h"

#include <cstring>

#include "NumberText.h"

namespace gcengine::detail {

// The result points either into the document or into scratch, so the caller must keep scratch
// alive and unchanged for as long as it uses the view.
std::string_view ElementTextView(const pugi::xml_node& element, std::string& scratch) {
  // Usual case: one character-data child, viewed in place.
  pugi::xml_node child = element.first_child();
  // Text split into several children, such as 1<![CDATA[2]]>, fails the sibling test and is joined
  // below to "12". An empty element has no child and also goes below, giving an empty text.
  if (child && !child.next_sibling() && (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata))
    return Trim(child.value());
  scratch = ElementText(element);
  return scratch;
}

// Trim runs once on the joined text, so blanks where two pieces meet are kept.
std::string ElementText(const pugi::xml_node& element) {
  std::string text;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  return std::string(Trim(text));
}

// Adds the node being parsed and the element to the message, as in "bad integer 'x' in node 'Gain'
// (element <Value>)". While nodes are still being created m_current is null, so the node part is
// left out.
void Loader::Fail(ExceptionKind kind, const std::string& what, const pugi::xml_node& element) {
  std::string where;
  if (m_current) where = " in node '" + m_current->Name() + "'";
  if (element) where += std::string(" (element <") + element.name() + ">)";
  // The texts go in as arguments, not as the format, because they can hold a percent sign taken
  // from the document.
  ThrowException(kind, __FILE__, __LINE__, "%s%s", what.c_str(), where.c_str());
}

// Resolves a name but records no edge; a caller that evaluates the target should go through Input
// or Reading instead. It needs Collect to have finished, or forward references would be reported
// as undefined.
NodeBase* Loader::Ref(const pugi::xml_node& element) {
  std::string scratch;
  std::string_view name = ElementTextView(element, scratch);
  NodeBase* node = m_map.Find(name);
  if (!node) Fail(ExceptionKind::Property, "reference to undefined node '" + std::string(name) + "'", element);
  return node;
}

namespace {
// Keeps an edge list free of duplicates, so a node referenced twice by the same owner is one edge.
// The scan is linear in the length of the list.
void AddUnique(EdgeList& list, NodeBase* node) {
  for (NodeBase* n : list)
    if (n == node) return;
  Append(list, node);
}
}  // namespace

// Files the target in both lists: reading for what the owner reads, valueChildren for what its
// value is made from.
NodeBase* Loader::Input(NodeBase& owner, const pugi::xml_node& element) {
  NodeBase* node = Ref(element);
  AddUnique(owner.Links().reading, node);
  AddUnique(owner.Links().valueChildren, node);
  return node;
}

// Leaves valueChildren alone, which is the one difference from Input.
NodeBase* Loader::Reading(NodeBase& owner, const pugi::xml_node& element) {
  NodeBase* node = Ref(element);
  AddUnique(owner.Links().reading, node);
  return node;
}

// Hands out the document's own characters where it can and copies only joined or empty text into
// the map's pool.
std::string_view Loader::Text(const pugi::xml_node& element) {
  std::string scratch;
  std::string_view text = ElementTextView(element, scratch);
  // Equal data pointers mean the view lies in the local scratch, which dies on return. ElementText
  // has already trimmed that string, so the whole of it is the text to keep.
  if (text.data() == scratch.data()) return m_map.KeepText(std::move(scratch));
  return text;
}

// value is left uninitialised because it is returned only after a successful parse; Fail does not
// return.
int64_t Loader::Int(const pugi::xml_node& element) {
  int64_t value;
  std::string scratch;
  std::string_view text = ElementTextView(element, scratch);
  if (!ParseInt64(text, value)) Fail(ExceptionKind::Runtime, "bad integer '" + std::string(text) + "'", element);
  return value;
}

double Loader::Float(const pugi::xml_node& element) {
  double value;
  std::string scratch;
  std::string_view text = ElementTextView(element, scratch);
  if (!ParseDouble(text, value)) Fail(ExceptionKind::Runtime, "bad number '" + std::string(text) + "'", element);
  return value;
}

// The comparison is exact, so "yes" or "true" raises an error.
bool Loader::YesNo(const pugi::xml_node& element) {
  std::string scratch;
  std::string_view text = ElementTextView(element, scratch);
  if (text == "Yes") return true;
  if (text == "No" || text.empty())  // an empty element keeps the default
    return false;
  Fail(ExceptionKind::Runtime, "expected Yes or No, not '" + std::string(text) + "'", element);
}

int Loader::Choice(const pugi::xml_node& element, std::initializer_list<const char*> names) {
  std::string scratch;
  std::string_view text = ElementTextView(element, scratch);
  int index = 0;
  for (const char* name : names) {
    if (text == name) return index;
    ++index;
  }
  Fail(ExceptionKind::Runtime, std::string("bad ") + element.name() + " '" + std::string(text) + "'", element);
}

EAccessMode Loader::AccessModeOf(const pugi::xml_node& element) {
  // The position found here is cast to EAccessMode, so the order must match the enumeration's
  // values: "RO" is found at 3 and becomes EAccessMode(3).
  static const char* const names[] = {"NI", "NA", "WO", "RO", "RW"};
  std::string scratch;
  std::string_view text = ElementTextView(element, scratch);
  for (int i = 0; i < 5; ++i)
    if (text == names[i]) return EAccessMode(i);
  // Some descriptions abbreviate read-only and write-only.
  if (text == "R") return RO;
  if (text == "W") return WO;
  Fail(ExceptionKind::Runtime, "bad access mode '" + std::string(text) + "'", element);
}

// Reads an element that holds either a literal or a reference. With input false, a reference
// counts as read but not as part of the owner's value.
template <class T>
Source<T> Loader::Value(NodeBase& owner, const pugi::xml_node& element, bool input) {
  Source<T> source;
  source.present = true;
  // The first letter decides: <pValue> names a node, <Value> holds a constant. The test is
  // case-sensitive, so an element passed here must follow that naming.
  if (element.name()[0] == 'p') {
    source.node = input ? Input(owner, element) : Reading(owner, element);
  } else if constexpr (std::is_same<T, double>::value) {
    source.constant = Float(element);
  } else {
    source.constant = Int(element);
  }
  return source;
}
// The template's body is in this source file, so the two types that other sources may use are
// instantiated here; a further type needs its own line.
template Source<int64_t> Loader::Value<int64_t>(NodeBase&, const pugi::xml_node&, bool);
template Source<double> Loader::Value<double>(NodeBase&, const pugi::xml_node&, bool);

// Without either attribute the offset is the constant 1. If both are present, Offset wins and
// pOffset is not looked at.
Source<int64_t> Loader::IndexOffset(NodeBase& owner, const pugi::xml_node& element) {
  Source<int64_t> offset;
  offset.present = true;
  offset.constant = 1;
  if (pugi::xml_attribute a = element.attribute("Offset")) {
    if (!ParseInt64(a.value(), offset.constant))
      Fail(ExceptionKind::Runtime, std::string("bad Offset '") + a.value() + "'", element);
  } else if (pugi::xml_attribute p = element.attribute("pOffset")) {
    // Ref and Input take the name from the element's text, but here it sits in an attribute, so
    // the look-up and both edges are written out by hand.
    offset.node = m_map.Find(p.value());
    if (!offset.node)
      Fail(ExceptionKind::Property, std::string("reference to undefined node '") + p.value() + "'", element);
    AddUnique(owner.Links().reading, offset.node);
    AddUnique(owner.Links().valueChildren, offset.node);
  }
  return offset;
}

// Runs in the middle of the owner's own parsing, so it sets aside the parse state, takes the new
// node through all its steps and then puts the state back.
NodeBase* Loader::InlineSwissKnife(NodeBase& owner, const pugi::xml_node& element) {
  // The number counts inline terms over the whole document, not per owner: if the first two belong
  // to A and B, they are A_AddressTerm0 and B_AddressTerm1.
  std::string name = owner.Name() + "_AddressTerm" + std::to_string(m_inline.size());
  auto node = std::make_unique<IntegerNode>(&m_map, name, "IntSwissKnife", ValueKind::Formula);
  // The map owns the node but does not index its name, so no reference in the document can find
  // it.
  NodeBase* raw = m_map.AddHiddenNode(std::move(node));
  NodeBase* saved = m_current;
  FormulaInputs savedInputs = std::move(m_formulaInputs);  // the owner's (a register has none, but keep them)
  m_formulaInputs.Clear();
  m_current = raw;
  raw->SetDescription(element, pugi::xml_node());
  ParseChildren(*raw, element, false);
  // The loop in Load covers just m_pending, so an inline node has to be finished and have its
  // edges filed here.
  raw->Finish(*this);
  std::vector<NodeBase*> polled;  // inline terms are never polled
  raw->FileEdges(polled);
  // From here on, errors name the owner again and formula inputs are gathered for it.
  m_current = saved;
  m_formulaInputs = std::move(savedInputs);
  // Lets CheckGraph visit this node, which does not pass through Settle.
  m_inline.push_back({raw, element, pugi::xml_node()});
  AddUnique(owner.Links().reading, raw);
  AddUnique(owner.Links().valueChildren, raw);
  return raw;
}

namespace {

// Comparing the first characters skips most strcmp calls. Empty strings work, as their terminators
// are compared, but neither pointer may be null.
bool Is(const char* a, const char* b) { return a[0] == b[0] && std::strcmp(a, b) == 0; }

template <class N>
std::unique_ptr<N> MakeNumber(NodeMapImpl& map, std::string name, const char* kind, ValueKind valueKind) {
  return std::make_unique<N>(&map, std::move(name), kind, valueKind);
}

}  // namespace

// Makes the node for one element and queues it without reading its children. The name is moved
// into the node, so it must be checked before that and not used afterwards.
void Loader::Create(const pugi::xml_node& element) {
  const char* elementName = element.name();
  const uint64_t elementKey = NameKey(elementName);
  std::string name = element.attribute("Name").value();
  auto checkName = [&](const std::string& n, const pugi::xml_node& e) {
    if (n.empty()) Fail(ExceptionKind::Property, "node without a Name", e);
  };
  // Files the node under its name (one look-up serves as the duplicate check).
  auto add = [&](auto node, const pugi::xml_node& e) {
    auto* raw = node.get();
    std::unique_ptr<NodeBase> owned(std::move(node));
    // AddNode takes the pointer over only on success. On a duplicate, owned still holds the node,
    // which keeps raw->Name() valid while the message is built.
    if (!m_map.AddNode(std::move(owned))) Fail(ExceptionKind::Property, "duplicate node name '" + raw->Name() + "'", e);
    return raw;
  };
  NodeBase* node = nullptr;
  // A StructReg yields no node of its own: its entries become separate register nodes, and the
  // surrounding element is queued with each so that ParseNode can apply the shared settings.
  if (GCE_ELEMENT_IS("StructReg")) {
    for (pugi::xml_node entry = element.child("StructEntry"); entry; entry = entry.next_sibling("StructEntry")) {
      std::string entryName = entry.attribute("Name").value();
      checkName(entryName, entry);
      IntegerNode* n =
          add(MakeNumber<IntRegNode>(m_map, std::move(entryName), "StructEntry", ValueKind::Register), entry);
      n->UseBitField();
      m_pending.push_back({n, entry, element});
    }
    return;
  }
  // These kinds share one class and differ in the name passed to it.
  const char* plain = GCE_ELEMENT_IS("Node")             ? "Node"
                      : GCE_ELEMENT_IS("ConfRom")        ? "ConfRom"
                      : GCE_ELEMENT_IS("TextDesc")       ? "TextDesc"
                      : GCE_ELEMENT_IS("IntKey")         ? "IntKey"
                      : GCE_ELEMENT_IS("AdvFeatureLock") ? "AdvFeatureLock"
                      : GCE_ELEMENT_IS("SmartFeature")   ? "SmartFeature"
                                                         : nullptr;
  if (plain) {
    checkName(name, element);
    node = add(std::make_unique<PlainNode>(&m_map, std::move(name), plain), element);
  }
  // The tag is an empty std::common_type object that carries the node class as a type, so no node
  // has to be built to choose one.
  auto make = [&](auto tag) {
    using N = typename decltype(tag)::type;
    checkName(name, element);
    return add(std::make_unique<N>(&m_map, std::move(name)), element);
  };
  if (!node) {
    // One class serves several elements, told apart by the kind name and ValueKind: Integer,
    // IntSwissKnife and IntConverter all become IntegerNode. The null pointer only conveys the
    // class and is not dereferenced.
    auto number = [&](auto* tag, const char* k, ValueKind vk) -> NodeBase* {
      using N = std::remove_pointer_t<decltype(tag)>;
      checkName(name, element);
      return add(MakeNumber<N>(m_map, std::move(name), k, vk), element);
    };
    if (GCE_ELEMENT_IS("Integer"))
      node = number((IntegerNode*)nullptr, "Integer", ValueKind::Literal);
    else if (GCE_ELEMENT_IS("IntSwissKnife"))
      node = number((IntegerNode*)nullptr, "IntSwissKnife", ValueKind::Formula);
    else if (GCE_ELEMENT_IS("IntConverter"))
      node = number((IntegerNode*)nullptr, "IntConverter", ValueKind::Converter);
    else if (GCE_ELEMENT_IS("IntReg"))
      node = number((IntRegNode*)nullptr, "IntReg", ValueKind::Register);
    else if (GCE_ELEMENT_IS("MaskedIntReg")) {
      // The cast below is valid because number has just created an IntRegNode.
      node = number((IntRegNode*)nullptr, "MaskedIntReg", ValueKind::Register);
      static_cast<IntRegNode*>(node)->UseBitField();
    } else if (GCE_ELEMENT_IS("Float"))
      node = number((FloatNode*)nullptr, "Float", ValueKind::Literal);
    else if (GCE_ELEMENT_IS("SwissKnife"))
      node = number((FloatNode*)nullptr, "SwissKnife", ValueKind::Formula);
    else if (GCE_ELEMENT_IS("Converter"))
      node = number((FloatNode*)nullptr, "Converter", ValueKind::Converter);
    else if (GCE_ELEMENT_IS("FloatReg"))
      node = number((FloatRegNode*)nullptr, "FloatReg", ValueKind::Register);
    else if (GCE_ELEMENT_IS("String"))
      node = make(std::common_type<StringNode>());
    else if (GCE_ELEMENT_IS("StringReg")) {
      checkName(name, element);
      node = add(std::make_unique<StringRegNode>(&m_map, std::move(name), true), element);
    } else if (GCE_ELEMENT_IS("Register")) {
      node = make(std::common_type<RawRegisterNode>());
    } else if (GCE_ELEMENT_IS("Boolean"))
      node = make(std::common_type<BooleanNode>());
    else if (GCE_ELEMENT_IS("Command"))
      node = make(std::common_type<CommandNode>());
    else if (GCE_ELEMENT_IS("Category"))
      node = make(std::common_type<CategoryNode>());
    else if (GCE_ELEMENT_IS("Port"))
      node = make(std::common_type<PortNode>());
    else if (GCE_ELEMENT_IS("Enumeration")) {
      EnumerationNode* e = make(std::common_type<EnumerationNode>());  // takes name
      // name was moved into the node above, so the entries take the enumeration's name from the
      // node itself.
      const std::string& enumName = e->Name();
      // Queued here, ahead of its entries, so the enumeration is parsed before them; the return
      // below keeps it from being queued twice.
      m_pending.push_back({e, element, pugi::xml_node()});
      for (pugi::xml_node child = element.child("EnumEntry"); child; child = child.next_sibling("EnumEntry")) {
        const char* symbolicText = child.attribute("Name").value();
        const size_t symbolicSize = std::strlen(symbolicText);
        if (symbolicSize == 0) Fail(ExceptionKind::Property, "enumeration entry without a Name", child);
        std::string entryName;
        // 11 is the ten characters of "EnumEntry_" plus the separating underscore. For enumeration
        // Gain and entry High the result is EnumEntry_Gain_High, 11 + 4 + 4 = 19 characters. With
        // the enumeration's name included, two enumerations can each have an entry called Off.
        entryName.reserve(11 + enumName.size() + symbolicSize);
        entryName.append("EnumEntry_").append(enumName).append(1, '_').append(symbolicText, symbolicSize);
        EnumEntryNode* entry = add(std::make_unique<EnumEntryNode>(&m_map, std::move(entryName), symbolicText), child);
        e->AddEntry(entry);
        m_pending.push_back({entry, child, pugi::xml_node()});
      }
      return;
    }
  }
  if (node) m_pending.push_back({node, element, pugi::xml_node()});
  // Anything else (Extension, vendor elements) is not a node and is skipped.
}

// Flattens Group elements: their children are created as if they stood at the top level, and the
// group leaves no node.
void Loader::Collect(const pugi::xml_node& parent, int depth) {
  // Bounds the recursion. The root has depth 0, so 64 nested groups pass and the 65th raises.
  if (depth > 64) Fail(ExceptionKind::Runtime, "Group elements nested too deeply", parent);
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const char* elementName = child.name();
    const uint64_t elementKey = NameKey(elementName);
    if (GCE_ELEMENT_IS("Group"))
      Collect(child, depth + 1);
    else
      Create(child);
  }
}

// skipEntries is set when a StructReg is read on behalf of one entry, so that its sibling entries
// are not parsed into that node.
void Loader::ParseChildren(NodeBase& node, const pugi::xml_node& element, bool skipEntries) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const char* elementName = child.name();
    const uint64_t elementKey = NameKey(elementName);
    if (skipEntries && GCE_ELEMENT_IS("StructEntry")) continue;
    // Texts read on demand from the kept description, and extensions, need no parsing.
    if (GCE_ELEMENT_IS("Extension") || GCE_ELEMENT_IS("ToolTip") || GCE_ELEMENT_IS("Description") ||
        GCE_ELEMENT_IS("DisplayName") || GCE_ELEMENT_IS("DocuURL"))
      continue;
    node.ParseElement(child, *this);
  }
}

void Loader::ParseNode(const Pending& pending) {
  // Inputs left from the previous node must not reach this one. They stay filled on return, since
  // Load calls Finish next.
  m_formulaInputs.Clear();
  NodeBase& node = *pending.node;
  m_current = &node;
  const pugi::xml_node& element = pending.element;
  node.SetDescription(element, pending.structReg);
  auto nameSpaceOf = [&](const pugi::xml_node& e) {
    pugi::xml_attribute ns = e.attribute("NameSpace");
    // Without the attribute the node keeps the name space it has.
    if (!ns) return;
    if (Is(ns.value(), "Standard"))
      node.SetNameSpace(Standard);
    else if (Is(ns.value(), "Custom"))
      node.SetNameSpace(Custom);
    else
      Fail(ExceptionKind::Runtime, std::string("bad NameSpace '") + ns.value() + "'", e);
  };
  // The shared settings are read before the entry's own, so where both give a NameSpace the
  // entry's is set last. Swapping the two blocks would reverse that.
  if (pending.structReg) {
    nameSpaceOf(pending.structReg);
    ParseChildren(node, pending.structReg, true);
  }
  nameSpaceOf(element);
  ParseChildren(node, element, false);
  m_current = nullptr;
}

// The order matters: Collect registers the names, the loop resolves them, and CheckGraph needs all
// the edges.
void Loader::Load(const pugi::xml_document& document) {
  pugi::xml_node root = document.document_element();
  if (!root || !Is(root.name(), "RegisterDescription"))
    GCE_THROW(Runtime, "not a GenICam description (root element is <%s>, expected <RegisterDescription>)",
              root ? root.name() : "");
  // A root without an xmlns attribute is accepted.
  if (pugi::xml_attribute xmlns = root.attribute("xmlns")) {
    std::string ns = xmlns.value();
    if (ns != "http://www.genicam.org/GenApi/Version_1_0" && ns != "http://www.genicam.org/GenApi/Version_1_1")
      GCE_THROW(Runtime, "unsupported description schema '%s' (supported: GenApi 1.0 and 1.1)", ns.c_str());
  }
  DeviceInfoData& info = m_map.Info();
  info.modelName = root.attribute("ModelName").value();
  info.vendorName = root.attribute("VendorName").value();
  info.toolTip = root.attribute("ToolTip").value();
  info.standardNameSpace = root.attribute("StandardNameSpace").value();
  info.productGuid = root.attribute("ProductGuid").value();
  info.versionGuid = root.attribute("VersionGuid").value();
  // A missing version attribute reads as 0.
  auto version = [&](const char* major, const char* minor, const char* subMinor) {
    Version_t v;
    v.Major = uint16_t(root.attribute(major).as_uint());
    v.Minor = uint16_t(root.attribute(minor).as_uint());
    v.SubMinor = uint16_t(root.attribute(subMinor).as_uint());
    return v;
  };
  info.schemaVersion = version("SchemaMajorVersion", "SchemaMinorVersion", "SchemaSubMinorVersion");
  info.deviceVersion = version("MajorVersion", "MinorVersion", "SubMinorVersion");

  // About one node per 300 bytes of description: spare the name index most of its rehashing.
  const size_t expected = size_t(document.document_element().last_child().offset_debug() > 0
                                     ? document.document_element().last_child().offset_debug() / 300
                                     : 256);
  // The estimate divides the offset of the last top-level element by 300, so 600000 gives 2000
  // nodes; 256 is used if the offset is not positive. It is a hint, as the name index grows when
  // needed.
  m_map.Reserve(expected);
  m_pending.reserve(expected);
  Collect(root, 0);
  // Each node is parsed, finished and filed as a dependent while it is still in the cache.
  std::vector<NodeBase*> polled;
  for (const Pending& p : m_pending) {
    ParseNode(p);
    // ParseNode has cleared m_current; setting it again lets errors raised by Finish name the
    // node.
    m_current = p.node;
    p.node->Finish(*this);
    p.node->FileEdges(polled);
    // A marked feature may stand later in the queue and be unparsed as yet, so marking must not
    // depend on its parsed contents.
    if (CategoryNode* category = p.node->AsCategory())
      for (NodeBase* feature : category->Features()) feature->MarkAsFeature();
    Settle(p.node);
  }
  m_current = nullptr;
  m_map.SetPolled(std::move(polled));
  CheckGraph();
}

void Loader::Settle(NodeBase* n) {
  // A leaf (its evaluation reads no other node) is in no cycle and its caching is its own: settled
  // while it is still in the cache; the graph walk starts from the others.
  if (!n->EvaluationInput(0)) {
    // The mark is 0 for unvisited, 1 for on the current path and 2 for settled; with 2 the walk
    // passes over this leaf.
    n->Links().mark = 2;
    n->SettleCaching();
  } else {
    m_readers.push_back(n);
  }
}

void Loader::CheckGraph() {
  // This is a reference, so the inline nodes are appended to m_readers itself.
  std::vector<NodeBase*>& all = m_readers;  // document order, then the inline address formulas
  for (const Pending& p : m_inline) all.push_back(p.node);

  // Reference cycles over the edges one evaluation follows (value inputs and access flags; not
  // pMin/pMax/pInc, which a read never follows), found with an iterative depth-first walk; the
  // post-order also fixes each node's effective caching and whether its access mode may be cached.
  // What this walk cannot see (a cycle through X.Max in a formula, pValueCopy) is refused by the
  // evaluation guard when a read or write re-enters a node.
  struct Frame {
    NodeBase* node;
    // Index of the next input to follow when the walk comes back to this node.
    size_t next;
  };
  std::vector<Frame> stack;
  for (NodeBase* start : all) {
    if (start->Links().mark != 0) continue;
    stack.push_back({start, 0});
    start->Links().mark = 1;
    while (!stack.empty()) {
      // f refers into the stack and is invalid after a push or pop, so next is advanced before the
      // push and f is fetched anew on each round.
      Frame& f = stack.back();
      if (NodeBase* child = f.node->EvaluationInput(f.next)) {
        ++f.next;
        // Mark 1 means the child is still on the stack, so this edge closes a cycle.
        if (child->Links().mark == 1) {
          // The text is built backwards from the top of the stack. With A, B, C stacked and C
          // reading A, it grows from "A" to "C -> A" to "B -> C -> A", and the message reads A ->
          // B -> C -> A.
          std::string cycle = child->Name();
          for (size_t i = stack.size(); i-- > 0 && stack[i].node != child;)
            cycle = stack[i].node->Name() + " -> " + cycle;
          GCE_THROW(Property, "reference cycle: %s -> %s", child->Name().c_str(), cycle.c_str());
        }
        // A child marked 2 was settled earlier, so a node shared by several readers is walked
        // once.
        if (child->Links().mark == 0) {
          child->Links().mark = 1;
          stack.push_back({child, 0});
        }
        continue;
      }
      f.node->Links().mark = 2;
      // All inputs have mark 2 by now, so this node can rely on their settled caching.
      f.node->SettleCaching();
      stack.pop_back();
    }
  }
}

}  // namespace gcengine::detail
