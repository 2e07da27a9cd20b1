// Feature members read on one thread while another thread changes the state of their module through
// the public API: a camera's transport-layer device and stream features beside Init, DeInit,
// BeginAcquisition and EndAcquisition, its own members beside Init and DeInit (a read the headers
// ask the application to keep away from DeInit; the window such a read may sleep in is also held
// open on one thread: a node taken before DeInit and read after later Inits), the system's and an interface's features
// beside interface-list updates and hot-plug, and the system's features beside the release of the handle they belong
// to. Every read gives its value or a documented code; nothing is used after it was released (AddressSanitizer),
// nothing races (ThreadSanitizer), and no read meets a module half swapped (a spurious -1006 of a closed handle).
//
// Each test with a reader thread changes the state for KELV_FEATURE_READ_SECONDS seconds (default 1.5), at least 10
// times. A reader that has not ended a minute after that ends the process with a failure rather
// than let the suite hang.
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/Image.h>
#include <kelvorane/Interface.h>
#include <kelvorane/InterfaceList.h>
#include <kelvorane/System.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/IntegerNode.h>
#include <kelvorane/KelvGenApi/NodeCallback.h>
#include <kelvorane/KelvGenApi/Pointer.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/Raised.h"
#include "OneFastCamera.h"
#include "support/SimControls.h"

using namespace Kelvorane;

namespace {

const char* const kGev = "NORQ-NORQ-L640-500";
const char* const kGevInterface = "NORQ-GEV-0";

using kvsupport::ErrorOf;
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds RunLength() { return kvtest::RunLength("KELV_FEATURE_READ_SECONDS"); }

// What the reader saw outside the codes it was allowed: "what: code text", counted.
class Sightings {
 public:
  explicit Sightings(std::set<int> allowed) : allowed_(std::move(allowed)) {}
  void Read(const char* what, const std::function<void()>& body) {
    std::string text;
    const int code = ErrorOf(body, &text);
    if (code == 0 || allowed_.count(code) != 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++seen_[std::string(what) + ": " + std::to_string(code) + " " + text.substr(0, 120)];
  }
  void Note(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++seen_[what];
  }
  std::map<std::string, int> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  const std::set<int> allowed_;
  std::mutex mutex_;
  std::map<std::string, int> seen_;
};

// Runs `read` in a loop on a thread of its own while `change` runs here, again and again for the run
// length and at least 10 times; returns what the reads gave outside `allowed`.
std::map<std::string, int> ReadWhile(const std::function<void(Sightings&)>& read, const std::function<void()>& change,
                                     std::set<int> allowed) {
  Sightings sightings(std::move(allowed));
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread reader([&] {
    while (!stop) read(sightings);
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ended.notify_all();
  });
  const auto until = Clock::now() + RunLength();
  for (int round = 0; round < 10 || Clock::now() < until; ++round) change();
  stop = true;
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!ended.wait_for(lock, std::chrono::minutes(1), [&] { return done; })) {
      std::fprintf(stderr, "the reader is stuck in a library call\n");
      std::abort();
    }
  }
  reader.join();
  return sightings.Seen();
}

using Seen = std::map<std::string, int>;

class FeatureReads : public kvtest::OneFastCamera {
 protected:
  FeatureReads() : OneFastCamera("feature_reads") {}
  // A state change that must go through.
  static void Must(const char* call, const std::function<void()>& body) {
    std::string text;
    EXPECT_EQ(ErrorOf(body, &text), 0) << call << ": " << text;
  }
};

