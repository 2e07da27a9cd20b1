/* A library with 64 bytes of initial-exec thread-local storage, as plugins, allocators, profilers and
   graphics drivers have: the loader places it in the static TLS block, and once loaded late (by dlopen)
   it takes its bytes from the small surplus that the loader keeps for such libraries. */
static __thread char t_pad[64] __attribute__((tls_model("initial-exec")));

__attribute__((visibility("default"))) int kelv_tls_filler_touch(int i) {
  t_pad[i & 63] = (char)i;
  return t_pad[(i + 1) & 63];
}
