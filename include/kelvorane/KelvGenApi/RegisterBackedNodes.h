#pragma once
// Kelvorane::GenApi::IntRegNode, FloatRegNode and StringRegNode: the wrappers of integer, float and
// string features stored as registers. One object offers the value interface and IRegister; each
// half tests and binds its own record, so the halves can differ after SetReference.

#include <memory>

#include "FloatNode.h"
#include "IntegerNode.h"
#include "RegisterNode.h"
#include "StringNode.h"

namespace Kelvorane {
namespace GenApi {

// The wrapper of an integer feature stored in a register (IntReg): IntegerNode and RegisterNode in one object.
class KELVORANE_API IntRegNode : public virtual IntegerNode, public virtual RegisterNode {
 public:
  IntRegNode();                                                 // unbound
  explicit IntRegNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper: shares its record
  ~IntRegNode() override;

  // Binds the value half, then the register half.
  void SetReference(INode* reference) override;
  using Node::SetReference;
  // Writes the value (`node = value`), as IntegerNode does.
  using IntegerNode::operator=;
};

// The wrapper of a float feature stored in a register (FloatReg): FloatNode and RegisterNode in one object.
class KELVORANE_API FloatRegNode : public virtual FloatNode, public virtual RegisterNode {
 public:
  FloatRegNode();                                                 // unbound
  explicit FloatRegNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper: shares its record
  ~FloatRegNode() override;

  // Binds the value half, then the register half.
  void SetReference(INode* reference) override;
  using Node::SetReference;
  // Writes the value (`node = value`), as FloatNode does.
  using FloatNode::operator=;
};

// The wrapper of a text feature stored in a register (StringReg): StringNode and RegisterNode in one object.
class KELVORANE_API StringRegNode : public virtual StringNode, public virtual RegisterNode {
 public:
  StringRegNode();                                                 // unbound
  explicit StringRegNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper: shares its record
  ~StringRegNode() override;

  // Binds the value half, then the register half.
  void SetReference(INode* reference) override;
  using Node::SetReference;
  // Writes the value (`node = value`), as StringNode does.
  using StringNode::operator=;
};

}  // namespace GenApi
}  // namespace Kelvorane
