#pragma once
// Kelvorane::GenApi::CFeatureBag: a feature set (feature names with their values as text), filled
// from a node map, loaded into one, and written to / read from a feature-set text stream of this
// form, the one this class writes (persistence version 3.0.0):
//   # {05D8C294-F295-4dfb-9D01-096BD04049F4}
//   # GenApi persistence file (version 3.0.0)
//   # <information text>
//   <name> TAB <value>          (one line per feature)
// The name is a node's plain name. A selected feature is stored once for each combination of its
// selectors, each time after the lines that set its selectors to that combination
// ("LineSelector TAB Line1", then "LineMode TAB Output"), so the lines apply in order. Lines whose
// name carries a selector qualifier, as later persistence versions of other tools write them
// ("LineMode[LineSelector=Line1] TAB Output"), name no node: loading reports each as an error of
// the load, and the rest of the file still applies.
// Reading takes every line on its own: blank lines and lines beginning with "#" are skipped, and a
// line without a TAB (one an editor turned into blanks) or with nothing before its TAB holds no
// entry: loading reports it as an error of the load, naming it and its line number, and the other
// lines still apply.

#include <cstdint>
#include <iosfwd>

#include "GCString.h"
#include "GCStringVector.h"
#include "INodeMap.h"
#include "../KelvoraneDefs.h"
#include "NodeInterfaces.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API IPersistScript {
  virtual void SetInfo(GenICam::gcstring& info) = 0;
  virtual void PersistFeature(IValue& item) = 0;

 protected:
  ~IPersistScript() = default;  // not deleted through this interface
};

class KELVORANE_API CFeatureBag : public IPersistScript {
 public:
  CFeatureBag();
  virtual ~CFeatureBag();
  CFeatureBag(const CFeatureBag&) = delete;
  CFeatureBag& operator=(const CFeatureBag&) = delete;

  void SetInfo(GenICam::gcstring& info) override;
  // Adds one feature; a value that is not a bound value wrapper of this library raises std::bad_cast.
  void PersistFeature(IValue& item) override;

  // Loads the set into a node map of this library (anything else: -2001), line by line in order;
  // errors, when given, is replaced by the problems met. A line that cannot be applied (no node of
  // that name, a value the node refuses, a write the device refuses) is one such problem, and the
  // lines after it are still applied. With verify every value is read back and compared. Returns
  // whether all went well.
  bool LoadFromBag(INodeMap* nodeMap, bool verify = true, GenICam::gcstring_vector* errors = nullptr);
  // Replaces the set with the streamable, readable and writable values of a node map of this
  // library (anything else: -2001), at most maxEntries when that is not negative. Values holding
  // a line break are left out (and logged). Returns the number of entries.
  int64_t StoreToBag(INodeMap* nodeMap, int maxEntries = -1);
  bool operator==(const CFeatureBag& other) const;

  // The engine feature bag this object owns.
  void* GetFeatureBagHandle();

 private:
  struct Impl;  // the engine feature bag
  Impl* m_pImpl;
};

// Skips the comment lines ("#" in the first column) at the stream's position.
KELVORANE_API std::istream& EatComments(std::istream& is);
KELVORANE_API std::ostream& operator<<(std::ostream& os, const CFeatureBag& bag);
// Replaces the set's entries with those of the stream (-2004 for a stream at its end or one
// without the feature-set GUID in its first line).
KELVORANE_API std::istream& operator>>(std::istream& is, CFeatureBag& bag);

}  // namespace GenApi
}  // namespace Kelvorane
