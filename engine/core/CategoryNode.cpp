// Category and plain Node (and the schema 1.0 relics).
#include "Loader.h"
#include "Nodes.h"
#include "NumberText.h"

namespace gcengine::detail {

// ---------------------------------------------------------------------------------------------------
// Category and plain Node

void CategoryNode::GetFeatures(FeatureList_t& features) const {
  // Appends to the caller's list without clearing it, in the order the pFeature elements were
  // parsed. Nodes without an IValue interface are left out.
  m_map->Run([&] {
    for (NodeBase* n : m_features)
      if (auto* v = dynamic_cast<IValue*>(n)) features.push_back(v);
  });
}

bool CategoryNode::ParseElement(const pugi::xml_node& e, Loader& L) {
  const char* elementName = e.name();
  const uint64_t elementKey = NameKey(elementName);
  // Only the reference is stored here; elements other than pFeature go to the base class.
  if (GCE_ELEMENT_IS("pFeature")) {
    m_features.push_back(L.Ref(e));
    return true;
  }
  return NodeBase::ParseElement(e, L);
}

void CategoryNode::FromText(const std::string&, bool) {
  // A category holds no value, so text is refused whatever it says.
  GCE_THROW(Access, "Category '%s' cannot be written.", m_name.c_str());
}

bool PlainNode::ParseElement(const pugi::xml_node& e, Loader& L) { return NodeBase::ParseElement(e, L); }

}  // namespace gcengine::detail
