// The throw path logs the trace text at error priority before it throws.
#include <gtest/gtest.h>
#include <log4cpp/LoggingEvent.hh>

#include <string>
#include <vector>

#include <kelvorane/Exception.h>
#include "foundation/Logger.h"
#include "foundation/ThrowPath.h"

// Sets the unit name that the trace text and GetFileName() report below.
KELV_SOURCE_UNIT("Public/Sample");

namespace {

struct Entry {
  std::string category;
  int priority;
  std::string message;
};
std::vector<Entry> g_log;
void Capture(const log4cpp::LoggingEvent& e) {
  // The text is copied into strings, so the entries stay valid after the callback returns and the
  // exception has been caught.
  g_log.push_back({e.categoryName, static_cast<int>(e.priority), e.message});
}

[[noreturn]] void Raise() { KELV_THROW(Kelvorane::KELVORANE_ERR_TIMEOUT, "WaitForBuffer", "Timed out."); }

TEST(ThrowPath, LogsTraceThenThrows) {
  // The callback has to be in place before Raise(), because the trace is logged ahead of the
  // throw.
  CPPLogger::GetLogger(1).RegisterLogCallback(Capture);
  try {
    Raise();
    FAIL() << "no exception";
  } catch (const Kelvorane::Exception& e) {
    // ASSERT ends the test here if nothing was logged, before g_log[0] is read.
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].category, "KelvoraneCallback");
    EXPECT_EQ(g_log[0].priority, 300);
    // The line number comes from the exception itself, so moving Raise() does not break the
    // expected text.
    const std::string expected = "Kelv Trace: Public/Sample, line " + std::to_string(e.GetLineNumber()) +
                                 ", WaitForBuffer: Message = Timed out. Error Code = "
                                 "KELVORANE_ERR_TIMEOUT (-1011)";
    EXPECT_EQ(g_log[0].message, expected);
    EXPECT_STREQ(e.GetFileName(), "Public/Sample");
    EXPECT_STREQ(e.GetFunctionName(), "WaitForBuffer");
    EXPECT_STREQ(e.what(), "Kelvorane: Timed out. [-1011]");
  }
}

}  // namespace
