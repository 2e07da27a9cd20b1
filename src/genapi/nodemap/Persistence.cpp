/*
 * Implements the feature bag on top of an engine bag held in Impl. Storing and loading turn the
 * library's node map into the engine map behind it, run the engine bag on that, and bring load
 * errors back as library strings and skipped features as warnings. The stream operators reach the
 * engine bag through the untyped handle.
 */
#include <kelvorane/KelvGenApi/Persistence.h>

#include <istream>
#include <ostream>
#include <typeinfo>

#include <kelvorane/KelvGenApi/NodeMap.h>
#include <kelvorane/KelvGenApi/ValueNode.h>
#include "foundation/ThrowPath.h"
#include "gcengine/adapters/FeatureBag.h"
#include "genapi/GCConversionUtil.h"
#include "genapi/NodeImpl.h"
#include "genapi/WrapperGuard.h"

KELV_SOURCE_UNIT("GenApi/Persistence");

namespace Kelvorane::GenApi {
namespace {

using EngineBag = gcengine::adapters::CFeatureBag;

// The engine bag of a bag, for the stream operators.
EngineBag& Bag(const CFeatureBag& bag) {
  // The handle is untyped, so this cast holds only while GetFeatureBagHandle returns the address
  // of an EngineBag. The const_cast is needed because that method is not const.
  return *static_cast<EngineBag*>(const_cast<CFeatureBag&>(bag).GetFeatureBagHandle());
}

// The engine node map behind a node map of this library; null for any other (the engine refuses
// null as an invalid argument).
gcengine::INodeMap* EngineMap(INodeMap* nodeMap) {
  auto* own = dynamic_cast<NodeMap*>(nodeMap);
  return own != nullptr ? static_cast<gcengine::INodeMap*>(own->GetNodeMapHandle()) : nullptr;
}

}  // namespace

struct CFeatureBag::Impl {
  EngineBag bag;
};

CFeatureBag::CFeatureBag() : m_pImpl(new Impl) {}

CFeatureBag::~CFeatureBag() { delete m_pImpl; }

void* CFeatureBag::GetFeatureBagHandle() { return &m_pImpl->bag; }

void CFeatureBag::SetInfo(GenICam::gcstring& info) {
  KELV_ENGINE_CALL("SetInfo", {
    gcengine::gcstring text;
    GCConversionUtil::GetGenICamGCString(info, text);
    m_pImpl->bag.SetInfo(text);
  });
}

void CFeatureBag::PersistFeature(IValue& item) {
  // An item that is no ValueNode raises std::bad_cast here; an unbound one, or one whose engine
  // node holds no value, raises the same below, before the bag is touched.
  auto& wrapper = dynamic_cast<ValueNode&>(item);
  std::shared_ptr<Node::NodeImpl> handle = wrapper.GetNodeHandle();
  auto* value = handle ? handle->pNode.As<gcengine::IValue>() : nullptr;
  if (value == nullptr) throw std::bad_cast();
  KELV_ENGINE_CALL("PersistFeature", { m_pImpl->bag.PersistFeature(*value); });
}

bool CFeatureBag::LoadFromBag(INodeMap* nodeMap, bool verify, GenICam::gcstring_vector* errors) {
  // Cleared before the engine call, so that a load that throws does not leave the messages of an
  // earlier one.
  if (errors != nullptr) errors->clear();
  return KELV_ENGINE_CALL("LoadFromBag", {
    gcengine::gcstring_vector engineErrors;
    const bool result = m_pImpl->bag.LoadFromBag(EngineMap(nodeMap), verify, &engineErrors);
    if (errors != nullptr) GCConversionUtil::ConvertToKelvGCStringVector(engineErrors, *errors);
    return result;
  });
}

int64_t CFeatureBag::StoreToBag(INodeMap* nodeMap, int maxEntries) {
  return KELV_ENGINE_CALL("StoreToBag", {
    EngineBag& bag = m_pImpl->bag;
    const int64_t count = bag.StoreToBag(EngineMap(nodeMap), maxEntries);
    for (const gcengine::gcstring& skipped : bag.GetSkippedFeatures()) {
      // A skipped feature does not fail the call: two of them give two warnings, and the engine's
      // count is still returned.
      KELV_REPORT_WARNING(KELVORANE_ERR_INVALID_PARAMETER, "StoreToBag",
                          "The feature " + skipped +
                              " is left out of the feature set (its value holds a line break or cannot be read).");
    }
    return count;
  });
}

bool CFeatureBag::operator==(const CFeatureBag& other) const {
  return KELV_ENGINE_CALL("operator==", { return m_pImpl->bag == other.m_pImpl->bag; });
}

std::istream& EatComments(std::istream& is) {
  // A stream cannot be copied, so the block returns it as a std::ref and get() unwraps the same
  // stream.
  return KELV_ENGINE_CALL("EatComments", { return std::ref(gcengine::adapters::EatComments(is)); }).get();
}

std::ostream& operator<<(std::ostream& os, const CFeatureBag& bag) {
  return KELV_ENGINE_CALL("operator<<", { return std::ref(os << Bag(bag)); }).get();
}

std::istream& operator>>(std::istream& is, CFeatureBag& bag) {
  return KELV_ENGINE_CALL("operator>>", { return std::ref(is >> Bag(bag)); }).get();
}

}  // namespace Kelvorane::GenApi
