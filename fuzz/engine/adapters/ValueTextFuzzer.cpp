// Value text through FromString of every node kind (numbers in decimal, hex, IPv4 and MAC form, floats,
// booleans, enumeration symbols, strings, raw registers, commands). The first byte picks the feature and
// whether the write is verified, the rest is the text. An integer the text was accepted for must read back
// as the same value through its own text form.
#include "FuzzSupport.h"

using namespace kvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  INodeMap& map = ValueMap();
  const auto& names = ValueNames();
  INode* node = map.GetNode(names[data[0] % names.size()]);
  IValue* value = dynamic_cast<IValue*>(node);
  const gcstring text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    value->FromString(text, (data[0] & 0x80) != 0);
  } catch (const GenericException&) {
    return 0;
  }
  try {
    const gcstring shown = value->ToString();
    if (IInteger* number = dynamic_cast<IInteger*>(node)) {
      const int64_t before = number->GetValue();
      value->FromString(shown);
      if (number->GetValue() != before) __builtin_trap();
    }
  } catch (const GenericException&) {
  }
  return 0;
}
