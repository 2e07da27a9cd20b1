/*
 * Each guard wraps one statement in a try block and rethrows the matching standard exception
 * through KELV_THROW, keeping the original what() text after a GenICam-style prefix. The two
 * guards share one bad_alloc handler, and exception types they don't name pass through unchanged.
 */
#pragma once
// Turns standard-library failures inside the library's string and vector types into the
// GenICam-style Kelvorane::Exception of the throw path (the line is that of the guard).
//   KELV_GUARD_BAD_ALLOC("append", m_str.append(...));
//   KELV_GUARD_LENGTH_AND_ALLOC("reserve", m_pv->reserve(n));
#include <new>
#include <stdexcept>
#include <string>

#include "foundation/ThrowPath.h"

// Only a handler, so it must directly follow a try block or another catch clause.
#define KELV_CATCH_BAD_ALLOC(function)                                                                                \
  catch (const std::bad_alloc& kelvError) {                                                                           \
    KELV_THROW(GENICAM_ERR_BAD_ALLOCATION, function, std::string("GenICam::BadAllocException= ") + kelvError.what()); \
  }

// The variadic part lets the guarded statement contain top-level commas. Variables declared in it
// end with the try block.
#define KELV_GUARD_BAD_ALLOC(function, ...) \
  try {                                     \
    __VA_ARGS__;                            \
  }                                         \
  KELV_CATCH_BAD_ALLOC(function)

// A length_error, such as from a reserve beyond max_size(), becomes an out-of-range error, while
// failed memory becomes a bad-allocation error.
#define KELV_GUARD_LENGTH_AND_ALLOC(function, ...)                                                                    \
  try {                                                                                                               \
    __VA_ARGS__;                                                                                                      \
  } catch (const std::length_error& kelvError) {                                                                      \
    KELV_THROW(GENICAM_ERR_OUT_OF_RANGE, function, std::string("GenICam::OutOfRangeException= ") + kelvError.what()); \
  }                                                                                                                   \
  KELV_CATCH_BAD_ALLOC(function)
