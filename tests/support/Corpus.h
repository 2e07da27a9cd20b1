#pragma once
// The camera descriptions and engine cases some suites read lie beside the checkout, in the project's
// shared folder (../shared/corpus/genicam and ../shared/corpus/engine-cases; KELV_CORPUS_DIR names the
// first). A checkout without them skips those suites. Under CI (CI=true) the clone always has the shared
// folder beside it, so there a missing corpus fails the suite instead of hiding it behind a skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kvsupport {

// True under CI, where a missing corpus is a failure.
inline bool CorpusRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace kvsupport

// Ends the test for a missing corpus: skipped, or failed under CI. The message is streamed:
//   if (!dir) KELV_SKIP_WITHOUT_CORPUS("corpus not present at " << path);
#define KELV_SKIP_WITHOUT_CORPUS(message)                                               \
  do {                                                                                  \
    if (::kvsupport::CorpusRequired()) {                                                \
      GTEST_FAIL() << message << " (CI=true: the corpus must lie beside the checkout)"; \
    } else {                                                                            \
      GTEST_SKIP() << message;                                                          \
    }                                                                                   \
  } while (false)
