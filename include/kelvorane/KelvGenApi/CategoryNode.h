#pragma once
// Kelvorane::GenApi::CategoryNode: the wrapper of a category; lists its features.

#include <memory>

#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API CategoryNode : public virtual ICategory, public virtual ValueNode {
 public:
  CategoryNode();
  explicit CategoryNode(std::shared_ptr<Node::NodeImpl> handle);
  ~CategoryNode() override;

  // The category's features as the node map's value wrappers, in order; an entry is null where
  // the node map has no value wrapper of that name. The vector is emptied first.
  void GetFeatures(value_vector& features) const override;

  // Binds the category level (only to an engine category), then the value and Node levels.
  void SetReference(INode* node) override;
  using Node::SetReference;

 private:
  std::shared_ptr<Node::NodeImpl> m_pCategoryImpl;
};

}  // namespace GenApi
}  // namespace Kelvorane
