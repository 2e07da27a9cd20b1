// Configuration of the logging service from "./log4cpp.kelvorane.property" and its end at
// process exit. Each case builds the process-wide service afresh in a forked child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <log4cpp/LoggingEvent.hh>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "foundation/Logger.h"
#include "foundation/LoggerWrapper.h"

namespace fs = std::filesystem;
using CPPLogger::GetLogger;
using Kelvorane::LoggerWrapper;

namespace {

int g_callbackCalls = 0;
int g_callbackLevel700 = 0;
void Count(const log4cpp::LoggingEvent& e) {
  ++g_callbackCalls;
  if (e.priority == 700) ++g_callbackLevel700;
}

class PropertyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelv-logcfg-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    fs::create_directory(m_dir / "tmp");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  void Write(const std::string& text) { std::ofstream(m_dir / "log4cpp.kelvorane.property", std::ios::binary) << text; }
  std::string Read(const std::string& name) {
    std::ifstream in(m_dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs body in a child whose working folder is the test folder; returns its exit code and
  // what it printed on standard output.
  int InChild(const std::function<int()>& body, std::string& out, bool normalExit = false) {
    const fs::path outFile = m_dir / "stdout.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
      if (::chdir(m_dir.c_str()) != 0) ::_exit(99);
      const int rc = body();
      std::fflush(stdout);
      if (normalExit) std::exit(rc);
      ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    out = Read("stdout.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  fs::path m_dir;
};

// Library messages at debug priority reach the callbacks and the file appender.
int LogAndCount() {
  GetLogger(1).RegisterLogCallback(Count);
  LoggerWrapper::LoggingDebug("hello debug");
  return g_callbackLevel700 == 1 ? 0 : 1;
}

const char* kFileSetup =
    "log4cpp.rootCategory=DEBUG\n"
    "log4cpp.category.Kelvorane=DEBUG, F\n"
    "log4cpp.appender.F=org.apache.log4cpp.FileAppender\n"
    "log4cpp.appender.F.fileName=out-\xc3\xa9.log\n"
    "log4cpp.appender.F.layout=org.apache.log4cpp.BasicLayout\n";

TEST_F(PropertyFile, ConfiguresFromBytesAndForcesCallbackSettings) {
  Write(std::string(kFileSetup) +
        "# a comment with $(HOME) is not checked\n"
        "log4cpp.category.KelvoraneCallback=ERROR\n"
        "log4cpp.additivity.Kelvorane=true\n");
  std::string out;
  EXPECT_EQ(InChild(LogAndCount, out), 0);
  EXPECT_EQ(out, "");
  // The UTF-8 file name arrives unchanged.
  EXPECT_NE(Read("out-\xc3\xa9.log").find("hello debug"), std::string::npos);
  // The private copy handed to log4cpp is gone.
  EXPECT_TRUE(fs::is_empty(m_dir / "tmp"));
}

TEST_F(PropertyFile, VariableReferenceRefusesTheFile) {
  Write(std::string(kFileSetup) + "log4cpp.appender.F.append=$(HOME)\n");
  std::string out;
  EXPECT_EQ(InChild(LogAndCount, out), 0);
  EXPECT_EQ(out, "Configure Problem!!! Environment variable not found.\n");
  EXPECT_FALSE(fs::exists(m_dir / "out-\xc3\xa9.log"));
}

TEST_F(PropertyFile, OpenReferenceWithoutCloseIsKept) {
  Write(std::string(kFileSetup) + "log4cpp.appender.F.threshold=DEBUG $(\n");
  std::string out;
  InChild(LogAndCount, out);
  EXPECT_EQ(out.find("Environment variable not found"), std::string::npos);
}

// A pipe named like the property file, with nobody writing to it, is refused at once (a plain
// open would wait for a writer for good); logging goes on with the defaults.
TEST_F(PropertyFile, PipeInPlaceOfTheFileIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((m_dir / "log4cpp.kelvorane.property").c_str(), 0600), 0);
  std::string out;
  const int rc = InChild(
      [] {
        ::alarm(20);  // ends a child that waits for a writer
        return LogAndCount();
      },
      out);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "Configure Problem!!! ./log4cpp.kelvorane.property: not a regular file.\n");
}

TEST_F(PropertyFile, RefusedConfigurationIsReportedAndLoggingGoesOn) {
  Write("log4cpp.rootCategory=DEBUG, A\nlog4cpp.appender.A=org.apache.log4cpp.NoSuchAppender\n");
  std::string out;
  EXPECT_EQ(InChild(LogAndCount, out), 0);
  EXPECT_EQ(out.rfind("Configure Problem!!! ", 0), 0u) << out;
}

// Logged by an exit handler that runs after the service's shutdown.
void LogDuringExit() {
  LoggerWrapper::LoggingError("too late");
  CPPLogger::ShutdownLogging();  // a second shutdown does nothing
}

TEST_F(PropertyFile, LoggingAfterShutdownDoesNothing) {
  Write(kFileSetup);
  std::string out;
  const int rc = InChild(
      [] {
        std::atexit(LogDuringExit);  // registered first, so it runs after ShutdownLogging
        GetLogger(1).RegisterLogCallback(Count);
        LoggerWrapper::LoggingError("in time");
        return g_callbackCalls == 1 ? 0 : 1;
      },
      out, true);
  EXPECT_EQ(rc, 0);
  const std::string log = Read("out-\xc3\xa9.log");
  EXPECT_NE(log.find("in time"), std::string::npos);
  EXPECT_EQ(log.find("too late"), std::string::npos);
}

}  // namespace
