#include <kelvorane/KelvGenApi/CommandNode.h>

#include "genapi/values/ValueWrapper.h"

KELV_SOURCE_UNIT("GenApi/CommandNode");

namespace Kelvorane {
namespace GenApi {
namespace {
constexpr char kTypeName[] = "ICommand";
}  // namespace

KELV_DEFINE_WRAPPER_FRAME(CommandNode, gcengine::ICommand)

void CommandNode::Execute(bool Verify) {
  KELV_KIND_CALL(gcengine::ICommand, m_pImpl, kTypeName, "Execute", { node.Execute(Verify); });
}

// Engine failures are translated here like in every other member, so callers only ever see
// Kelvorane::Exception.
void CommandNode::operator()() {
  KELV_KIND_CALL(gcengine::ICommand, m_pImpl, kTypeName, "operator()", { node(); });
}

bool CommandNode::IsDone(bool Verify) {
  return KELV_KIND_CALL(gcengine::ICommand, m_pImpl, kTypeName, "IsDone", { return node.IsDone(Verify); });
}

}  // namespace GenApi
}  // namespace Kelvorane
