// Uses the public types through the shared library: every member used here must be exported.
#include <gtest/gtest.h>

#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/GCStringVector.h>
#include <kelvorane/KelvGenApi/GCSynch.h>
#include <kelvorane/KelvGenApi/GCUtilities.h>
#include <kelvorane/KelvGenApi/Lock.h>
#include <kelvorane/LoggingEvent.h>
#include <kelvorane/KelvGenApi/NodeVectors.h>

using namespace Kelvorane;

TEST(PublicApi, TypesWorkThroughTheSharedLibrary) {
  // The handle is given no event data, so get() has to throw instead of handing back a null
  // pointer; FAIL() catches a silent return.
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
  // The sum calls size() on both vector types in one check: 2 + 0 = 2.
  GenApi::node_vector nodes(2);
  GenApi::value_vector values;
  EXPECT_EQ(nodes.size() + values.size(), 2u);
  // A successful TryLock owns the lock, so it is paired with Unlock before the object is
  // destroyed.
  GenICam::CLock lock;
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
  GenApi::CLock mapLock;
  mapLock.Lock();
  mapLock.Unlock();
}
