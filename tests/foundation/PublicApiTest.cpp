// Uses the public types through the shared library: every member used here must be exported.
#include <gtest/gtest.h>

#include "Exception.h"
#include "GCStringVector.h"
#include "GCSynch.h"
#include "GCUtilities.h"
#include "Lock.h"
#include "LoggingEvent.h"
#include "NodeVectors.h"

using namespace Kelvorane;

TEST(PublicApi, TypesWorkThroughTheSharedLibrary) {
  LoggingEventDataPtr handle;
  try {
    handle.get();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_ADDRESS);
  }
  GenICam::gcstring_vector names;
  GenICam::Tokenize("a,b", names, ",");
  EXPECT_EQ(names.size(), 2u);
  GenApi::node_vector nodes(2);
  GenApi::value_vector values;
  EXPECT_EQ(nodes.size() + values.size(), 2u);
  GenICam::CLock lock;
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
  GenApi::CLock mapLock;
  mapLock.Lock();
  mapLock.Unlock();
}
