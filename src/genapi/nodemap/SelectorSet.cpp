/*
 * Steps through the combinations of a node's selectors by forwarding to the engine's selector set.
 * Two views of the same node are kept: the engine set is built on the engine node, while m_pNode
 * is the library node, used to reach the node map. GetSelectorList needs both, because it turns
 * the engine's selectors back into library wrappers.
 */
#include <kelvorane/KelvGenApi/SelectorSet.h>

#include <kelvorane/KelvGenApi/INodeMap.h>
#include "foundation/ThrowPath.h"
#include "gcengine/adapters/SelectorSet.h"
#include "genapi/GCConversionUtil.h"
#include "genapi/NodeImpl.h"
#include "genapi/WrapperGuard.h"

KELV_SOURCE_UNIT("GenApi/SelectorSet");

namespace Kelvorane::GenApi {
namespace {

using EngineSet = gcengine::adapters::CSelectorSet;

gcengine::IBase* EngineBase(IBase* base) {
  // Null when the base is null, is not a Node, or has no record yet; the engine set is then built
  // on null.
  auto* wrapper = dynamic_cast<Node*>(base);
  std::shared_ptr<Node::NodeImpl> handle = wrapper != nullptr ? wrapper->GetNodeHandle() : nullptr;
  return handle ? handle->pNode.get() : nullptr;
}

}  // namespace

struct CSelectorSet::Impl {
  explicit Impl(gcengine::IBase* base) : set(base) {}
  EngineSet set;
};

CSelectorSet::CSelectorSet(IBase* base)
    : Node(),
      m_pNode(base != nullptr ? dynamic_cast<INode*>(base) : nullptr),
      m_pImpl(KELV_ENGINE_CALL("CSelectorSet", { return new Impl(EngineBase(base)); })) {}

CSelectorSet::~CSelectorSet() { delete m_pImpl; }

bool CSelectorSet::IsEmpty() {
  return KELV_ENGINE_CALL("IsEmpty", { return m_pImpl->set.IsEmpty(); });
}

bool CSelectorSet::SetFirst() {
  return KELV_ENGINE_CALL("SetFirst", { return m_pImpl->set.SetFirst(); });
}

bool CSelectorSet::SetNext(bool tick) {
  return KELV_ENGINE_CALL("SetNext", { return m_pImpl->set.SetNext(tick); });
}

void CSelectorSet::Restore() {
  KELV_ENGINE_CALL("Restore", { m_pImpl->set.Restore(); });
}

GenICam::gcstring CSelectorSet::ToString() {
  return KELV_ENGINE_CALL("ToString", { return GCConversionUtil::ConvertToKelvGCString(m_pImpl->set.ToString()); });
}

void CSelectorSet::GetSelectorList(value_vector& selectors, bool incremental) {
  // Only this method follows m_pNode, so only this one checks it; the check comes before the
  // caller's list is cleared.
  KELV_REQUIRE_BOUND(m_pNode, "GetSelectorList", "Node");
  KELV_ENGINE_CALL("GetSelectorList", {
    selectors.clear();
    gcengine::value_vector engineSelectors;
    m_pImpl->set.GetSelectorList(engineSelectors, incremental);
    for (gcengine::IValue* value : engineSelectors) {
      INodeMap* map = m_pNode->GetNodeMap();
      // The engine value is matched to its wrapper by node name, looked up in the node map of
      // m_pNode.
      auto* node = dynamic_cast<gcengine::INode*>(value);
      INode* wrapper = map != nullptr && node != nullptr
                           ? map->GetNode(GCConversionUtil::ConvertToKelvGCString(node->GetName(false)))
                           : nullptr;
      // A selector without a wrapper still adds a null, so three engine selectors always give
      // three entries in the same order. Callers must expect null entries.
      selectors.push_back(dynamic_cast<IValue*>(wrapper));
    }
  });
}

}  // namespace Kelvorane::GenApi
