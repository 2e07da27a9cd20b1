/*
 * Steps the selectors that govern a node through their combinations, like an odometer whose last
 * digit turns fastest. The constructor gathers the digits, outer selectors first; SetFirst saves
 * the current values and writes the first combination, SetNext moves on until it returns false,
 * and Restore puts the saved values back. The changed flags record which digits the latest step
 * wrote, for incremental selector lists.
 */
#include "gcengine/adapters/SelectorSet.h"

#include <algorithm>

#include "gcengine/Exceptions.h"

namespace gcengine::adapters {

namespace {

// Outer selectors before inner ones, each once.
void CollectSelectors(IBase* node, std::vector<IValue*>& found, std::vector<IBase*>& visiting) {
  auto* selectable = dynamic_cast<ISelector*>(node);
  // visiting holds only the current path, which ends the recursion when selectors refer back to
  // each other.
  if (!selectable || std::find(visiting.begin(), visiting.end(), node) != visiting.end()) return;
  visiting.push_back(node);
  FeatureList_t selecting;
  selectable->GetSelectingFeatures(selecting);
  for (IValue* selector : selecting) {
    if (!selector) continue;
    CollectSelectors(selector, found, visiting);
    if (std::find(found.begin(), found.end(), selector) == found.end()) found.push_back(selector);
  }
  visiting.pop_back();
}

}  // namespace

CSelectorSet::CSelectorSet(IBase* node) {
  if (!node) return;
  std::vector<IValue*> selectors;
  std::vector<IBase*> visiting;
  CollectSelectors(node, selectors, visiting);
  for (IValue* selector : selectors) {
    Digit digit;
    digit.value = selector;
    digit.enumeration = dynamic_cast<IEnumeration*>(selector);
    digit.integer = digit.enumeration ? nullptr : dynamic_cast<IInteger*>(selector);
    // Selectors that are neither enumerations nor integers are left out and keep their value.
    if (digit.enumeration || digit.integer) m_digits.push_back(digit);
  }
}

bool CSelectorSet::WriteFirst(Digit& digit) {
  digit.changed = true;
  if (digit.enumeration) {
    gcstring_vector symbolics;
    digit.enumeration->GetSymbolics(symbolics);
    if (symbolics.empty()) return false;
    digit.enumeration->FromString(symbolics.front());
  } else {
    digit.integer->SetValue(digit.integer->GetMin());
  }
  return true;
}

bool CSelectorSet::Advance(Digit& digit) {
  if (digit.enumeration) {
    gcstring_vector symbolics;
    digit.enumeration->GetSymbolics(symbolics);
    const std::string current = digit.enumeration->ToString();
    auto it = std::find(symbolics.begin(), symbolics.end(), current);
    if (it == symbolics.end() || ++it == symbolics.end()) return false;
    digit.enumeration->FromString(*it);
  } else {
    const int64_t value = digit.integer->GetValue();
    const int64_t inc = std::max<int64_t>(digit.integer->GetInc(), 1);
    const int64_t max = digit.integer->GetMax();
    // Stops when a full increment no longer fits: with minimum 0, maximum 10 and increment 4 the
    // values are 0, 4 and 8.
    if (value >= max || max - value < inc) return false;
    digit.integer->SetValue(value + inc);
  }
  digit.changed = true;
  return true;
}

bool CSelectorSet::SetFirst() {
  if (m_digits.empty()) return false;
  for (Digit& digit : m_digits) digit.saved = digit.value->ToString();
  // Set once all values are saved but before the first write, so Restore also works after a failed
  // start.
  m_started = true;
  for (Digit& digit : m_digits)
    if (!WriteFirst(digit)) return false;
  return true;
}

bool CSelectorSet::SetNext(bool tick) {
  if (m_digits.empty()) return false;
  for (Digit& digit : m_digits) digit.changed = false;
  // Without a tick the combination stays the same, but every digit is written again and marked
  // changed.
  if (!tick) {
    for (Digit& digit : m_digits) {
      digit.value->FromString(digit.value->ToString());
      digit.changed = true;
    }
    return true;
  }
  // Looks for the innermost digit that can still advance. With A, B outside and 0, 1 inside, the
  // order is A0, A1, B0, B1.
  for (size_t k = m_digits.size(); k-- > 0;) {
    if (!Advance(m_digits[k])) continue;
    // Inner digits start over under the new outer value (their available entries may differ).
    for (size_t j = k + 1; j < m_digits.size(); ++j)
      if (!WriteFirst(m_digits[j])) return false;
    return true;
  }
  // All digits are exhausted: wrap round to the first combination, and report the end with false.
  for (Digit& digit : m_digits) WriteFirst(digit);
  return false;
}

void CSelectorSet::Restore() {
  if (!m_started) return;
  // Try every digit; report the first failure afterwards.
  std::exception_ptr first;
  // Outer digits go first, because the inner values were saved while the outer ones held their
  // saved values.
  for (Digit& digit : m_digits) {
    try {
      digit.value->FromString(digit.saved);
    } catch (const GenericException&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

std::string CSelectorSet::ToString() {
  std::string text;
  for (Digit& digit : m_digits) {
    if (!text.empty()) text += ", ";
    text += digit.value->GetNode()->GetName() + "=" + digit.value->ToString();
  }
  return text;
}

void CSelectorSet::GetSelectorList(value_vector& selectors, bool incremental) const {
  // Appends to the list without clearing it; incremental limits it to digits written by the latest
  // step.
  for (const Digit& digit : m_digits)
    if (!incremental || digit.changed) selectors.push_back(digit.value);
}

}  // namespace gcengine::adapters
