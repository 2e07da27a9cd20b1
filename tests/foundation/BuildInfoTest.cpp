/*
 * Checks the build stamps by length alone, so the result doesn't depend on the build moment.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../../src/foundation/BuildInfo.h"

TEST(BuildInfo, DateAndTimeHaveCompilerForm) {
  EXPECT_EQ(std::strlen(Kelvorane::detail::BuildDate()), 11u);  // "Mmm dd yyyy"
  EXPECT_EQ(std::strlen(Kelvorane::detail::BuildTime()), 8u);   // "hh:mm:ss"
}
