// The GenTL 1.6 build of the producer: it reports version 1.6, exports the 1.6 entry points
// beside the 1.5 ones, and answers them for its single-flow, single-segment buffers.
#include "GenTLModule.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <vector>

using namespace norqtest;

namespace {

// Loads its own entry point table instead of using GenTLModule::Get, which is bound to the default
// build. It then walks from the system down to a data stream, since the flow and segment queries
// need one, and announces a single buffer to query.
TEST(Gentl16Test, ReportsVersionOneSixAndAnswersItsEntryPoints) {
  GenTLModule m;
  ASSERT_TRUE(m.Load(GenTLModule::Gentl16Path())) << dlerror();
// Load succeeds even when a name is missing, so each pointer is checked before anything is called
// through it.
#define NORQTEST_PRESENT(name, params) ASSERT_NE(m.name, nullptr) << #name;
  KELV_GENTL_ENTRY_POINTS(NORQTEST_PRESENT)
  KELV_GENTL_ENTRY_POINTS_1_6(NORQTEST_PRESENT)
#undef NORQTEST_PRESENT
  ASSERT_EQ(m.Reset(), GC_ERR_SUCCESS);
  // A configuration left in the environment could replace the default cameras whose IDs are opened
  // below.
  unsetenv("NORQSIM_CONFIG");
  ASSERT_EQ(m.GCInitLib(), GC_ERR_SUCCESS);
  uint32_t minor = 0;
  size_t size = sizeof minor;
  ASSERT_EQ(m.GCGetInfo(TL_INFO_GENTL_VER_MINOR, nullptr, &minor, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(minor, 6u);

  TL_HANDLE tl = nullptr;
  IF_HANDLE itf = nullptr;
  DEV_HANDLE dev = nullptr;
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(m.TLOpen(&tl), GC_ERR_SUCCESS);
  ExpectSystemFeaturesMatchInformation(m, tl);  // GenTLVersionMinor reads 6 as well
  // Each list is refreshed before an ID from it is opened, the same order as in the fixture's
  // Open.
  ASSERT_EQ(m.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
  ASSERT_EQ(m.TLOpenInterface(tl, "NORQ-GEV-0", &itf), GC_ERR_SUCCESS);
  ASSERT_EQ(m.IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
  ASSERT_EQ(m.IFOpenDevice(itf, "NORQ-NORQ-M1280-21000001", DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);

  uint32_t flows = 0;
  ASSERT_EQ(m.DSGetNumFlows(ds, &flows), GC_ERR_SUCCESS);
  EXPECT_EQ(flows, 1u);
  size_t flowSize = 0, payload = 0;
  // The size is both input and output, so it is set again for each variable of a different type.
  size = sizeof flowSize;
  ASSERT_EQ(m.DSGetFlowInfo(ds, 0, FLOW_INFO_SIZE, nullptr, &flowSize, &size), GC_ERR_SUCCESS);
  size = sizeof payload;
  ASSERT_EQ(m.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, nullptr, &payload, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(flowSize, payload);
  // Index 1 is the first one past the single flow.
  EXPECT_EQ(m.DSGetFlowInfo(ds, 1, FLOW_INFO_SIZE, nullptr, &flowSize, &size), GC_ERR_INVALID_INDEX);

  std::vector<uint8_t> memory(1024), other(64);
  void* segments[] = {memory.data(), other.data()};
  size_t sizes[] = {memory.size(), other.size()};
  BUFFER_HANDLE b = nullptr;
  // Two segments are refused. The next call passes the same arrays with a count of 1, so only
  // memory becomes part of the buffer.
  EXPECT_EQ(m.DSAnnounceCompositeBuffer(ds, 2, segments, sizes, nullptr, &b), GC_ERR_NOT_IMPLEMENTED);
  // The 7 is a marker and is never dereferenced; it has to come back as the user pointer below.
  ASSERT_EQ(m.DSAnnounceCompositeBuffer(ds, 1, segments, sizes, reinterpret_cast<void*>(7), &b), GC_ERR_SUCCESS);
  uint32_t count = 0;
  ASSERT_EQ(m.DSGetNumBufferSegments(ds, b, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 1u);
  void* base = nullptr;
  size = sizeof base;
  ASSERT_EQ(m.DSGetBufferSegmentInfo(ds, b, 0, SEGMENT_INFO_BASE, nullptr, &base, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(base, memory.data());

  // Stacked queries: each entry gets its own result.
  void* user = nullptr;
  size_t bufferSize = 0;
  // The results start as GC_ERR_ERROR, so a success found later must have been written by the
  // call. The third entry asks for an unknown command, 4242, and shares its target with the
  // second.
  DS_BUFFER_INFO_STACKED stack[] = {
      {b, BUFFER_INFO_USER_PTR, 0, &user, sizeof user, GC_ERR_ERROR},
      {b, BUFFER_INFO_SIZE, 0, &bufferSize, sizeof bufferSize, GC_ERR_ERROR},
      {b, 4242, 0, &bufferSize, sizeof bufferSize, GC_ERR_ERROR},
  };
  // One bad entry makes the whole call fail, yet the entries before it are still answered. That
  // bufferSize equals memory.size() afterwards also shows that the failed third query did not
  // overwrite it.
  EXPECT_EQ(m.DSGetBufferInfoStacked(ds, stack, 3), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(stack[0].iResult, GC_ERR_SUCCESS);
  EXPECT_EQ(user, reinterpret_cast<void*>(7));
  EXPECT_EQ(stack[1].iResult, GC_ERR_SUCCESS);
  EXPECT_EQ(bufferSize, memory.size());
  EXPECT_EQ(stack[1].iType, INFO_DATATYPE_SIZET);
  EXPECT_EQ(stack[2].iResult, GC_ERR_INVALID_PARAMETER);
  // Here the result starts at 0, which is GC_ERR_SUCCESS, so the error expected below must come
  // from the call.
  DS_BUFFER_PART_INFO_STACKED parts[] = {{b, 0, BUFFER_PART_INFO_WIDTH, 0, &bufferSize, sizeof bufferSize, 0}};
  EXPECT_EQ(m.DSGetBufferPartInfoStacked(ds, parts, 1), GC_ERR_INVALID_INDEX);  // no parts by default
  EXPECT_EQ(parts[0].iResult, GC_ERR_INVALID_INDEX);

  ASSERT_EQ(m.DSRevokeBuffer(ds, b, nullptr, nullptr), GC_ERR_SUCCESS);
  // Revoking ends the handle's life: the query that succeeded above must now be refused.
  EXPECT_EQ(m.DSGetNumBufferSegments(ds, b, &count), GC_ERR_INVALID_HANDLE);
  ASSERT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
}

}  // namespace
