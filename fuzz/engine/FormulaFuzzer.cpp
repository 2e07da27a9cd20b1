// Fuzzes the formula compiler and both evaluators with two variables (first bytes select their values).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Formula.h"
#include "gcengine/Exceptions.h"

namespace {

// Supplies the two variables while arbitrary text is compiled and evaluated as integer and as
// float.
class Vars : public gcengine::detail::FormulaContext {
 public:
  int64_t a = 0, b = 0;
  int64_t VarInt(int i) override { return i == 0 ? a : b; }
  // The division yields fractions: 10 reads as 10 in VarInt but about 3.33 here.
  double VarFloat(int i) override { return double(i == 0 ? a : b) / 3.0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Vars vars;
  // Shorter input leaves both variables zero and is all formula text.
  if (size >= 16) {
    std::memcpy(&vars.a, data, 8);
    std::memcpy(&vars.b, data + 8, 8);
    data += 16;
    size -= 16;
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  gcengine::detail::Formula formula;
  try {
    // Names other than these two map to -1.
    formula.Compile(text, [](const std::string& name) { return name == "A" ? 0 : name == "B.Max" ? 1 : -1; });
    try {
      formula.EvalInt(vars);
    } catch (const gcengine::GenericException&) {
    }
    // A separate try lets the float evaluation run even after the integer one throws.
    try {
      formula.EvalFloat(vars);
    } catch (const gcengine::GenericException&) {
    }
  } catch (const gcengine::GenericException&) {
  }
  return 0;
}
