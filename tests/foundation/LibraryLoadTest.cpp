// The library loaded late, by dlopen, into a process that links nothing of it and whose other
// libraries already use the initial-exec model of thread-local storage. Those take their bytes from
// the small surplus of the static TLS block that the loader keeps for libraries loaded late; a
// library that needs static TLS itself (DF_STATIC_TLS, set by any initial-exec access in it) must fit
// all its thread-locals there too, and fails to load with "cannot allocate memory in static TLS
// block" once the others have taken it. The fillers (TlsFiller.c, KELV_TLS_FILLERS of them, named in
// CMakeLists.txt) leave room for the library's dependencies that need static TLS, not for the
// library's own thread-locals.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Whether the loaded object asks for static TLS (DF_STATIC_TLS in its DT_FLAGS).
bool NeedsStaticTls(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    ADD_FAILURE() << "no link map: " << dlerror();
    return false;
  }
  for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_FLAGS) return (entry->d_un.d_val & DF_STATIC_TLS) != 0;
  }
  return false;
}

TEST(LibraryLoad, LoadsByDlopenAfterLibrariesThatUseTheStaticTlsBlock) {
  for (int i = 0; i < KELV_TLS_FILLERS; ++i) {
    char path[512];
    std::snprintf(path, sizeof path, "%s/libkelv_tls_filler%02d.so", KELV_TLS_FILLER_DIR, i);
    void* filler = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(filler, nullptr) << "filler " << i << ": " << dlerror();
    auto touch = reinterpret_cast<int (*)(int)>(dlsym(filler, "kelv_tls_filler_touch"));
    ASSERT_NE(touch, nullptr) << dlerror();
    touch(i);
  }

  void* library = dlopen(KELV_LIBRARY_PATH, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(library, nullptr) << "after " << KELV_TLS_FILLERS << " fillers: " << dlerror();
  EXPECT_FALSE(NeedsStaticTls(library)) << KELV_LIBRARY_PATH << " is marked STATIC_TLS";

  // Its thread-locals now live in blocks the loader allocates per thread: a camera's whole path
  // (its lock counts, logging, the library's own threads) runs on them.
  void* plugin = dlopen(KELV_LOADED_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto run = reinterpret_cast<const char* (*)()>(dlsym(plugin, "kelv_loaded_plugin_run"));
  ASSERT_NE(run, nullptr) << dlerror();
  const char* failure = run();  // null: the frame came
  EXPECT_STREQ(failure, nullptr);
}

}  // namespace
