#pragma once
// The frame that every value wrapper class of one kind declares, written once.
//
// A wrapper is either unbound (default constructor; bound later with SetReference to the node of
// another wrapper) or the node map's own wrapper (handle constructor; it shares the node map's
// record). Its own operations report -1006 "Invalid handle of type <type>." while its record holds
// no node of its kind.

#include <memory>

#include "ValueNode.h"

// Used at the end of the class body; it leaves the class in a private section.
#define KELV_VALUE_WRAPPER_FRAME(ClassName)                                               \
 public:                                                                                  \
  ClassName();                                                                            \
  explicit ClassName(std::shared_ptr<Node::NodeImpl> handle);                             \
  virtual ~ClassName();                                                                   \
  /* Binds to the node of another wrapper (null unbinds); the class's own operations work \
     only when that node is of its kind. Refused (-2005) on a node map's own wrapper. */  \
  void SetReference(INode* reference) override;                                           \
  /* The other forms: another wrapper as a selector, null. */                             \
  using Node::SetReference;                                                               \
                                                                                          \
 private:                                                                                 \
  std::shared_ptr<Node::NodeImpl> m_pImpl;                                                \
  bool m_factoryMade;
