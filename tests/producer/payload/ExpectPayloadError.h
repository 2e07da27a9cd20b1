#pragma once

#include "PayloadEncoders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Expects call to throw a PayloadError whose text contains fragment.
inline void ExpectPayloadError(const std::function<void()>& call, const std::string& fragment) {
  try {
    call();
    ADD_FAILURE() << "no error; expected one mentioning \"" << fragment << "\"";
  } catch (const norq::payload::PayloadError& e) {
    EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
  }
}
