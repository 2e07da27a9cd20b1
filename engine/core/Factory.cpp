// The node-map factory: reads description data (plain or zipped), merges injections and loads.
#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "Loader.h"
#include "NodeMapImpl.h"
#include "Zip.h"
#include "gcengine/NodeMapFactory.h"

namespace gcengine {

// One description as it was handed in, still zipped if it came so. origin only serves error
// messages. Factories share these objects, so they are filled in a constructor and only read
// afterwards.
struct CNodeMapFactory::Source {
  EContentType type;
  std::string data;
  std::string origin;
};

namespace {

using detail::ElementText;

// Returns a string of its own in both cases, because Parse works in place and would otherwise
// overwrite the factory's data, which further maps need.
std::string DescriptionText(const CNodeMapFactory* self, EContentType type, const std::string& data) {
  if (type == ContentType_ZippedXml)
    return detail::ExtractXmlFromZip(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  if (type != ContentType_Xml) GCE_THROW(InvalidArgument, "unknown description content type %d", int(type));
  (void)self;
  return data;
}

// The whole of a description file. Only a regular file is read: it is opened without blocking
// (a pipe without a writer would stall a plain open for good), and a pipe, a device or a folder is
// refused before a byte is read.
std::string ReadDescriptionFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) GCE_THROW(Runtime, "cannot open description file '%s'", path.c_str());
  // Closes the descriptor on the normal return and on each throw below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) GCE_THROW(Runtime, "cannot read description file '%s'", path.c_str());
  if (!S_ISREG(info.st_mode)) GCE_THROW(Runtime, "description file '%s' is not a regular file", path.c_str());
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size > detail::MaxDescriptionSize)
    GCE_THROW(Runtime, "description file '%s' is too large (%llu bytes)", path.c_str(), (unsigned long long)size);
  std::string data(size_t(size), '\0');
  // A file that shrinks meanwhile ends early; one that grows is read only up to its size above.
  size_t done = 0;
  while (done < data.size()) {
    // read may deliver less than asked for, so the loop goes on from done until the size is
    // reached, the file ends or an error occurs; an interrupting signal (EINTR) just repeats the
    // call.
    const ssize_t n = ::read(fd, &data[done], data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) GCE_THROW(Runtime, "cannot read description file '%s'", path.c_str());
    if (n == 0) break;
    done += size_t(n);
  }
  data.resize(done);
  return data;
}

// Parses text in place; the document refers into text afterwards, so text must outlive it.
void Parse(pugi::xml_document& doc, std::string& text, const std::string& origin) {
  if (text.size() > detail::MaxDescriptionSize)
    GCE_THROW(Runtime, "description %s is too large (%zu bytes)", origin.c_str(), text.size());
  // Anything but white space (after an optional UTF-8 byte-order mark) before the first tag is refused.
  size_t pos = 0;
  bool utf16 = text.size() >= 2 && ((uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) ||
                                    (uint8_t(text[0]) == 0xFE && uint8_t(text[1]) == 0xFF));
  if (!utf16) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
      ++pos;
    // Also catches text of length zero, so &text[0] below has a byte to point to.
    if (pos == text.size()) GCE_THROW(Runtime, "description %s is empty", origin.c_str());
    if (text[pos] != '<')
      GCE_THROW(Runtime, "description %s is not XML: text before the root element at offset %zu", origin.c_str(), pos);
  }
  // No white-space or line-end normalisation: the loader trims texts and formulas skip CR and LF.
  const unsigned options = pugi::parse_cdata | pugi::parse_escapes;
  pugi::xml_parse_result result = doc.load_buffer_inplace(&text[0], text.size(), options, pugi::encoding_auto);
  if (!result)
    GCE_THROW(Runtime, "description %s is not well-formed XML: %s at offset %lld", origin.c_str(), result.description(),
              (long long)result.offset);
}

// Names the elements that may occur several times in a node. MergeChildren adds these to the ones
// already there, while for other names the injected element replaces them.
bool IsListElement(const char* name) {
  static const char* const lists[] = {"pFeature",      "pInvalidator", "pSelected",     "pVariable",  "Constant",
                                      "Expression",    "pValueCopy",   "EnumEntry",     "pAddress",   "Address",
                                      "IntSwissKnife", "ValueIndexed", "pValueIndexed", "StructEntry"};
  for (const char* l : lists)
    if (std::strcmp(l, name) == 0) return true;
  return false;
}

// Maps Name to node for parent's children, with Group elements walked through and not entered
// themselves. emplace keeps the first node of a name; elements without the attribute are left out.
void IndexNodes(pugi::xml_node parent, std::unordered_map<std::string, pugi::xml_node>& index, int depth) {
  if (depth > 64) GCE_THROW(Runtime, "Group elements nested too deeply");
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (std::strcmp(child.name(), "Group") == 0)
      IndexNodes(child, index, depth + 1);
    else if (pugi::xml_attribute name = child.attribute("Name"))
      index.emplace(name.value(), child);
  }
}