// The transport-layer device and stream features of a listed camera work before Init and after
// DeInit, so they work beside both: Init and DeInit reopen the device and its stream with another
// access and give their node maps new ports, which a read on another thread never meets half done
// (every read gives its value).
TEST_F(FeatureReads, TransportLayerFeaturesBesideInitAndDeInit) {
  const std::string model = camera_->TransportDevice.DeviceModelName->GetValue().c_str();
  const auto read = [&](Sightings& s) {
    s.Read("DeviceModelName", [&] {
      if (camera_->TransportDevice.DeviceModelName->GetValue().c_str() != model) s.Note("DeviceModelName changed");
    });
    s.Read("DeviceVendorName", [&] { camera_->TransportDevice.DeviceVendorName->GetValue(); });
    s.Read("DeviceSerialNumber", [&] { camera_->TransportDevice.DeviceSerialNumber->GetValue(); });
    s.Read("StreamID", [&] { camera_->TransportStream.StreamID->GetValue(); });
    s.Read("StreamBufferHandlingMode", [&] { camera_->TransportStream.StreamBufferHandlingMode->GetIntValue(); });
  };
  const auto change = [&] {
    Must("Init", [&] { camera_->Init(); });
    Must("DeInit", [&] { camera_->DeInit(); });
  };
  EXPECT_EQ(ReadWhile(read, change, {}), Seen());
}

// TransportStream reads beside acquisitions started and stopped: every read gives its value.
TEST_F(FeatureReads, TransportStreamBesideBeginAndEndAcquisition) {
  camera_->Init();
  const auto read = [&](Sightings& s) {
    s.Read("StreamID", [&] { camera_->TransportStream.StreamID->GetValue(); });
    s.Read("StreamDeliveredFrameCount", [&] { camera_->TransportStream.StreamDeliveredFrameCount->GetValue(); });
    s.Read("StreamBufferHandlingMode", [&] { camera_->TransportStream.StreamBufferHandlingMode->GetIntValue(); });
  };
  const auto change = [&] {
    Must("BeginAcquisition", [&] { camera_->BeginAcquisition(); });
    Must("GetNextImage", [&] { camera_->GetNextImage(5000)->Release(); });
    Must("EndAcquisition", [&] { camera_->EndAcquisition(); });
  };
  EXPECT_EQ(ReadWhile(read, change, {}), Seen());
}

// The camera's own members read beside Init and DeInit, which the headers ask the application not to
// do around DeInit: such a read gets its value, -1006 (the members of a camera never initialised are
// unbound, and the node map DeInit disconnects has no port) or -2006 (a node of that node map is not
// readable without its port), never an engine map released under it; what a member answers of its
// node map (the camera's one map, the same after every Init) and its navigation race with no Init.
TEST_F(FeatureReads, CameraMembersBesideInitAndDeInitGetValuesOrInvalidHandle) {
  const auto read = [&](Sightings& s) {
    s.Read("Width", [&] { camera_->Width->GetValue(); });
    s.Read("PixelFormat", [&] { camera_->PixelFormat->GetIntValue(); });
    s.Read("DeviceModelName", [&] { camera_->DeviceModelName->GetValue(); });
    s.Read("Width's node map", [&] { (void)camera_->Width->GetNodeMap(); });
    s.Read("Width's alias", [&] { (void)camera_->Width->GetAlias(); });
    s.Read("PixelFormat's entries", [&] {
      GenApi::node_vector entries;
      camera_->PixelFormat->GetEntries(entries);
    });
  };
  const auto change = [&] {
    Must("Init", [&] { camera_->Init(); });
    Must("DeInit", [&] { camera_->DeInit(); });
  };
  EXPECT_EQ(ReadWhile(read, change, {KELVORANE_ERR_INVALID_HANDLE, GENICAM_ERR_ACCESS}), Seen());
  camera_->Init();
  EXPECT_EQ(camera_->Width->GetValue(), 640);
  EXPECT_EQ(camera_->Width->GetNodeMap(), &camera_->GetNodeMap());
}

