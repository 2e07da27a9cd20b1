// Loads StaticSystemPlugin.cpp's plugin, lets it take the system in the mode named by the second
// argument, and unloads it with dlclose (ProcessEndTest.cpp runs it); with a third argument "exit"
// it returns from main without dlclose, and after dlclose it says whether the library stayed
// loaded. The host links nothing of the library.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto run = reinterpret_cast<const char* (*)(const char*)>(dlsym(plugin, "kelv_static_system_plugin_run"));
  if (run == nullptr) return 2;
  if (const char* failure = run(argv[2])) {
    std::fprintf(stderr, "plugin: %s\n", failure);
    return 3;
  }
  if (argc > 3 && std::strcmp(argv[3], "exit") == 0) {
    std::printf("exiting without dlclose\n");
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  const int rc = dlclose(plugin);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("dlclose -> %d after %.1f ms\n", rc, took.count());
  // The library stays loaded (glibc never unloads an object that defines a unique symbol).
  void* library = dlopen(KELV_LIBRARY_SONAME, RTLD_NOW | RTLD_NOLOAD);
  std::printf("library %s\n", library != nullptr ? "stays loaded" : "unloaded");
  return rc == 0 ? 0 : 4;
}
