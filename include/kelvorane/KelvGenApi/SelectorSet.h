#pragma once
// Kelvorane::GenApi::CSelectorSet: walks the selector combinations of a feature that a node map
// handed out (set them to their first values, step on, restore them). It must go before the
// feature's node map.

#include "GCString.h"
#include "../KelvoraneDefs.h"
#include "Node.h"
#include "NodeVectors.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API CSelectorSet : public virtual Node {
 public:
  // A null feature, or one no library wrapper stands for, gives an empty set.
  explicit CSelectorSet(IBase* base);
  ~CSelectorSet() override;
  CSelectorSet(const CSelectorSet&) = delete;
  CSelectorSet& operator=(const CSelectorSet&) = delete;

  bool IsEmpty();
  virtual bool SetFirst();
  virtual bool SetNext(bool tick = true);
  virtual void Restore();
  // "Selector=value, ..." over the selectors' current values.
  virtual GenICam::gcstring ToString();
  // Replaces the caller's list with the selectors as the node map's wrappers (null for a selector
  // without one); -1006 for a set built without a feature.
  virtual void GetSelectorList(value_vector& selectors, bool incremental = false);

 private:
  INode* m_pNode;
  struct Impl;  // the engine selector set
  Impl* m_pImpl;
};

}  // namespace GenApi
}  // namespace Kelvorane
