// Configuration of the simulated producer: the virtual cameras (from the file named by the
// environment variable NORQSIM_CONFIG, read at GCInitLib) and the run-time options.
#pragma once

#include "camera/CameraModel.h"

#include <atomic>
#include <istream>
#include <string>
#include <vector>

namespace norq::sim {

// Behaviour switches; set from the configuration file or through NORQSim_SetOption.
struct Options {
  std::atomic<bool> noFill{false};       // deliver buffers without writing pixels
  std::atomic<bool> unthrottled{false};  // ignore the frame rate: deliver as buffers allow
  std::atomic<bool> killLatch{true};     // EventKill without a waiter aborts the next wait
  std::atomic<uint32_t> incompleteEvery{0};  // every n-th frame is delivered incomplete (0: never)

  // Returns false for an unknown key or a bad value.
  bool Set(const std::string& key, const std::string& value);
};

Options& GlobalOptions();

struct Config {
  std::vector<camera::CameraSettings> cameras;
  std::vector<std::pair<std::string, std::string>> options;
};

// The two default cameras: a mono GigE Vision camera and a Bayer USB3 Vision camera.
Config DefaultConfig();

// Parses the line-based key = value format (see producer/README.md). On failure returns false
// and names the line in `error`.
bool ParseConfig(std::istream& in, Config* config, std::string* error);

// Reads the file named by NORQSIM_CONFIG, or returns the defaults when the variable is unset.
bool LoadConfig(Config* config, std::string* error);

}  // namespace norq::sim
