// The selectors of a feature as an odometer: each Integer or Enumeration selector (found through
// pSelected, recursively) is one digit, the outermost first and the last one ticking fastest.
// Enumeration digits step through the entries available at that moment, integer digits from Min to Max
// by Inc. SetFirst remembers the current selector values, Restore writes them back.
#pragma once

#include <string>
#include <vector>

#include "gcengine/Interfaces.h"

namespace gcengine::adapters {

class CSelectorSet {
 public:
  // A null node, or one that no selector selects, gives an empty set.
  explicit CSelectorSet(IBase* node);

  bool IsEmpty() const { return m_digits.empty(); }
  // Remembers every digit's value and writes the first combination; false when the set is empty or a
  // digit has no value to take.
  bool SetFirst();
  // Advances to the next combination; false (with the first combination written again) after the last.
  // With tick false the current combination is written again and true returned.
  bool SetNext(bool tick = true);
  // Writes the remembered values back, outermost first.
  void Restore();
  // "A=x, B=y" over the digits' current values.
  std::string ToString();
  // Appends the digits' selectors, outermost first; with incremental only those that the last
  // SetFirst/SetNext wrote.
  void GetSelectorList(value_vector& selectors, bool incremental = false) const;

 private:
  struct Digit {
    IValue* value = nullptr;
    IInteger* integer = nullptr;
    IEnumeration* enumeration = nullptr;
    std::string saved;
    bool changed = false;
  };

  bool WriteFirst(Digit& digit);
  bool Advance(Digit& digit);

  std::vector<Digit> m_digits;
  bool m_started = false;
};

}  // namespace gcengine::adapters