// Merges the injected nodes under parent into the tree at root, matching them by Name. Groups are
// only walked through, so a new node from inside a Group lands directly under root.
void MergeChildren(pugi::xml_node parent, pugi::xml_node root, std::unordered_map<std::string, pugi::xml_node>& index,
                   int depth) {
  if (depth > 64) GCE_THROW(Runtime, "Group elements nested too deeply");
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    if (std::strcmp(node.name(), "Group") == 0) {
      MergeChildren(node, root, index, depth + 1);
      continue;
    }
    std::string name = node.attribute("Name").value();
    auto it = index.find(name);
    if (name.empty() || it == index.end()) {
      pugi::xml_node added = root.append_copy(node);
      // A later injected node with this name then merges into the added one instead of being added
      // again.
      if (!name.empty()) index.emplace(name, added);
      continue;
    }
    pugi::xml_node target = it->second;
    // Injected attributes win over those of the same name; others of the target stay.
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      pugi::xml_attribute t = target.attribute(a.name());
      if (!t) t = target.append_attribute(a.name());
      t.set_value(a.value());
    }
    for (pugi::xml_node element = node.first_child(); element; element = element.next_sibling()) {
      if (element.type() != pugi::node_element) continue;
      // A single-valued element replaces: with Min 0 in the target and Min 5 injected, the old Min
      // is removed and 5 appended. A pFeature is appended next to those present.
      if (!IsListElement(element.name()))
        while (pugi::xml_node old = target.child(element.name())) target.remove_child(old);
      target.append_copy(element);
    }
  }
}

// Merges an injection description into the main one.
void Inject(pugi::xml_document& doc, const pugi::xml_document& injection) {
  pugi::xml_node root = doc.document_element();
  pugi::xml_node injected = injection.document_element();
  if (!root || !injected || std::strcmp(injected.name(), "RegisterDescription") != 0)
    GCE_THROW(Runtime, "injection data is not a GenICam description");
  // Built anew for each injection, so it also covers the nodes that earlier injections added to
  // doc.
  std::unordered_map<std::string, pugi::xml_node> index;
  IndexNodes(root, index, 0);
  MergeChildren(injected, root, index, 0);
}

}  // namespace

CNodeMapFactory::CNodeMapFactory() = default;
CNodeMapFactory::~CNodeMapFactory() = default;
// A copy shares the Source objects but has its own list, so injections added to one factory do not
// show in the other.
CNodeMapFactory::CNodeMapFactory(const CNodeMapFactory&) = default;
CNodeMapFactory& CNodeMapFactory::operator=(const CNodeMapFactory&) = default;

// The file is read here, once; later changes to it have no effect on the maps. The content type is
// checked only in DescriptionText, when a map is created.
CNodeMapFactory::CNodeMapFactory(EContentType contentType, const gcstring& filePath) {
  auto source = std::make_shared<Source>();
  source->type = contentType;
  source->origin = "'" + filePath + "'";
  source->data = ReadDescriptionFile(filePath);
  m_sources.push_back(std::move(source));
}

// Copies the bytes, so the caller may free them afterwards. Null with length 0 is accepted and
// adds a source without data, for which IsEmpty still returns false.
CNodeMapFactory::CNodeMapFactory(EContentType contentType, const void* data, size_t length) {
  if (!data && length > 0) GCE_THROW(InvalidArgument, "null description data");
  if (length > detail::MaxDescriptionSize) GCE_THROW(Runtime, "description data is too large (%zu bytes)", length);
  auto source = std::make_shared<Source>();
  source->type = contentType;
  source->origin = "(memory)";
  if (length) source->data.assign(static_cast<const char*>(data), length);
  m_sources.push_back(std::move(source));
}

bool CNodeMapFactory::IsEmpty() const { return m_sources.empty(); }

// Entry 0 is the main description and those after it are injections, applied in list order.
// Without an entry 0, other's description would become the main one.
void CNodeMapFactory::AddInjectionData(const CNodeMapFactory& other) {
  if (m_sources.empty()) GCE_THROW(LogicalError, "injection data added to a factory without a description");
  for (const auto& s : other.m_sources) m_sources.push_back(s);
}

INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& deviceName, bool releaseData) {
  return CreateNodeMap(deviceName, releaseData, nullptr);
}

// Each call parses and merges from the stored sources again, so maps do not share a document. The
// caller owns the map returned.
INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& deviceName, bool releaseData,
                                         std::shared_ptr<const CallDomain> calls) {
  (void)releaseData;  // the factory keeps its data, so it can create further maps
  if (m_sources.empty()) GCE_THROW(LogicalError, "no description data given to the node-map factory");
  try {
    auto map = std::make_unique<detail::NodeMapImpl>(deviceName, std::move(calls));
    auto document = std::make_unique<pugi::xml_document>();
    pugi::xml_document& doc = *document;
    const Source& main = *m_sources[0];
    // The map holds the buffer because the parsed document points into it. document is declared
    // after map, so on an exception it is destroyed first, before its text.
    std::string& text = map->KeepBuffer(DescriptionText(this, main.type, main.data));
    Parse(doc, text, main.origin);
    for (size_t i = 1; i < m_sources.size(); ++i) {
      // Injected elements are copied into the main document, so their text may go afterwards.
      pugi::xml_document injection;
      const Source& s = *m_sources[i];
      std::string injected = DescriptionText(this, s.type, s.data);
      Parse(injection, injected, s.origin + " (injection)");
      Inject(doc, injection);
    }
    detail::Loader(*map).Load(doc);
    map->AdoptDocument(std::move(document));
    return map.release();
  } catch (const std::bad_alloc&) {
    GCE_THROW(BadAlloc, "out of memory while loading a description");
  }
}

// Appends to versions; entries already in it stay.
void CNodeMapFactory::GetSupportedSchemaVersions(gcstring_vector& versions) {
  versions.push_back("1.0");
  versions.push_back("1.1");
}

}  // namespace gcengine
