#include "gcengine/adapters/FeatureBag.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ios>
#include <istream>
#include <new>
#include <ostream>
#include <string>

#include "gcengine/Exceptions.h"
#include "gcengine/adapters/SelectorSet.h"

namespace gcengine::adapters {

namespace {

constexpr std::streamsize LineBuffer = 1024;

bool IsReadWrite(IBase& node) { return node.GetAccessMode() == RW; }

bool HoldsLineBreak(const gcstring& text) { return text.find_first_of("\r\n") != gcstring::npos; }

std::string VersionText(IDeviceInfo& info) {
  Version_t v;
  info.GetDeviceVersion(v);
  return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.SubMinor);
}

}  // namespace

gcstring PersistedValueText(IValue& value, bool ignoreCache) {
  if (auto* number = dynamic_cast<IFloat*>(&value)) {
    const double v = number->GetValue(false, ignoreCache);
    if (std::isfinite(v)) {
      char text[64];
      const auto result = std::to_chars(text, text + sizeof text, v);
      return gcstring(text, result.ptr);
    }
  }
  return value.ToString(false, ignoreCache);
}

void CFeatureBag::Add(const gcstring& name, const gcstring& value) {
  m_names.push_back(name);
  m_values.push_back(value);
}

void CFeatureBag::PersistFeature(IValue& value) { Add(value.GetNode()->GetName(false), value.ToString()); }

bool CFeatureBag::AddValue(IValue& value) {
  const gcstring name = value.GetNode()->GetName(false);
  const gcstring text = PersistedValueText(value);
  if (HoldsLineBreak(text)) {
    // The stream has one line per entry; such a value would corrupt the entries after it.
    m_skipped.push_back(name);
    return false;
  }
  Add(name, text);
  return true;
}

int64_t CFeatureBag::StoreToBag(INodeMap* nodeMap, int maxEntries) {
  if (!nodeMap) GCE_THROW(InvalidArgument, "StoreToBag: the node map is null");
  AutoLock lock(nodeMap->GetLock());
  m_names.clear();
  m_values.clear();
  m_skipped.clear();
  m_unreadLines.clear();
  auto* info = m_infoGiven ? nullptr : dynamic_cast<IDeviceInfo*>(nodeMap);
  if (info != nullptr) {
    m_info = "Device = " + info->GetVendorName() + "::" + info->GetModelName() + " -- " + info->GetToolTip() +
             " -- Device version = " + VersionText(*info) + " -- Product GUID = " + info->GetProductGuid() +
             " -- Product version GUID = " + info->GetVersionGuid();
  }
  const auto full = [&] { return maxEntries >= 0 && static_cast<int64_t>(m_names.size()) >= maxEntries; };

  NodeList_t nodes;
  nodeMap->GetNodes(nodes);
  for (INode* node : nodes) {
    if (full()) break;
    auto* value = dynamic_cast<IValue*>(node);
    if (!value || dynamic_cast<ICommand*>(node) || dynamic_cast<ICategory*>(node) || dynamic_cast<IEnumEntry*>(node) ||
        !node->IsStreamable() || !IsReadWrite(*node))
      continue;
    CSelectorSet selectors(node);
    const size_t before = m_names.size();
    try {
      if (selectors.IsEmpty()) {
        AddValue(*value);
        continue;
      }
      bool more = selectors.SetFirst();
      while (more && !full()) {
        value_vector changed;
        selectors.GetSelectorList(changed, true);
        for (IValue* selector : changed)
          if (!full()) AddValue(*selector);
        if (!full() && IsReadWrite(*node)) AddValue(*value);
        more = selectors.SetNext();
      }
      selectors.Restore();
      // The walk leaves each selector at its last value in the set; one more line per selector gives
      // the value it had at the store, so that a load leaves the selectors as they were.
      value_vector walked;
      selectors.GetSelectorList(walked);
      for (IValue* selector : walked)
        if (!full()) AddValue(*selector);
    } catch (const GenericException&) {
      // A feature that cannot be read (or whose selectors cannot be set) is left out and named, and the
      // selectors are put back; the other features are still stored.
      m_names.resize(before);
      m_values.resize(before);
      m_skipped.push_back(node->GetName(false));
      try {
        selectors.Restore();
      } catch (const GenericException&) {
      }
    }
  }
  return static_cast<int64_t>(m_names.size());
}

