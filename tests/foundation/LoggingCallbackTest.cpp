// The logging service with callbacks and no property file. The service is process-wide: this
// suite runs in its own process.
#include <gtest/gtest.h>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/TimeStamp.hh>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/LoggerWrapper.h"

using CPPLogger::GetLogger;
using Kelvorane::LoggerWrapper;

namespace {

// Owns copies of the strings, so the entries stay valid after the event they came from is gone.
struct Entry {
  std::string category;
  int priority;
  std::string message;
  bool operator==(const Entry& o) const {
    return category == o.category && priority == o.priority && message == o.message;
  }
};
// Has no lock of its own: the tests read it only after the logging calls have returned.
std::vector<Entry> g_log;
void Capture(const log4cpp::LoggingEvent& e) {
  g_log.push_back({e.categoryName, static_cast<int>(e.priority), e.message});
}

class Logging : public ::testing::Test {
 protected:
  // Resets the process-wide service, because callbacks and the priority level set by one test
  // would otherwise still apply in the next.
  void SetUp() override {
    GetLogger(1).ClearLogCallbacks();
    GetLogger(1).SetCallbackPriority(700);
    g_log.clear();
  }
  void TearDown() override { GetLogger(1).ClearLogCallbacks(); }
};

TEST_F(Logging, NothingArrivesWithoutCallback) {
  LoggerWrapper::LoggingError("e");
  LoggerWrapper::LoggingDebug("d");
  // Registered only after the messages were logged, so an empty log also shows that earlier
  // messages are not kept and replayed.
  GetLogger(1).RegisterLogCallback(Capture);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(Logging, FrontEndPrioritiesReachTheCallbackOnce) {
  GetLogger(1).RegisterLogCallback(Capture);
  GetLogger(1).RegisterLogCallback(Capture);  // already registered: no second delivery
  LoggerWrapper::LoggingError("e");
  LoggerWrapper::LoggingWarning("w");
  LoggerWrapper::LoggingInfo("i");
  LoggerWrapper::LoggingDebug("d");
  // 800 lies beyond the level of 700 set in SetUp, so this message is missing from the expected
  // list.
  GetLogger(1).LogMessage(800, 1, std::string("notset"));
  const std::vector<Entry> expected{{"KelvoraneCallback", 300, "e"},
                                    {"KelvoraneCallback", 400, "w"},
                                    {"KelvoraneCallback", 600, "i"},
                                    {"KelvoraneCallback", 700, "d"}};
  EXPECT_EQ(g_log, expected);
  GetLogger(1).ClearLogCallbacks();
  LoggerWrapper::LoggingError("after clear");
  EXPECT_EQ(g_log.size(), 4u);
}

// The second argument selects the callback category: 0, 1 and 2 each have one, while 3 and -1 have
// none and their messages vanish without an error.
TEST_F(Logging, SourcesAndNumbers) {
  GetLogger(1).RegisterLogCallback(Capture);
  GetLogger(1).LogMessage(300, 0, std::string("producer"));
  GetLogger(1).LogMessage(300, 2, std::string("net"));
  GetLogger(1).LogMessage(300, 3, std::string("dropped"));
  GetLogger(1).LogMessage(300, -1, std::string("dropped"));
  // The largest 64-bit value would come out as -1 if it passed through a signed type.
  GetLogger(1).LogMessage(300, 1, uint64_t{18446744073709551615ull});
  GetLogger(1).LogMessage(300, 1, int32_t{-5});
  const std::vector<Entry> expected{{"GenTLCallback", 300, "producer"},
                                    {"KelvoraneNETCallback", 300, "net"},
                                    {"KelvoraneCallback", 300, "18446744073709551615"},
                                    {"KelvoraneCallback", 300, "-5"}};
  EXPECT_EQ(g_log, expected);
}

TEST_F(Logging, CallbackPriorityLevels) {
  GetLogger(1).RegisterLogCallback(Capture);
  // Larger numbers are less severe. At 400 the error (300) and the warning (400) pass, while info
  // (600) and debug (700) are held back, so the limit itself is included.
  GetLogger(1).SetCallbackPriority(400);
  EXPECT_EQ(GetLogger(1).GetCallbackPriority(), 400u);
  for (auto* log : {&LoggerWrapper::LoggingError, &LoggerWrapper::LoggingWarning, &LoggerWrapper::LoggingInfo,
                    &LoggerWrapper::LoggingDebug}) {
    log("m");
  }
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[1].priority, 400);
  // A level above 700 lets every library message through, debug included.
  g_log.clear();
  GetLogger(1).SetCallbackPriority(800);
  EXPECT_EQ(GetLogger(1).GetCallbackPriority(), 800u);
  LoggerWrapper::LoggingDebug("debug");
  EXPECT_EQ(g_log.size(), 1u);
}

// A callback that logs again and changes the callback list must not wait on itself.
std::atomic<int> g_reentrant{0};
// The test for "outer" keeps the nested logging and the registration to a single round, so later
// messages only raise the counter.
void Reentrant(const log4cpp::LoggingEvent& e) {
  ++g_reentrant;
  EXPECT_TRUE(CPPLogger::IsDeliveringLogEvent());
  if (e.message == "outer") {
    LoggerWrapper::LoggingError("nested");  // skips the callback categories
    GetLogger(1).RegisterLogCallback(Capture);
  }
}

TEST_F(Logging, ReentryFromCallbackDoesNotDeadlock) {
  GetLogger(1).RegisterLogCallback(Reentrant);
  // Logging on another thread lets the test put a limit of 10 seconds on its wait instead of
  // blocking inside the call.
  auto done = std::async(std::launch::async, [] { LoggerWrapper::LoggingError("outer"); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // One call only: "nested" was logged during the delivery and did not come back to the callback.
  EXPECT_EQ(g_reentrant.load(), 1);
  EXPECT_FALSE(CPPLogger::IsDeliveringLogEvent());
  LoggerWrapper::LoggingError("next");  // the callback registered inside now receives it
  // Capture was added in the middle of delivering "outer", yet it received neither that message
  // nor "nested".
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].message, "next");
}

// The stamp takes seconds and microseconds. 86400 + 3661 is one day, one hour, one minute and one
// second after the epoch, and 7000 microseconds print as 007, padded to three digits.
TEST(LogTimestamp, MillisecondsAndLocalTime) {
  // The suite runs with TZ=UTC.
  log4cpp::TimeStamp stamp(86400 + 3661, 7000);
  EXPECT_EQ(CPPLogger::Logger::FormatLogTimestamp(stamp), "1970-01-02 01:01:01,007");
  // 999999 microseconds give 999: the fraction is cut off, since rounding up would need a carry
  // into the seconds.
  EXPECT_EQ(CPPLogger::Logger::FormatLogTimestamp(log4cpp::TimeStamp(0, 999999)), "1970-01-01 00:00:00,999");
}

}  // namespace
