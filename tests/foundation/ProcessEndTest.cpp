// The two ways a program lets go of the library without ordering it itself: a handle kept in a
// global object that goes at exit, and a plugin's static handle that goes when the plugin is
// unloaded with dlclose (the teardown then runs under the loader's lock). Each case runs in a
// child process (ExitWithSystem.cpp; StaticSystemHost.cpp with StaticSystemPlugin.cpp), watched by
// a watchdog: a child still running after kHang is killed and counts as hung.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr std::chrono::seconds kHang{20};

struct Ended {
  bool hung = false;
  int status = 0;      // waitpid's
  std::string output;  // stdout and stderr
};

std::string Describe(const Ended& e) {
  std::ostringstream text;
  if (e.hung)
    text << "hung (killed after " << kHang.count() << " s)";
  else if (WIFEXITED(e.status))
    text << "exit status " << WEXITSTATUS(e.status);
  else if (WIFSIGNALED(e.status))
    text << "signal " << WTERMSIG(e.status);
  text << "; output:\n" << e.output;
  return text.str();
}

Ended RunChild(std::vector<std::string> args) {
  char outputPath[] = "/tmp/kelv-process-end-XXXXXX";
  const int output = mkstemp(outputPath);
  EXPECT_GE(output, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  Ended ended;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output);
  EXPECT_EQ(spawned, 0) << args[0];
  if (spawned == 0) {
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    while (waitpid(child, &ended.status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ended.hung = true;
        kill(child, SIGKILL);
        waitpid(child, &ended.status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::ifstream in(outputPath);
  ended.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unlink(outputPath);
  return ended;
}

bool EndedWell(const Ended& e) { return !e.hung && WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0; }

// A global SystemPtr let go at exit, after the producer module's static objects would have gone.
class GlobalSystemAtExit : public testing::TestWithParam<const char*> {};

TEST_P(GlobalSystemAtExit, EndsWithStatusZero) {
  const Ended e = RunChild({KELV_EXIT_WITH_SYSTEM, GetParam()});
  EXPECT_TRUE(EndedWell(e)) << Describe(e);
  EXPECT_NE(e.output.find("returning from main"), std::string::npos) << e.output;
}

INSTANTIATE_TEST_SUITE_P(Held, GlobalSystemAtExit,
                         testing::Values("listed", "init", "streaming", "streaming-held", "released"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// A plugin's static SystemPtr let go by dlclose (or at exit, when the host does not unload it).
struct Unload {
  const char* mode;
  bool dlclose;
};

class StaticSystemInPlugin : public testing::TestWithParam<Unload> {};

TEST_P(StaticSystemInPlugin, LetsGoWithoutHanging) {
  std::vector<std::string> args = {KELV_STATIC_SYSTEM_HOST, KELV_STATIC_SYSTEM_PLUGIN, GetParam().mode};
  if (!GetParam().dlclose) args.push_back("exit");
  const Ended e = RunChild(args);
  EXPECT_TRUE(EndedWell(e)) << Describe(e);
  EXPECT_NE(e.output.find(GetParam().dlclose ? "dlclose -> 0" : "exiting without dlclose"), std::string::npos)
      << e.output;
  if (GetParam().dlclose) {
    EXPECT_NE(e.output.find("library stays loaded"), std::string::npos) << e.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, StaticSystemInPlugin,
                         testing::Values(Unload{"held", true}, Unload{"released", true}, Unload{"streaming", true},
                                         Unload{"held", false}, Unload{"streaming", false}),
                         [](const testing::TestParamInfo<Unload>& info) {
                           return std::string(info.param.mode) + (info.param.dlclose ? "_dlclose" : "_exit");
                         });

}  // namespace
