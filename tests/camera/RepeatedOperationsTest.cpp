// What an application repeats for as long as it runs must not make the process grow: after a
// warm-up, each operation below runs many times and the heap in use (glibc's mallinfo2), the
// threads (/proc/self/task) and the file descriptors (/proc/self/fd) are compared before and after.
// Under 16 bytes of heap may stay per cycle, and no thread or descriptor.
//
// CTest runs the suite with glibc's per-thread cache off (GLIBC_TUNABLES=glibc.malloc.tcache_count=0):
// with the cache on, freed blocks count as in use and the figures wander. Under AddressSanitizer
// and ThreadSanitizer, mallinfo2 does not see the heap and the suite is skipped.
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/EventHandler.h>
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include <kelvorane/LoggingEvent.h>
#include <kelvorane/System.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include <kelvorane/KelvGenApi/IFloat.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/IString.h>
#include <kelvorane/KelvGenApi/Persistence.h>
#include <kelvorane/KelvGenApi/Pointer.h>

#include <gentl/GenTLDefs.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ClosedHandles.h"
#include "support/SimControls.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// SetUp tests this macro and skips the suite. The check is nested in the branch below because a
// compiler without __has_feature could not parse a call to it in the same condition.
#define KELV_HEAP_INVISIBLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELV_HEAP_INVISIBLE 1
#endif
#endif

using namespace Kelvorane;

