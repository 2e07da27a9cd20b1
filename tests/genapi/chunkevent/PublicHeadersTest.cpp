// The chunk and event headers used the way an application uses them: against the shared library
// alone, with no engine header in reach.
#include <gtest/gtest.h>

#include <kelvorane/KelvGenApi/ChunkAdapterDcam.h>
#include <kelvorane/KelvGenApi/ChunkAdapterGEV.h>
#include <kelvorane/KelvGenApi/ChunkAdapterGeneric.h>
#include <kelvorane/KelvGenApi/ChunkAdapterU3V.h>
#include <kelvorane/KelvGenApi/ChunkPort.h>
#include <kelvorane/KelvGenApi/EventAdapter1394.h>
#include <kelvorane/KelvGenApi/EventAdapterGEV.h>
#include <kelvorane/KelvGenApi/EventAdapterGeneric.h>
#include <kelvorane/KelvGenApi/EventAdapterU3V.h>
#include <kelvorane/KelvGenApi/EventPort.h>
#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/NodeMap.h>

// The headers above name no engine type: a class of the engine's adapter namespace name would
// not compile next to a declaration of that namespace.
namespace gcengine {
struct adapters;
}

namespace {

using namespace Kelvorane::GenApi;

static_assert(sizeof(SingleChunkData_t) == 24, "chunk record");
static_assert(sizeof(AttachStatistics_t) == 12, "statistics record");
static_assert(sizeof(_KELV_GUID) == 16, "GUID record");
static_assert(sizeof(GVCP_EVENT_REQUEST) == 24 && sizeof(GVCP_EVENTDATA_REQUEST) == 28, "GVCP");
static_assert(sizeof(U3V_EVENT_MESSAGE) == 24, "U3V event record");

TEST(ChunkEventPublicHeaders, ClassesWorkThroughTheExportedApi) {
  CChunkAdapterGEV gev(nullptr);
  try {
    gev.DetachBuffer();
    FAIL();
  } catch (const Kelvorane::Exception& e) {
    EXPECT_EQ(e.GetError(), Kelvorane::KELVORANE_ERR_INVALID_HANDLE);
  }
  NodeMap map("Device");
  EXPECT_EQ(CastToIDestroy(&map), nullptr);
  EXPECT_THROW(CChunkAdapterGeneric(nullptr, -1), Kelvorane::Exception);
  CEventAdapterGeneric events;
  try {
    events.DeliverMessage(nullptr, 0);  // no ID: refused by the engine, translated
    FAIL();
  } catch (const Kelvorane::Exception& e) {
    EXPECT_EQ(e.GetError(), Kelvorane::GENICAM_ERR_LOGICAL);
  }
  _KELV_GUID guid{};
  SET_GUID(guid, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
  EXPECT_EQ(guid.Data4[7], 11);
  CChunkPort chunkPort;
  EXPECT_EQ(chunkPort.GetChunkIDLength(), 0);
  CEventPort eventPort;
  EXPECT_EQ(eventPort.GetAccessMode(), NA);
}

}  // namespace
