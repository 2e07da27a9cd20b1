// One source of an application that builds with every warning of a strict build as an error
// (CheckStrictHeaders.cmake compiles it with GCC and with clang): it includes the whole public API,
// instantiates the header templates an application instantiates, and assigns values to the
// register-backed wrappers the way it assigns them to the plain ones. Compiled, never run.
#include <kelvorane/Kelvorane.h>

namespace {

enum class Mode { Off, On };

struct Images : Kelvorane::ImageEventHandler {
  void OnImageEvent(Kelvorane::ImagePtr image) override { image->Release(); }
};

}  // namespace

template class Kelvorane::GenApi::CEnumerationTRef<Mode>;
template class Kelvorane::GenApi::CPointer<Kelvorane::GenApi::IInteger>;

void AssignRegisterBackedValues(Kelvorane::GenApi::IntRegNode& integer, Kelvorane::GenApi::FloatRegNode& real,
                                Kelvorane::GenApi::StringRegNode& text) {
  integer = 5;
  real = 1.5;
  text = "five";
}

int main() {
  Images images;
  static_cast<void>(images);
  return 0;
}
