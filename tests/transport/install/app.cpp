// A small application built against an installed libKelvorane: lists the interfaces of the
// simulated producer found beside the installed library.
#include <kelvorane/Kelvorane.h>

#include <cstdio>

int main() {
  try {
    Kelvorane::SystemPtr system = Kelvorane::System::GetInstance();
    const unsigned int count = system->GetInterfaces().GetSize();
    std::printf("interfaces: %u\n", count);
    system->ReleaseInstance();
    return count > 0 ? 0 : 1;
  } catch (const Kelvorane::Exception& e) {
    std::printf("%s\n", e.what());
    return 2;
  }
}
