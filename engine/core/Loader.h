// Builds a node map from a parsed description document.
#pragma once

#include <pugixml.hpp>

#include <initializer_list>
#include <string>
#include <vector>

#include "Nodes.h"

namespace gcengine::detail {

class Loader {
 public:
  explicit Loader(NodeMapImpl& map) : m_map(map) {}

  // Creates, parses and links every node of the document. Raises Runtime/Property on faults.
  void Load(const pugi::xml_document& document);

  // ---- helpers for the node classes' ParseElement ----
  NodeBase* Ref(const pugi::xml_node& element);
  // A reference whose target feeds the owner's value (also recorded as a reading child).
  NodeBase* Input(NodeBase& owner, const pugi::xml_node& element);
  // A reference read for range or access mode only.
  NodeBase* Reading(NodeBase& owner, const pugi::xml_node& element);
  // An element's text that lives as long as the node map (a view into the kept description).
  std::string_view Text(const pugi::xml_node& element);
  int64_t Int(const pugi::xml_node& element);
  double Float(const pugi::xml_node& element);
  bool YesNo(const pugi::xml_node& element);
  EAccessMode AccessModeOf(const pugi::xml_node& element);
  // The index of the element's text in names (given in the enumeration's order); Runtime otherwise.
  int Choice(const pugi::xml_node& element, std::initializer_list<const char*> names);
  template <class T>
  Source<T> Value(NodeBase& owner, const pugi::xml_node& element, bool input = true);
  // Reads a numeric attribute or a pointer attribute (e.g. Offset / pOffset) of a pIndex element.
  Source<int64_t> IndexOffset(NodeBase& owner, const pugi::xml_node& element);
  NodeMapImpl& Map() { return m_map; }
  // Creates an unlisted IntSwissKnife node for an address term written inline in a register.
  NodeBase* InlineSwissKnife(NodeBase& owner, const pugi::xml_node& element);

  // Formula inputs of the node being parsed (see FormulaInputs).
  FormulaInputs& FormulaScratch() { return m_formulaInputs; }

  [[noreturn]] void Fail(ExceptionKind kind, const std::string& what, const pugi::xml_node& element);

 private:
  struct Pending {
    NodeBase* node;
    pugi::xml_node element;
    pugi::xml_node structReg;  // the StructReg around a StructEntry
  };
  void Collect(const pugi::xml_node& parent, int depth);
  void Create(const pugi::xml_node& element);
  void ParseNode(const Pending& pending);
  void ParseChildren(NodeBase& node, const pugi::xml_node& element, bool skipEntries);
  void Settle(NodeBase* node);
  void CheckGraph();

  NodeMapImpl& m_map;
  std::vector<Pending> m_pending;
  std::vector<Pending> m_inline;
  std::vector<NodeBase*> m_readers;  // listed nodes that read others, for the graph walk
  NodeBase* m_current = nullptr;
  FormulaInputs m_formulaInputs;
};

}  // namespace gcengine::detail