namespace {

// Both ids end in the model and serial that OpenSystem writes to the configuration, so a change
// there must be made here too.
constexpr const char* kMono = "NORQ-NORQ-R64-600";    // GigE Vision, Mono8
constexpr const char* kColour = "NORQ-NORQ-R64-601";  // USB3 Vision, BayerRG8: unplugged and replugged
// An average, so 1000 cycles may leave just under 16000 bytes. One block lost per cycle is still
// caught, because glibc's smallest block takes 32 bytes on a 64-bit system.
constexpr double kBytesPerCycle = 16;

// Counts the names that do not start with a dot, which leaves out "." and "..". A folder that
// cannot be opened counts as 0. While it reads /proc/self/fd, the descriptor opendir holds is
// among the entries.
size_t Entries(const char* folder) {
  size_t n = 0;
  if (DIR* dir = opendir(folder)) {
    while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// A snapshot of the process; ExpectNothingKept takes one on each side of the measured cycles and
// compares them.
struct Footprint {
  size_t heap;  // bytes in use: small blocks and mapped ones
  size_t threads;
  size_t descriptors;
};

// The heap is the least of a few samples taken over some 50 ms: work still under way on the library's
// and the producer's own threads (a log record on its way to the callbacks, an event being handled)
// holds blocks for a moment, what an operation keeps stays.
Footprint Measure() {
  // Starts at the largest value so that the first sample always replaces it.
  size_t heap = SIZE_MAX;
  for (int i = 0; i < 10; ++i) {
    if (i != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const struct mallinfo2 m = mallinfo2();
    // Large blocks that malloc maps on their own are missing from uordblks, so hblkhd is added;
    // otherwise a leaked image buffer could go unseen.
    heap = std::min(heap, m.uordblks + m.hblkhd);
  }
  const size_t descriptors = Entries("/proc/self/fd") - 1;  // less the one that reads the folder
  return {heap, Entries("/proc/self/task"), descriptors};
}

// Threads that end on their own (a callback thread, a dispatcher thread no longer wanted) are waited
// for, within a bound.
size_t SettledThreads(size_t expected) {
  // Polls every 10 ms, at most 500 times, so about 5 s. If the count stays too high it is returned
  // as it is, and the caller's check fails instead of the test hanging.
  size_t now = Entries("/proc/self/task");
  for (int i = 0; i < 500 && now > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = Entries("/proc/self/task");
  }
  return now;
}

// One row of the table. The same cycle object serves warm-up and measurement, so counters it
// captures run on through both. An ASSERT in a cycle returns from that cycle only; the failure is
// recorded and the remaining cycles still run.
struct Operation {
  const char* name;
  int warmUp;
  int cycles;
  std::function<void()> cycle;
};

// Runs one operation and checks what it keeps; the figure goes into the test's output as a table row.
void ExpectNothingKept(const Operation& op) {
  // Adds the operation's name to failures reported from inside its cycles as well as to those
  // below.
  SCOPED_TRACE(op.name);
  // Blocks that are allocated once and then reused, such as caches and lazily built tables, are to
  // exist before the first snapshot, or they would count as growth.
  for (int i = 0; i < op.warmUp; ++i) op.cycle();
  const Footprint before = Measure();
  for (int i = 0; i < op.cycles; ++i) op.cycle();
  // Comes before the second snapshot because a thread that is still ending holds heap blocks of
  // its own.
  const size_t threads = SettledThreads(before.threads);
  const Footprint after = Measure();
  // The heap may also shrink, and an unsigned difference would then wrap to a huge number. With
  // signed values, 1000 before and 900 after give -100, which passes.
  const long long kept = static_cast<long long>(after.heap) - static_cast<long long>(before.heap);
  // For example, 8000 bytes kept over 1000 cycles are 8.00 and pass; 20000 are 20.00 and fail.
  const double perCycle = double(kept) / op.cycles;
  std::printf("| %-52s | %6d | %9.2f |\n", op.name, op.cycles, perCycle);
  std::fflush(stdout);
  EXPECT_LT(perCycle, kBytesPerCycle) << kept << " bytes after " << op.cycles << " cycles";
  EXPECT_LE(threads, before.threads);  // fewer: a thread of the warm-up was still ending
  // Equality, unlike the thread check: a descriptor of the warm-up that closes during the measured
  // cycles is a failure too.
  EXPECT_EQ(after.descriptors, before.descriptors);
}

// Lets a test wait for images that the library delivers to a handler. The mutex guards the count,
// which the delivering thread raises and the test thread reads and resets.
class ImageWaiter : public ImageEventHandler {
 public:
  void OnImageEvent(ImagePtr image) override {
    // The image is released before it is counted, so once WaitForImages returns, the counted
    // images are no longer held by the handler.
    image->Release();
    std::lock_guard<std::mutex> lock(mutex_);
    ++images_;
    arrived_.notify_all();
  }
  bool WaitForImages(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before sleeping, so an image that came before the call is not
    // missed. After 20 s without enough images the result is false.
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return images_ >= count; });
  }
  // To be called before the handler is registered again; otherwise the count of the previous cycle
  // would satisfy the next wait at once.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    images_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  int images_ = 0;
};

// Does nothing on an event, so that the operation using it measures registration and
// unregistration alone.
class QuietDeviceEvents : public DeviceEventHandler {
 public:
  void OnDeviceEvent(GenICam::gcstring) override {}
};
// Counts over its whole life and has no reset, so callers wait for a running total rather than for
// one more event.
class DeviceEventCounter : public DeviceEventHandler {
 public:
  void OnDeviceEvent(GenICam::gcstring) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++events_;
    changed_.notify_all();
  }
  bool WaitFor(int events) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for at least the given total, at most 20 s, and returns false if it is not reached.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_ >= events; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int events_ = 0;
};
class QuietInterfaceEvents : public InterfaceEventHandler {
 public:
  void OnDeviceArrival(uint64_t) override {}
  void OnDeviceRemoval(uint64_t) override {}
};
// Arrivals and removals counted as a handler reports them, and a bounded wait for a count.
class ArrivalsAndRemovals {
 public:
  // Both totals must be reached, and more than asked for is accepted. They are never reset, so a
  // caller passes totals since the counter was made.
  bool WaitFor(int arrivals, int removals) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return arrivals_ >= arrivals && removals_ >= removals; });
  }

 protected:
  // The derived handlers call these two from their callbacks; this class does not itself implement
  // a handler interface, which lets interface and system handlers share it.
  void Arrived() { Count(arrivals_); }
  void Removed() { Count(removals_); }

 private:
  // Takes the counter by reference so that one body serves both. The increment happens under the
  // mutex the waiter holds while it checks its condition, so no wake-up is lost.
  void Count(int& counter) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counter;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrivals_ = 0, removals_ = 0;
};
// Counts the device arrivals and removals the interfaces report.
class HotPlugCounter : public InterfaceEventHandler, public ArrivalsAndRemovals {
 public:
  void OnDeviceArrival(uint64_t) override { Arrived(); }
  void OnDeviceRemoval(uint64_t) override { Removed(); }
};
class QuietSystemEvents : public SystemEventHandler {
 public:
  void OnInterfaceArrival(std::string) override {}
  void OnInterfaceRemoval(std::string) override {}
};
// Counts the interface arrivals and removals the system reports.
class InterfaceCounter : public SystemEventHandler, public ArrivalsAndRemovals {
 public:
  void OnInterfaceArrival(std::string) override { Arrived(); }
  void OnInterfaceRemoval(std::string) override { Removed(); }
};
class QuietLog : public LoggingEventHandler {
 public:
  void OnLogEvent(LoggingEventDataPtr) override {}
};