// A node map reference and node pointers kept across DeInit and Init, as a reconnect routine keeps
// them: the camera keeps its one node map, and each pointer reads the node of its name in the engine
// map of the last Init (-1006 between DeInit and Init, without a port), never one released with an
// earlier Init (AddressSanitizer sees any use of one).
TEST_F(FeatureReads, NodeMapAndNodePointersKeptAcrossInits) {
  camera_->Init();
  GenApi::INodeMap* map = &camera_->GetNodeMap();
  GenApi::CPointer<GenApi::IInteger> width(map->GetNode("Width"));
  GenApi::INode* height = map->GetNode("Height");
  ASSERT_TRUE(width.IsValid());
  for (const int64_t value : {320, 640, 320, 640}) {
    SCOPED_TRACE(value);
    camera_->DeInit();
    EXPECT_EQ(ErrorOf([&] { width->GetValue(); }), KELVORANE_ERR_INVALID_HANDLE);
    ASSERT_EQ(sim_.NORQSim_SetInteger(kGev, "Width", value), 0);
    camera_->Init();
    EXPECT_EQ(&camera_->GetNodeMap(), map);
    EXPECT_EQ(dynamic_cast<GenApi::IInteger*>(map->GetNode("Width")), width.operator->());
    EXPECT_EQ(width->GetValue(), value);
    EXPECT_EQ(camera_->Width->GetValue(), value);
    EXPECT_EQ(dynamic_cast<GenApi::IInteger&>(*height).GetValue(), camera_->Height->GetValue());
  }
}

// The window of the test above, held open: a reader that took a node of the camera node map before
// DeInit (as a wrapper of its own, bound to the map's node) and came to use it only after more Inits.
// The camera keeps its one node map, and each Init binds the map's wrappers, and the reader's wrapper
// bound to one, to the nodes of a new engine map: between DeInit and Init the reader gets -1006 (no
// port), after the Init the value of that Init's Width. What was registered on the map ended with
// DeInit: a write after the Inits reaches no callback of before, and the callback object is gone
// (AddressSanitizer sees any use of an engine map of an earlier Init).
TEST_F(FeatureReads, NodeTakenBeforeDeInitOutlivesTheInitsAfterIt) {
  static std::atomic<int> alive{0};
  struct Count : GenApi::CNodeCallback {
    Count(GenApi::INode* node, std::atomic<int>* calls) : CNodeCallback(node, GenApi::cbPostOutsideLock), n(calls) {
      ++alive;
    }
    ~Count() override { --alive; }
    void operator()(GenApi::ECallbackType) const override { ++*n; }
    void Destroy() override { delete this; }
    std::atomic<int>* n;
  };
  std::atomic<int> calls{0};
  camera_->Init();
  GenApi::INode* node = camera_->GetNodeMap().GetNode("Width");
  GenApi::IntegerNode width;
  width.SetReference(node);
  ASSERT_EQ(width.GetValue(), 640);
  node->RegisterCallback(new Count(node, &calls));
  camera_->DeInit();  // its disconnect announces the dropped values to the callback, then ends it
  const int atDeInit = calls;
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(ErrorOf([&] { width.GetValue(); }), KELVORANE_ERR_INVALID_HANDLE);
  ASSERT_EQ(sim_.NORQSim_SetInteger(kGev, "Width", 320), 0);
  for (int round = 0; round < 2; ++round) {
    camera_->Init();
    camera_->DeInit();
  }
  camera_->Init();
  EXPECT_EQ(width.GetValue(), 320);
  EXPECT_EQ(camera_->Width->GetValue(), 320);
  camera_->Width->SetValue(640);
  EXPECT_EQ(width.GetValue(), 640);
  EXPECT_EQ(calls, atDeInit);
  EXPECT_EQ(alive, 0);
  width.SetReference(nullptr);
  EXPECT_EQ(ErrorOf([&] { width.GetValue(); }), KELVORANE_ERR_INVALID_HANDLE);
  EXPECT_EQ(camera_->Width->GetValue(), 640);
}

