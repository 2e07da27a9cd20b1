#pragma once
// Kelvorane::GenApi::CommandNode: the wrapper of a command feature.

#include "ICommand.h"
#include "ValueWrapperFrame.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API CommandNode : public virtual ICommand, public virtual ValueNode {
 public:
  void Execute(bool Verify = true) override;
  void operator()() override;
  bool IsDone(bool Verify = true) override;

  KELV_VALUE_WRAPPER_FRAME(CommandNode)
};

}  // namespace GenApi
}  // namespace Kelvorane