// SetUp decides only whether the heap can be measured. Tests that need a camera call OpenSystem
// themselves; the ones that time the system's own life or drive the producer directly do not, and
// TearDown copes with either.
class RepeatedOperations : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef KELV_HEAP_INVISIBLE
    // Returns from SetUp and keeps the test body from running. TearDown still runs, then with null
    // handles and no configuration file.
    GTEST_SKIP() << "the sanitizer's allocator keeps the heap out of mallinfo2's sight";
#endif
    // glibc reads its tunables when the process starts, so the setting can only be checked here,
    // not made.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables == nullptr || std::string(tunables).find("glibc.malloc.tcache_count=0") == std::string::npos)
      GTEST_SKIP() << "run with GLIBC_TUNABLES=glibc.malloc.tcache_count=0 (as CTest does)";
    setenv("NORQ_GENTL64_CTI", kvsupport::ProducerPath().c_str(), 1);
  }

  void OpenSystem() {
    config_ = ::testing::TempDir() + "kelv_repeated_" + std::to_string(::getpid()) + ".conf";
    // The stream is a temporary, so the file is complete and closed before the system is created.
    // Small 64 x 48 images and the unthrottled setting suit the thousands of cycles that follow.
    std::ofstream(config_) << "unthrottled = 1\n"
                           << "camera = mono\ntransport = GEV\nmodel = NORQ-R64\nserial = 600\nwidth = 64\n"
                           << "height = 48\npixel_formats = Mono8\n"
                           << "camera = colour\ntransport = U3V\nmodel = NORQ-R64\nserial = 601\nwidth = 64\n"
                           << "height = 48\npixel_formats = BayerRG8\n";
    // The variable is set only around GetInstance, so this configuration does not carry over to a
    // later test in the same process.
    setenv("NORQSIM_CONFIG", config_.c_str(), 1);
    system_ = System::GetInstance();
    unsetenv("NORQSIM_CONFIG");
    // An ASSERT here leaves OpenSystem but not the test that called it, with camera_ still null.
    ASSERT_TRUE(sim_.Resolve());
    closedHandles_.Start();
    // The camera list is a temporary; from here on camera_ is the handle the fixture keeps.
    camera_ = system_->GetCameras().GetByDeviceID(kMono);
    ASSERT_TRUE(camera_);
  }

  void TearDown() override {
    // A failed assertion can end a test with the camera initialised or streaming, so its state is
    // asked for rather than assumed. Streaming ends before DeInit.
    if (camera_) {
      if (camera_->IsStreaming()) camera_->EndAcquisition();
      if (camera_->IsInitialized()) camera_->DeInit();
    }
    // The camera handle is given up before the system it came from is released.
    camera_ = nullptr;
    if (system_) system_->ReleaseInstance();
    // Checked after the release, so that calls made while the system shuts down are covered too.
    closedHandles_.ExpectNone();
    if (!config_.empty()) std::remove(config_.c_str());
  }

  SystemPtr system_;
  CameraPtr camera_;
  kvsupport::SimControls sim_;
  kvsupport::ClosedHandleWatch closedHandles_;
  std::string config_;
};

