/*
 * Pins the texts that an exception, the trace formatter and the message formatter produce, down to
 * spacing and punctuation. An exception gets its parts through a constructor and composes its
 * texts from them, so each test builds one and compares the whole result. Numbers come out as
 * plain digits, except in the test that holds a grouping locale.
 */
#include <gtest/gtest.h>

#include <string>

#include <kelvorane/Exception.h>
#include "TestSupport.h"
#include "foundation/ThrowPath.h"

using Kelvorane::Error;
using Kelvorane::Exception;
using namespace Kelvorane;

namespace {

// The unnamed codes -1023 and -2011 lie one past the named -1022 and -2010, and 5 is positive, so
// a lookup that runs over the end of a group is caught.
TEST(ErrorCodes, NamesAndTextsForNamedAndUnnamedCodes) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {
      {0, "KELVORANE_ERR_SUCCESS"},
      {-1001, "KELVORANE_ERR_ERROR"},
      {-1015, "KELVORANE_ERR_INVALID_ADDRESS"},
      {-1022, "KELVORANE_ERR_BUSY"},
      {-2001, "GENICAM_ERR_INVALID_ARGUMENT"},
      {-2010, "GENICAM_ERR_BAD_ALLOCATION"},
      {-3001, "KELVORANE_ERR_IM_CONVERT"},
      {-3009, "KELVORANE_ERR_IM_DECOMPRESSION"},
      {-1023, "Error code not found"},
      {-2011, "Error code not found"},
      {5, "Error code not found"},
  };
  for (const auto& c : cases) {
    const auto code = static_cast<Error>(c.code);
    EXPECT_STREQ(detail::GetErrorCodeName(code), c.name) << c.code;
    const Exception e(12, "Public/System", "Fn", "msg", code);
    EXPECT_EQ(std::string(e.what()), "Kelvorane: msg [" + std::to_string(c.code) + "]");
    EXPECT_EQ(detail::FormatTraceText("Public/System", 12, "Fn", "msg", code),
              std::string("Kelv Trace: Public/System, line 12, Fn: Message = msg Error Code = ") + c.name + " (" +
                  std::to_string(c.code) + ")");
  }
  // The table above samples the names; this scan counts them all from -4000 to 10. A code added or
  // dropped in that range changes the total, which must then be updated here.
  int named = 0;
  for (int code = -4000; code <= 10; ++code) {
    named += std::string(detail::GetErrorCodeName(static_cast<Error>(code))) != "Error code not found";
  }
  EXPECT_EQ(named, 42);
}

// The default message is not worked into the composed texts: what() stays empty although
// GetErrorMessage() answers.
TEST(Exception, DefaultConstructed) {
  const Exception e;
  EXPECT_STREQ(e.GetErrorMessage(), "Unknown Error");
  EXPECT_EQ(e.GetError(), KELVORANE_ERR_SUCCESS);
  EXPECT_EQ(e.GetLineNumber(), 0);
  for (const char* text :
       {e.what(), e.GetFullErrorMessage(), e.GetFileName(), e.GetFunctionName(), e.GetBuildDate(), e.GetBuildTime()}) {
    EXPECT_STREQ(text, "");
  }
}

TEST(Exception, FullTextAndWhatText) {
  const Exception e(1234, "GenApi/Node", "GetName", "Jan  2 2026", "10:11:12", "Bad thing.",
                    KELVORANE_ERR_INVALID_HANDLE);
  EXPECT_STREQ(e.what(), "Kelvorane: Bad thing. [-1006]");
  EXPECT_STREQ(e.GetFullErrorMessage(),
               "Error Trace: Jan  2 2026 - 10:11:12, GenApi/Node ln 1234, GetName: Message = Bad "
               "thing. Error code = -1006");
  // Empty parts keep their separators, hence the double space before "[0]".
  const Exception empty(0, "", "", "", "", "", KELVORANE_ERR_SUCCESS);
  EXPECT_STREQ(empty.what(), "Kelvorane:  [0]");
  EXPECT_STREQ(empty.GetFullErrorMessage(), "Error Trace:  - ,  ln 0, : Message =  Error code = 0");
}

