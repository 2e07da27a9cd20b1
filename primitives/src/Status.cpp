/*
 * Turns a status code into a fixed English text by searching a small table, with a fallback for
 * codes it does not list. The texts are string literals, so callers may keep the pointer and must
 * not free it.
 */
#include "kelvprim/Primitives.h"

namespace Kelvorane {
namespace Primitives {

const char* StatusText(Status status) {
  struct Row {
    Status status;
    const char* text;
  };
  static constexpr Row kTexts[] = {
      {kStatusOk, "No error, the operation completed."},
      {kStatusSizeError, "Size error: the region is empty or smaller than the operation needs"},
      {kStatusNullPointer, "Null pointer error: an image or array pointer is null"},
      {kStatusNoMemory, "Memory allocation error: not enough memory for the operation"},
      {kStatusStepError, "Step error: a row step is shorter than a row of the region"},
      {kStatusBadArgument, "Bad argument: a channel count, order, tile or count is out of range"},
      {kStatusUnknown, "Unknown status code"},
  };
  for (const Row& row : kTexts)
    if (row.status == status) return row.text;
  // The fallback is taken by position, so the unknown entry has to stay last.
  return kTexts[sizeof(kTexts) / sizeof(kTexts[0]) - 1].text;
}

}  // namespace Primitives
}  // namespace Kelvorane
