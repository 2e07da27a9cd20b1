// A feature bag: feature names with their values as text, filled from a node map and loaded into one, and
// written to / read from the feature-set text stream:
//   line 1  "# {05D8C294-F295-4dfb-9D01-096BD04049F4}"
//   line 2  "# GenApi persistence file (version 3.0.0)"
//   line 3  "# " + information text
//   then    name TAB value, one line each, each line ending with a line feed.
// The reader needs the GUID in the first line and reads every later line on its own: it skips blank
// lines and lines that begin with "#", and keeps a line without a TAB, or with nothing before its TAB,
// as a problem that LoadFromBag reports with the line's number.
#pragma once

#include <iosfwd>
#include <string>

#include "gcengine/Interfaces.h"

namespace gcengine::adapters {

constexpr const char* FeatureBagGuid = "{05D8C294-F295-4dfb-9D01-096BD04049F4}";

class CFeatureBag {
 public:
  CFeatureBag() = default;
  CFeatureBag(const CFeatureBag&) = delete;
  CFeatureBag& operator=(const CFeatureBag&) = delete;

  // The information text (third line of the stream). Once set, StoreToBag keeps it; until then
  // StoreToBag describes the device there.
  void SetInfo(const gcstring& info) {
    m_info = info;
    m_infoGiven = true;
  }
  const gcstring& GetInfo() const { return m_info; }
  // Appends the feature's name and its current value text.
  void PersistFeature(IValue& value);

  // Replaces the entries with every streamable, readable and writable value of the node map (commands
  // and categories excepted), walking each feature's selector combinations with the selectors written
  // before the feature; after each walk the selectors follow once more with their values at the store,
  // so that a load puts them back where they were. Stops after maxEntries entries when maxEntries >= 0. A value whose
  // text holds a line feed or carriage return, and a feature that fails to read, are left out and named in
  // GetSkippedFeatures(). Returns the entry count.
  int64_t StoreToBag(INodeMap* nodeMap, int maxEntries = -1);
  // Writes the entries into the node map in order; with verify a second pass writes the selectors again
  // and compares every other feature's value. Problems are appended to errors (may be null) and make
  // the result false; the remaining entries are still loaded. The lines of the stream read last that
  // held no entry come first among the problems.
  bool LoadFromBag(INodeMap* nodeMap, bool verify = true, gcstring_vector* errors = nullptr);

  bool operator==(const CFeatureBag& other) const { return m_names == other.m_names && m_values == other.m_values; }
  bool operator!=(const CFeatureBag& other) const { return !(*this == other); }

  const gcstring_vector& GetNames() const { return m_names; }
  const gcstring_vector& GetValues() const { return m_values; }
  const gcstring_vector& GetSkippedFeatures() const { return m_skipped; }
  // The lines of the stream read last that held no entry ("Line 5 'Width 640' has no TAB ..."); emptied
  // by StoreToBag.
  const gcstring_vector& GetUnreadLines() const { return m_unreadLines; }

  friend std::ostream& operator<<(std::ostream& os, const CFeatureBag& bag);
  friend std::istream& operator>>(std::istream& is, CFeatureBag& bag);

 private:
  void Add(const gcstring& name, const gcstring& value);
  bool AddValue(IValue& value);

  gcstring_vector m_names;
  gcstring_vector m_values;
  gcstring m_info;
  bool m_infoGiven = false;
  gcstring_vector m_skipped;
  gcstring_vector m_unreadLines;
};

// Skips comment lines ("#" in the first column) at the stream's position, each up to 1024 characters.
std::istream& EatComments(std::istream& is);

// The value text a bag stores: floats with round-trip precision in the "C" locale, others by ToString.
gcstring PersistedValueText(IValue& value, bool ignoreCache = false);

}  // namespace gcengine::adapters