TEST(Exception, LibraryBuildStampsAndNullTexts) {
  // This constructor takes no build stamps and supplies its own, while null texts are kept as
  // empty ones, so the getters can be read as C strings.
  const Exception e(3, nullptr, nullptr, nullptr, KELVORANE_ERR_IO);
  EXPECT_EQ(std::string(e.GetBuildDate()).size(), 11u);
  EXPECT_EQ(std::string(e.GetBuildTime()).size(), 8u);
  EXPECT_STREQ(e.GetFileName(), "");
  EXPECT_STREQ(e.what(), "Kelvorane:  [-1010]");
  // Stamps passed as null stay empty; they are not replaced by the ones supplied above.
  const Exception f(3, nullptr, nullptr, nullptr, nullptr, nullptr, KELVORANE_ERR_IO);
  EXPECT_STREQ(f.GetBuildDate(), "");
}

TEST(Exception, ComparisonWithCodes) {
  const Exception e(1, "f", "g", "m", GENICAM_ERR_ACCESS);
  EXPECT_TRUE(e == GENICAM_ERR_ACCESS);
  EXPECT_FALSE(e != GENICAM_ERR_ACCESS);
  EXPECT_TRUE(e != KELVORANE_ERR_SUCCESS);
  EXPECT_TRUE(Exception() == KELVORANE_ERR_SUCCESS);
}

TEST(Exception, CopiesShareNothing) {
  // The source lives on the heap so that it can be deleted before the copies are read; a copy that
  // pointed into its texts would then read freed memory.
  auto* source = new Exception(7, "u", "f", "message", KELVORANE_ERR_TIMEOUT);
  Exception copy(*source);
  Exception assigned;
  assigned = *source;
  assigned = assigned;
  delete source;
  for (const Exception* e : {&copy, &assigned}) {
    EXPECT_STREQ(e->GetErrorMessage(), "message");
    EXPECT_STREQ(e->what(), "Kelvorane: message [-1011]");
    EXPECT_EQ(e->GetLineNumber(), 7);
  }
  // Catchable as std::exception.
  try {
    throw Exception(1, "u", "f", "x", KELVORANE_ERR_ABORT);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Kelvorane: x [-1012]");
  }
}

TEST(ThrowPathTexts, GroupedNumbersUnderGroupingLocale) {
  // Grouping reaches the line number and the code alike, in all three texts: 1234 becomes 1,234
  // and -1001 becomes -1,001. Code that needs the number should use GetError() rather than parse a
  // text.
  const kelvtest::GroupingLocale grouping;
  const Exception e(1234, "u", "f", "d", "t", "m", KELVORANE_ERR_ERROR);
  EXPECT_STREQ(e.what(), "Kelvorane: m [-1,001]");
  EXPECT_STREQ(e.GetFullErrorMessage(), "Error Trace: d - t, u ln 1,234, f: Message = m Error code = -1,001");
  EXPECT_EQ(detail::FormatTraceText("u", 1234, "f", "m", KELVORANE_ERR_ERROR),
            "Kelv Trace: u, line 1,234, f: Message = m Error Code = KELVORANE_ERR_ERROR (-1,001)");
}

TEST(ThrowPathTexts, MessageFormatterCutsAt511) {
  // Of 600 characters the first 511 remain, which with the ending zero make 512 bytes; the rest is
  // dropped without an error.
  const std::string long600(600, 'x');
  const std::string text = detail::FormatMessageText("%s", long600.c_str());
  EXPECT_EQ(text, long600.substr(0, 511));
  EXPECT_EQ(detail::FormatMessageText("%d-%s", 5, "a"), "5-a");
}

}  // namespace