// The system's and an interface's selector features read beside interfaces that come and go and a
// camera unplugged and plugged in again (with the rescans that notice it), and the transport-layer
// device features of that camera beside it: a read gives its value, -2002 for a selector value
// above a maximum that shrank after it was read, or -1019 when the producer refuses a selector
// value that left its list meanwhile.
TEST_F(FeatureReads, SystemAndInterfaceFeaturesBesideListChanges) {
  InterfaceList interfaces = system_->GetInterfaces();
  InterfacePtr gev;
  for (unsigned i = 0; i < interfaces.GetSize(); ++i) {
    InterfacePtr candidate = interfaces.GetByIndex(i);
    if (std::string(candidate->TLInterfaceFeatures.InterfaceID->GetValue().c_str()) == kGevInterface) gev = candidate;
  }
  ASSERT_TRUE(gev);
  const auto read = [&](Sightings& s) {
    s.Read("TLSystemFeatures", [&] {
      const int64_t max = system_->TLSystemFeatures.InterfaceSelector->GetMax();
      for (int64_t i = 0; i <= max; ++i) {
        system_->TLSystemFeatures.InterfaceSelector->SetValue(i);
        system_->TLSystemFeatures.InterfaceID->GetValue();
      }
    });
    s.Read("TLInterfaceFeatures", [&] {
      const int64_t max = gev->TLInterfaceFeatures.DeviceSelector->GetMax();
      for (int64_t i = 0; i <= max; ++i) {
        gev->TLInterfaceFeatures.DeviceSelector->SetValue(i);
        gev->TLInterfaceFeatures.DeviceID->GetValue();
      }
    });
    s.Read("TransportDevice", [&] { camera_->TransportDevice.DeviceModelName->GetValue(); });
  };
  int round = 0;
  const auto change = [&] {
    const std::string id = "FEATURE-READS-IF-" + std::to_string(round++ % 3);
    EXPECT_EQ(sim_.NORQSim_AddInterface(id.c_str(), round % 2 ? "GEV" : "U3V"), 0);
    Must("UpdateInterfaceList", [&] { system_->UpdateInterfaceList(); });
    EXPECT_EQ(sim_.NORQSim_UnplugDevice(kGev), 0);
    Must("UpdateCameras", [&] { gev->UpdateCameras(); });
    EXPECT_EQ(sim_.NORQSim_RemoveInterface(id.c_str()), 0);
    Must("GetInterfaces", [&] { system_->GetInterfaces(true).Clear(); });
    EXPECT_EQ(sim_.NORQSim_ReplugDevice(kGev), 0);
    Must("UpdateCameras", [&] { gev->UpdateCameras(); });
  };
  EXPECT_EQ(ReadWhile(read, change, {GENICAM_ERR_OUT_OF_RANGE, KELVORANE_ERR_INVALID_VALUE}), Seen());
  gev = nullptr;
  interfaces.Clear();
}

// The system's features read through a handle while another thread gives that handle's share back,
// the share of another handle held or not: a read finishes or gets -1002, and once the last share
// is given back every read of a register of the closed system module gets -1002.
TEST_F(FeatureReads, SystemFeaturesBesideTheReleaseOfTheirHandle) {
  camera_ = nullptr;
  cameras_.Clear();
  system_->ReleaseInstance();
  system_ = nullptr;
  const auto until = Clock::now() + RunLength();
  for (int round = 0; round < 20 || Clock::now() < until; ++round) {
    const bool last = round % 2 == 0;
    SystemPtr other = last ? SystemPtr() : System::GetInstance();
    SystemPtr handle = System::GetInstance();
    Sightings sightings({KELVORANE_ERR_NOT_INITIALIZED});
    std::atomic<bool> released{false};
    std::thread reader([&] {
      for (int after = 0; after < 20; after += released ? 1 : 0) {
        sightings.Read("TLID", [&] { handle->TLSystemFeatures.TLID->GetValue(); });
        sightings.Read("InterfaceSelector", [&] { handle->TLSystemFeatures.InterfaceSelector->GetValue(); });
      }
    });
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 8)));
    handle->ReleaseInstance();
    released = true;
    reader.join();
    ASSERT_EQ(sightings.Seen(), Seen()) << (last ? "last share" : "another share held");
    if (last) {
      EXPECT_EQ(ErrorOf([&] { handle->TLSystemFeatures.InterfaceSelector->GetValue(); }),
                KELVORANE_ERR_NOT_INITIALIZED);
    }
    if (other) other->ReleaseInstance();
  }
}

}  // namespace