// The operations share one system and run in a fixed order: first the camera's own Init, then
// those that need an initialised camera, then those that work without one. Each cycle has to leave
// the state it found, since the next cycle and the next operation start from it.
TEST_F(RepeatedOperations, CameraAndSystemKeepNothing) {
  OpenSystem();
  // Stops the test if OpenSystem gave up early, before the null handle is used.
  ASSERT_TRUE(camera_);
  std::printf("| %-52s | %6s | %9s |\n", "operation", "cycles", "bytes/cycle");
  ExpectNothingKept({"Init and DeInit", 50, 1000, [&] {
                       camera_->Init();
                       camera_->DeInit();
                     }});

  // Stays in force for the operations down to the matching DeInit, so that its cost is outside
  // their cycles.
  camera_->Init();
  ExpectNothingKept({"acquisition started and ended (one image)", 50, 500, [&] {
                       camera_->BeginAcquisition();
                       // The image is released and its pointer destroyed within this statement, so
                       // none is held when the acquisition ends.
                       camera_->GetNextImage(5000)->Release();
                       camera_->EndAcquisition();
                     }});
  // Acquisition runs across the whole operation, so that only the path of a single image is
  // measured.
  camera_->BeginAcquisition();
  ExpectNothingKept(
      {"image taken and released while streaming", 100, 3000, [&] { camera_->GetNextImage(5000)->Release(); }});
  camera_->EndAcquisition();
  ImageWaiter waiter;
  ExpectNothingKept({"image handler registered, acquisition, unregistered", 50, 300, [&] {
                       waiter.Reset();
                       camera_->RegisterEventHandler(waiter);
                       camera_->BeginAcquisition();
                       // Without this wait a cycle could end before an image reached the handler,
                       // and delivery would not be measured.
                       ASSERT_TRUE(waiter.WaitForImages(1));
                       camera_->EndAcquisition();
                       camera_->UnregisterEventHandler(waiter);
                     }});
  QuietDeviceEvents deviceEvents;
  ExpectNothingKept({"device event handler registered and unregistered", 50, 500, [&] {
                       camera_->RegisterEventHandler(deviceEvents);
                       camera_->UnregisterEventHandler(deviceEvents);
                     }});
  DeviceEventCounter deviceEventCounter;
  camera_->RegisterEventHandler(deviceEventCounter);
  // Counts warm-up cycles too, as the handler does: the first measured cycle waits for event 101
  // and the last for event 2100.
  int fired = 0;
  ExpectNothingKept({"device event delivered to its handler", 100, 2000, [&] {
                       ASSERT_EQ(sim_.NORQSim_FireDeviceEvent(kMono, 0x9FFF, nullptr, 0), 0);
                       // Waiting for each event keeps undelivered ones from piling up and being
                       // taken for kept memory.
                       ASSERT_TRUE(deviceEventCounter.WaitFor(++fired));
                     }});
  camera_->UnregisterEventHandler(deviceEventCounter);
  QuietInterfaceEvents interfaceEvents;
  ExpectNothingKept({"interface event handler registered and unregistered", 50, 500, [&] {
                       system_->RegisterInterfaceEventHandler(interfaceEvents, false);
                       system_->UnregisterInterfaceEventHandler(interfaceEvents);
                     }});
  QuietSystemEvents systemEvents;
  ExpectNothingKept({"system event handler registered and unregistered", 50, 500, [&] {
                       system_->RegisterEventHandler(systemEvents);
                       system_->UnregisterEventHandler(systemEvents);
                     }});
  // With this handler registered in each cycle, whatever the library sets up to deliver log
  // records is set up and taken down again as well.
  QuietLog log;
  ExpectNothingKept({"logging handler registered and unregistered", 50, 1000, [&] {
                       system_->RegisterLoggingEventHandler(log);
                       system_->UnregisterLoggingEventHandler(log);
                     }});

  GenApi::INodeMap& device = camera_->GetTLDeviceNodeMap();
  ExpectNothingKept({"feature reads and writes", 50, 2000, [&] {
                       const int64_t width = camera_->Width->GetValue();
                       // The exposure follows the parity of the width, so an even width such as 64
                       // sets 1000.0. The width itself is written back unchanged at the end of the
                       // cycle.
                       camera_->ExposureTime->SetValue(width % 2 == 0 ? 1000.0 : 2000.0);
                       // The node is looked up by name in each cycle, so the lookup and the smart
                       // pointer are part of what is measured.
                       GenApi::CPointer<GenApi::IString> model = device.GetNode("DeviceModelName");
                       (void)model->GetValue();
                       camera_->Width->SetValue(width);
                     }});
  ExpectNothingKept({"feature set stored and loaded", 10, 100, [&] {
                       // A new bag per cycle includes its destruction in the figure. It loads the
                       // values it has just stored, from the same node map.
                       GenApi::CFeatureBag bag;
                       bag.StoreToBag(&camera_->GetNodeMap());
                       bag.LoadFromBag(&camera_->GetNodeMap(), false);
                     }});
  camera_->DeInit();

  // BayerRG8 takes one byte per pixel, so 64 * 48 = 3072 bytes. Declared before source, the buffer
  // outlives it.
  std::vector<uint8_t> bayer(64 * 48);
  // The cast keeps the low eight bits, so the pattern wraps: index 36 gives 252 and index 37 gives
  // 259 - 256 = 3.
  for (size_t i = 0; i < bayer.size(); ++i) bayer[i] = static_cast<uint8_t>(i * 7);
  // Created once outside the cycle, so its memory is in both snapshots; only the converted images
  // come and go.
  const ImagePtr source = Image::Create(64, 48, 0, 0, PixelFormat_BayerRG8, bayer.data());
  ExpectNothingKept({"conversions (BayerRG8 to BGR8 and Mono8)", 50, 1000, [&] {
                       (void)source->Convert(PixelFormat_BGR8);
                       (void)source->Convert(PixelFormat_Mono8);
                     }});

  ExpectNothingKept({"rescan of interfaces and cameras", 50, 500, [&] {
                       (void)system_->GetInterfaces(true);
                       (void)system_->GetCameras(true, true);
                     }});
  // Each cycle waits until the interface has reported both events, so that none is still being
  // handled when the heap is measured.
  HotPlugCounter hotPlug;
  // Registered once around the operation, so that its cycles measure plugging and rescanning, not
  // registration.
  system_->RegisterInterfaceEventHandler(hotPlug, false);
  int plugs = 0;
  ExpectNothingKept({"unplug, rescan, replug, rescan", 20, 300, [&] {
                       ++plugs;
                       ASSERT_EQ(sim_.NORQSim_UnplugDevice(kColour), 0);
                       // The removal comes first, so arrivals lag by one here: cycle 3 waits for 2
                       // arrivals and 3 removals, then for 3 of each after the replug.
                       ASSERT_TRUE(hotPlug.WaitFor(plugs - 1, plugs));
                       // Checks that the rescan really dropped the camera; otherwise the cycle
                       // would not exercise removing and creating it.
                       ASSERT_FALSE(system_->GetCameras(true, true).GetByDeviceID(kColour));
                       ASSERT_EQ(sim_.NORQSim_ReplugDevice(kColour), 0);
                       ASSERT_TRUE(hotPlug.WaitFor(plugs, plugs));
                       ASSERT_TRUE(system_->GetCameras(true, true).GetByDeviceID(kColour));
                     }});
  system_->UnregisterInterfaceEventHandler(hotPlug);
  InterfaceCounter interfaces;
  system_->RegisterEventHandler(interfaces);
  int flaps = 0;
  // The same interface name comes back in each cycle, so the removal and its rescan must be
  // complete before the next one adds it.
  ExpectNothingKept({"interface added, rescan, removed, rescan", 20, 300, [&] {
                       ++flaps;
                       ASSERT_EQ(sim_.NORQSim_AddInterface("NORQ-GEV-9", "GEV"), 0);
                       // The arrival comes first here, so the removals lag: cycle 3 waits for 3
                       // and 2, then for 3 and 3.
                       ASSERT_TRUE(interfaces.WaitFor(flaps, flaps - 1));
                       (void)system_->GetInterfaces(true);
                       ASSERT_EQ(sim_.NORQSim_RemoveInterface("NORQ-GEV-9"), 0);
                       ASSERT_TRUE(interfaces.WaitFor(flaps, flaps));
                       (void)system_->GetInterfaces(true);
                     }});
  system_->UnregisterEventHandler(interfaces);
  // A new counter, because adds starts again at 0 while the totals in hotPlug carry on from the
  // earlier operation.
  HotPlugCounter others;
  system_->RegisterInterfaceEventHandler(others, false);
  int adds = 0;
  ExpectNothingKept({"new camera added, rescan, unplugged, rescan", 20, 300, [&] {
                       ++adds;
                       // Unlike the replug above, this describes the camera to the producer afresh
                       // in each cycle. Model and serial make up the end of the id that is
                       // unplugged below.
                       ASSERT_EQ(sim_.NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-P; serial = 7"),
                                 0);
                       ASSERT_TRUE(others.WaitFor(adds, adds - 1));
                       (void)system_->GetCameras(true, true);
                       ASSERT_EQ(sim_.NORQSim_UnplugDevice("NORQ-NORQ-P-7"), 0);
                       ASSERT_TRUE(others.WaitFor(adds, adds));
                       (void)system_->GetCameras(true, true);
                     }});
  system_->UnregisterInterfaceEventHandler(others);
}

