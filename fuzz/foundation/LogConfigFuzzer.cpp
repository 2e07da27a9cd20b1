// The logging property file: the library's own line check, then the configuration it hands on. Appender
// kinds that write files, open sockets or abort are left out: with them the input would name files to
// create or hosts to reach, not exercise the reader.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/Logger.h"

// log4cpp keeps (and on the next configuration drops without freeing) the appenders and layouts it
// builds; the library configures it once per process, the fuzzer once per input.
extern "C" const char* __lsan_default_suppressions() { return "leak:liblog4cpp.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* outside : {"File", "Syslog", "Abort", "Idsa", "Win32", "Remote"})
    if (text.find(outside) != std::string::npos) return 0;
  static const std::string path = [] {
    const char* tmpdir = std::getenv("TMPDIR");
    return std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/kelv-fuzz-log-" + std::to_string(::getpid());
  }();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  CPPLogger::detail::ConfigureLoggingFromFile(path);
  std::remove(path.c_str());
  return 0;
}
