// A small application built against an installed libKelvorane: lists the interfaces of the
// simulated producer found beside the installed library, and reaches the producer's control API
// through its installed header.
#include <dlfcn.h>
#include <kelvorane/Kelvorane.h>
#include <norq-gentl/NorqSimControl.h>

#include <cstdio>

int main() {
  try {
    Kelvorane::SystemPtr system = Kelvorane::System::GetInstance();
    const unsigned int count = system->GetInterfaces().GetSize();
    std::printf("interfaces: %u\n", count);
    void* producer = dlopen("NORQ_GenTL.cti", RTLD_NOW | RTLD_NOLOAD);
    auto setOption = reinterpret_cast<PNORQSim_SetOption>(producer ? dlsym(producer, "NORQSim_SetOption") : nullptr);
    const bool control = setOption != nullptr && setOption("call_log", "0") == 0;
    std::printf("control API: %s\n", control ? "reached" : "missing");
    system->ReleaseInstance();
    return count > 0 && control ? 0 : 1;
  } catch (const Kelvorane::Exception& e) {
    std::printf("%s\n", e.what());
    return 2;
  }
}