// A camera whose description's bytes differ at every Init (a firmware update, a producer that writes
// its description afresh; here a host description file with another constant each time) keeps no
// node map of an earlier Init.
TEST_F(RepeatedOperations, InitWithAChangingDescriptionKeepsNothing) {
  OpenSystem();
  std::ifstream in(std::string(NORQ_CAMERA_GENERATED_DIR) + "/NORQ_Camera_GEV.xml", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string device((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The extra node goes in just before the last closing tag. If the tag is not found, for instance
  // because the file could not be read, the next line ends the test.
  const size_t end = device.rfind("</RegisterDescription>");
  ASSERT_NE(end, std::string::npos);
  const std::string file = ::testing::TempDir() + "kelv_repeated_" + std::to_string(::getpid()) + ".xml";
  // This node map can be used before Init, which matters because the location and path have to be
  // set by the time the first Init reads the description.
  GenApi::INodeMap& tlDevice = camera_->GetTLDeviceNodeMap();
  GenApi::CPointer<GenApi::IEnumeration>(tlDevice.GetNode("GenICamXMLLocation"))->SetIntValue(1);
  GenApi::CPointer<GenApi::IString>(tlDevice.GetNode("GenICamXMLPath"))->SetValue(file.c_str());
  long marker = 0;
  std::printf("| %-52s | %6s | %9s |\n", "operation", "cycles", "bytes/cycle");
  ExpectNothingKept(
      {"Init and DeInit, the description changed at each Init", 10, 200, [&] {
         // The marker is raised before it is added, so the first file holds 100001 and the last,
         // after 10 + 200 cycles, 100210. The number keeps six digits, so the files differ in
         // content but not in length. The temporary stream closes the file before Init.
         std::ofstream(file, std::ios::binary) << device.substr(0, end) << "<Integer Name=\"HostFileMarker\"><Value>"
                                               << 100000 + ++marker << "</Value></Integer>\n"
                                               << device.substr(end);
         camera_->Init();
         // Proves that Init read the file just written. If an earlier description were reused, the
         // memory figure would look good without the case being tested.
         ASSERT_EQ(GenApi::CPointer<GenApi::IInteger>(camera_->GetNodeMap().GetNode("HostFileMarker"))->GetValue(),
                   100000 + marker);
         camera_->DeInit();
       }});
  // The fixture removes only its configuration file, so the description is deleted here.
  std::remove(file.c_str());
}

// Does not call OpenSystem: another reference held by the fixture could keep the system alive, and
// the cycles would then not measure creating and destroying it.
TEST_F(RepeatedOperations, SystemAcquiredAndReleasedKeepsNothing) {
  std::printf("| %-52s | %6s | %9s |\n", "operation", "cycles", "bytes/cycle");
  ExpectNothingKept({"system acquired, cameras listed, released", 10, 200, [&] {
                       SystemPtr system = System::GetInstance();
                       // The temporary list is emptied and destroyed before the system is released
                       // on the next line.
                       system->GetCameras().Clear();
                       system->ReleaseInstance();
                     }});
}

// Straight through the producer, as a GenTL consumer of its own drives it.
TEST_F(RepeatedOperations, ProducerDeviceOpenAndCloseKeepNothing) {
  // RTLD_NOW binds the symbols at load, so an unresolved one shows up here as a null module with a
  // dlerror text, not later in a cycle.
  void* module = dlopen(kvsupport::ProducerPath().c_str(), RTLD_NOW);
  ASSERT_NE(module, nullptr) << dlerror();
// Declares a local function pointer with the entry point's own name, so the calls below read like
// ordinary GenTL calls. For TLOpen, the type is PTLOpen and the symbol looked up is "TLOpen".
#define KELV_ENTRY(name) auto name = reinterpret_cast<P##name>(dlsym(module, #name))
  KELV_ENTRY(GCInitLib);
  KELV_ENTRY(GCCloseLib);
  KELV_ENTRY(TLOpen);
  KELV_ENTRY(TLClose);
  KELV_ENTRY(TLUpdateInterfaceList);
  KELV_ENTRY(TLOpenInterface);
  KELV_ENTRY(IFClose);
  KELV_ENTRY(IFUpdateDeviceList);
  KELV_ENTRY(IFOpenDevice);
  KELV_ENTRY(DevOpenDataStream);
  KELV_ENTRY(DSClose);
  KELV_ENTRY(DevClose);
#undef KELV_ENTRY
  // Set before GCInitLib so that the producer starts without a configuration file; the device
  // opened below is not in one that this suite writes.
  unsetenv("NORQSIM_CONFIG");
  ASSERT_EQ(GCInitLib(), GC_ERR_SUCCESS);
  TL_HANDLE tl = nullptr;
  IF_HANDLE itf = nullptr;
  ASSERT_EQ(TLOpen(&tl), GC_ERR_SUCCESS);
  // In GenTL an interface or device can be opened only after its parent's list has been updated,
  // hence an update before each of the two levels.
  ASSERT_EQ(TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
  ASSERT_EQ(TLOpenInterface(tl, "NORQ-GEV-0", &itf), GC_ERR_SUCCESS);
  ASSERT_EQ(IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
  const char* id = "NORQ-NORQ-M1280-21000001";
  std::printf("| %-52s | %6s | %9s |\n", "operation", "cycles", "bytes/cycle");
  DEV_HANDLE dev = nullptr;
  // The library, transport layer and interface stay open throughout, so only opening and closing
  // the device counts. Over 5000 cycles the limit allows just under 80000 bytes.
  ExpectNothingKept({"IFOpenDevice and DevClose", 100, 5000, [&] {
                       ASSERT_EQ(IFOpenDevice(itf, id, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
                       ASSERT_EQ(DevClose(dev), GC_ERR_SUCCESS);
                     }});
  // The device now stays open across the operation, so the stream's cost is measured apart from
  // the device's.
  ASSERT_EQ(IFOpenDevice(itf, id, DEVICE_ACCESS_READONLY, &dev), GC_ERR_SUCCESS);
  ExpectNothingKept({"DevOpenDataStream and DSClose", 100, 5000, [&] {
                       DS_HANDLE ds = nullptr;
                       ASSERT_EQ(DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
                       ASSERT_EQ(DSClose(ds), GC_ERR_SUCCESS);
                     }});
  // Closed in the reverse order of opening, children before parents. EXPECT lets the remaining
  // calls run even if one of them fails.
  EXPECT_EQ(DevClose(dev), GC_ERR_SUCCESS);
  EXPECT_EQ(IFClose(itf), GC_ERR_SUCCESS);
  EXPECT_EQ(TLClose(tl), GC_ERR_SUCCESS);
  EXPECT_EQ(GCCloseLib(), GC_ERR_SUCCESS);
  // Comes last because the function pointers above point into this module.
  dlclose(module);
}

}  // namespace