bool CFeatureBag::LoadFromBag(INodeMap* nodeMap, bool verify, gcstring_vector* errors) {
  if (!nodeMap) GCE_THROW(InvalidArgument, "LoadFromBag: the node map is null");
  AutoLock lock(nodeMap->GetLock());
  bool ok = true;
  const auto report = [&](const std::string& text) {
    ok = false;
    if (errors) errors->push_back(text);
  };
  const auto lookUp = [&](const gcstring& name) -> IValue* {
    auto* value = dynamic_cast<IValue*>(nodeMap->GetNode(name));
    if (!value) report("Node '" + name + "' does not exist");
    return value;
  };
  // A line of the stream that held no entry, and a line that cannot be applied (an engine refusal, or
  // a port that refuses the write), are errors of the load; the other lines are still applied.
  for (const gcstring& unread : m_unreadLines) report(unread);
  for (size_t i = 0; i < m_names.size() && i < m_values.size(); ++i) {
    if (IValue* value = lookUp(m_names[i])) {
      try {
        value->FromString(m_values[i], verify);
      } catch (const GenericException& e) {
        report(e.GetDescription());
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& e) {
        report("Node '" + m_names[i] + "': " + e.what());
      }
    }
  }
  if (!verify) return ok;
  for (size_t i = 0; i < m_names.size() && i < m_values.size(); ++i) {
    auto* value = dynamic_cast<IValue*>(nodeMap->GetNode(m_names[i]));
    if (!value) continue;
    try {
      auto* selector = dynamic_cast<ISelector*>(value);
      if (selector && selector->IsSelector()) {
        value->FromString(m_values[i], true);
        continue;
      }
      const gcstring read = PersistedValueText(*value, true);  // from the device, not the cache
      if (read != m_values[i])
        report("Node '" + m_names[i] + "': value '" + read + "' differs from '" + m_values[i] + "'");
    } catch (const GenericException& e) {
      report(e.GetDescription());
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      report("Node '" + m_names[i] + "': " + e.what());
    }
  }
  return ok;
}

std::istream& EatComments(std::istream& is) {
  if (is.eof()) return is;
  while (is.peek() == '#') is.ignore(LineBuffer, '\n');
  return is;
}

std::ostream& operator<<(std::ostream& os, const CFeatureBag& bag) {
  os << "# " << FeatureBagGuid << "\n";
  os << "# GenApi persistence file (version " << 3 << "." << 0 << "." << 0 << ")\n";
  os << "# " << bag.m_info.c_str() << "\n";
  for (size_t i = 0; i < bag.m_names.size() && i < bag.m_values.size(); ++i)
    os << bag.m_names[i].c_str() << "\t" << bag.m_values[i].c_str() << "\n";
  return os;
}

namespace {

// Adds badbit to a stream's exception mask for the duration of a read, so that an allocation
// failure inside the stream's own reading reaches the reader instead of only marking the stream bad.
class BadBitRaises {
 public:
  explicit BadBitRaises(std::istream& is) : m_is(is), m_mask(is.exceptions()) {
    is.exceptions(m_mask | std::ios::badbit);
  }
  ~BadBitRaises() {
    try {
      m_is.exceptions(m_mask);
    } catch (const std::ios::failure&) {
      // The caller's own mask raises for a state the read left: that read has raised already.
    }
  }
  BadBitRaises(const BadBitRaises&) = delete;
  BadBitRaises& operator=(const BadBitRaises&) = delete;

 private:
  std::istream& m_is;
  std::ios::iostate m_mask;
};

}  // namespace

std::istream& operator>>(std::istream& is, CFeatureBag& bag) {
  if (is.eof()) GCE_THROW(Runtime, "The stream is eof");
  bag.m_names.clear();
  bag.m_values.clear();
  bag.m_unreadLines.clear();
  char first[LineBuffer];
  is.getline(first, LineBuffer);
  if (!std::strstr(first, FeatureBagGuid))
    GCE_THROW(Runtime,
              "The stream is not a GenApi feature stream since it is missing the magic GUID in the first line");
  if (is.bad()) return is;
  const std::ios::iostate mask = is.exceptions();
  try {
    BadBitRaises raises(is);
    // Every line is read on its own, whatever its length: a comment, a blank line, or a name, a TAB and
    // the value. A line that is none of these (no TAB, as when an editor turned the TAB into blanks, or
    // no name before it) is kept as a problem of the load, naming the line by its number.
    std::string line;
    for (size_t number = 2; is.peek() != std::char_traits<char>::eof(); ++number) {
      std::getline(is, line);
      if (is.fail() || is.bad()) break;
      if (line.empty() || line[0] == '#') continue;
      const size_t tab = line.find('\t');
      if (tab == std::string::npos || tab == 0) {
        bag.m_unreadLines.push_back(
            "Line " + std::to_string(number) + " '" + line + "' " +
            (tab == 0 ? "names no feature" : "has no TAB between a feature name and its value"));
        continue;
      }
      bag.Add(line.substr(0, tab), line.substr(tab + 1));
    }
  } catch (const std::bad_alloc&) {
    GCE_THROW(BadAlloc, "Out of memory while reading the feature stream");
  } catch (...) {
    // Any other failure ends the read as the stream itself would: quietly, with the stream bad,
    // unless the caller's own exception mask asks for it.
    if ((is.rdstate() & mask) != 0) throw;
    is.setstate(std::ios::badbit);
  }
  return is;
}

}  // namespace gcengine::adapters
