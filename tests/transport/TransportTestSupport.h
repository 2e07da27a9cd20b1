// Test access to the simulated producer for the transport suites: its control functions (the
// module is opened by path before the library opens it by name, so both use one instance) and
// configuration files written for one test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include <kelvorane/Exception.h>

#include "support/Raised.h"
#include "support/SimControls.h"

namespace transporttest {

using kvsupport::Raised;

using kvsupport::ProducerPath;
inline std::string IncompleteProducerPath() {
  return std::string(KELV_BINARY_DIR) + "/producer/incomplete/NORQ_GenTL.cti";
}

// The producer's controls, on the instance loaded here once for the whole suite.
struct Sim : kvsupport::SimControls {
  static Sim& Get() {
    static Sim sim;
    return sim;
  }
  uint64_t Calls(const char* entryPoint) { return CallCount(entryPoint); }

 private:
  Sim() { Resolve(Open::kLoad); }
};

// A configuration file read by the producer at its next GCInitLib; removed with the object.
class ScopedConfig {
 public:
  explicit ScopedConfig(const std::string& text) {
    char name[] = "/tmp/kelv-transport-config-XXXXXX";
    const int fd = mkstemp(name);
    path = name;
    close(fd);
    std::ofstream(path) << text;
    setenv("NORQSIM_CONFIG", path.c_str(), 1);
  }
  ~ScopedConfig() {
    unsetenv("NORQSIM_CONFIG");
    unlink(path.c_str());
  }

 private:
  std::string path;
};

// A folder removed (with its content) with the object.
class ScopedFolder {
 public:
  ScopedFolder() {
    char name[] = "/tmp/kelv-transport-XXXXXX";
    path = mkdtemp(name);
  }
  ~ScopedFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
  const std::string& Path() const { return path; }

 private:
  std::string path;
};

}  // namespace transporttest
