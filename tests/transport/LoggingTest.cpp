// Log records of the producer and log events of the library reaching the application's
// logging handlers through the system.
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/Image.h>
#include <kelvorane/InterfaceList.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/System.h>
#include <log4cpp/NDC.hh>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TransportTestSupport.h"

using namespace Kelvorane;
using transporttest::ScopedConfig;
using transporttest::Sim;

namespace {

class Recorder : public LoggingEventHandler {
 public:
  void OnLogEvent(LoggingEventDataPtr data) override {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(data->GetLogMessage());
    priorities.push_back(data->GetPriority());
    categories.push_back(data->GetCategoryName());
    kept = data;
    changed.notify_all();
  }
  bool WaitFor(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const std::string& m : messages) {
        if (m.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> messages;
  std::vector<int> priorities;
  std::vector<std::string> categories;
  LoggingEventDataPtr kept;
};

// A handler that throws and one that logs through the library from inside its callback.
class Thrower : public LoggingEventHandler {
 public:
  void OnLogEvent(LoggingEventDataPtr) override { throw std::runtime_error("handler failure"); }
};
class Relogger : public LoggingEventHandler {
 public:
  explicit Relogger(SystemPtr s) : system(std::move(s)) {}
  void OnLogEvent(LoggingEventDataPtr) override {
    try {
      system->GetInterfaces(false).GetByIndex(1000);  // logs an error from inside the handler
    } catch (const Exception&) {
    }
  }
  SystemPtr system;
};

TEST(LoggingRelay, ProducerAndLibraryEventsReachTheHandlers) {
  Sim::Get().NORQSim_Reset();
  SystemPtr system = System::GetInstance();
  Recorder recorder;
  Thrower thrower;
  Relogger relogger(system);
  system->RegisterLoggingEventHandler(thrower);
  system->RegisterLoggingEventHandler(relogger);
  system->RegisterLoggingEventHandler(recorder);
  system->RegisterLoggingEventHandler(recorder);  // once in the list

  ASSERT_EQ(Sim::Get().NORQSim_EmitLog(400, "GenTL.Test", "record from the producer"), 0);
  EXPECT_TRUE(recorder.WaitFor("record from the producer"));

  try {
    system->GetInterfaces(false).GetByIndex(77);
  } catch (const Exception&) {
  }
  EXPECT_TRUE(recorder.WaitFor("Index is out of range"));
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    // A kept handle stays readable after its dispatch.
    ASSERT_TRUE(recorder.kept);
    EXPECT_NE(recorder.kept->GetLogMessage(), nullptr);
  }

  EXPECT_LE(system->GetLoggingEventPriorityLevel(), 800);
  system->SetLoggingEventPriorityLevel(LOG_LEVEL_WARN);
  EXPECT_LE(system->GetLoggingEventPriorityLevel(), LOG_LEVEL_WARN);

  system->UnregisterLoggingEventHandler(thrower);
  system->UnregisterLoggingEventHandler(relogger);
  system->UnregisterAllLoggingEventHandlers();
  const size_t before = recorder.messages.size();
  try {
    system->GetInterfaces(false).GetByIndex(78);
  } catch (const Exception&) {
  }
  EXPECT_EQ(recorder.messages.size(), before);
  recorder.kept = nullptr;
  relogger.system = nullptr;
  system->ReleaseInstance();
}

// From inside a producer record's dispatch: the system cannot be acquired there (its release
// joins the library's threads), and all handlers can be withdrawn.
class Withdrawer : public LoggingEventHandler {
 public:
  explicit Withdrawer(SystemPtr s) : system(std::move(s)) {}
  void OnLogEvent(LoggingEventDataPtr data) override {
    if (std::string(data->GetLogMessage()) != "withdraw") return;
    try {
      System::GetInstance();
    } catch (const Exception& e) {
      refusal = e.GetError();
    }
    system->UnregisterAllLoggingEventHandlers();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    changed.notify_all();
  }
  SystemPtr system;
  int refusal = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

TEST(LoggingRelay, HandlerMayWithdrawEveryHandlerButNotAcquireTheSystem) {
  Sim::Get().NORQSim_Reset();
  SystemPtr system = System::GetInstance();
  Withdrawer withdrawer(system);
  system->RegisterLoggingEventHandler(withdrawer);
  ASSERT_EQ(Sim::Get().NORQSim_EmitLog(300, "GenTL.Test", "withdraw"), 0);
  {
    std::unique_lock<std::mutex> lock(withdrawer.mutex);
    ASSERT_TRUE(withdrawer.changed.wait_for(lock, std::chrono::seconds(20), [&] { return withdrawer.done; }));
  }
  EXPECT_EQ(withdrawer.refusal, KELVORANE_ERR_RESOURCE_IN_USE);
  withdrawer.system = nullptr;
  system->ReleaseInstance();
}

// The level decides which library and producer records reach the handlers: OFF none at all,
// numbers above DEBUG no more than DEBUG does.
TEST(LoggingRelay, PriorityLevelFiltersLibraryAndProducerRecords) {
  Sim::Get().NORQSim_Reset();
  SystemPtr system = System::GetInstance();
  Recorder recorder;
  system->RegisterLoggingEventHandler(recorder);
  struct Case {
    KelvoraneLogLevel level;
    bool error, debug;  // library records expected at 300 and 700
  } cases[] = {
      {LOG_LEVEL_OFF, false, false},
      {LOG_LEVEL_WARN, true, false},
      {LOG_LEVEL_DEBUG, true, true},
      {LOG_LEVEL_NOTSET, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    system->SetLoggingEventPriorityLevel(c.level);
    EXPECT_EQ(system->GetLoggingEventPriorityLevel(), c.level);
    {
      std::lock_guard<std::mutex> lock(recorder.mutex);
      recorder.messages.clear();
      recorder.priorities.clear();
    }
    system->GetCameras(false, false).Clear();
    try {
      system->GetInterfaces(false).GetByIndex(77);
    } catch (const Exception&) {
    }
    ASSERT_EQ(Sim::Get().NORQSim_EmitLog(300, "GenTL.Test", "producer record"), 0);
    // A marker let through at every level but OFF: what the producer relayed before it has arrived.
    if (c.level != LOG_LEVEL_OFF) {
      ASSERT_EQ(Sim::Get().NORQSim_EmitLog(0, "GenTL.Test", "marker"), 0);
      ASSERT_TRUE(recorder.WaitFor("marker"));
    } else {
      system->SetLoggingEventPriorityLevel(LOG_LEVEL_DEBUG);
      ASSERT_EQ(Sim::Get().NORQSim_EmitLog(0, "GenTL.Test", "marker"), 0);
      ASSERT_TRUE(recorder.WaitFor("marker"));
    }
    std::lock_guard<std::mutex> lock(recorder.mutex);
    bool sawError = false, sawDebug = false, sawProducer = false;
    for (size_t i = 0; i < recorder.messages.size(); ++i) {
      const std::string& m = recorder.messages[i];
      if (m.find("Index is out of range") != std::string::npos && recorder.priorities[i] == 300) sawError = true;
      if (m == "Kelvorane: GetCameras()" && recorder.priorities[i] == 700) sawDebug = true;
      if (m == "producer record") sawProducer = true;
    }
    EXPECT_EQ(sawError, c.error);
    EXPECT_EQ(sawDebug, c.debug);
    EXPECT_EQ(sawProducer, c.error);
  }
  system->SetLoggingEventPriorityLevel(LOG_LEVEL_DEBUG);
  system->UnregisterAllLoggingEventHandlers();
  recorder.kept = nullptr;
  system->ReleaseInstance();
}

// A configuration the producer refuses: the system is not acquired (-1012 with the library's own
// text), and the producer's reason, naming the file and the line, reaches the handlers at error
// priority as the producer's record. Handlers registered before the last release still listen.
TEST(LoggingRelay, RefusedProducerConfigurationIsLoggedWithFileAndLine) {
  Sim::Get().NORQSim_Reset();
  Recorder recorder;
  {
    SystemPtr system = System::GetInstance();
    system->RegisterLoggingEventHandler(recorder);
    system->ReleaseInstance();
  }
  struct Case {
    const char* what;
    const char* file;
    const char* reason;  // after "<file>: "
  } cases[] = {
      {"bad value", "unthrottled = 1\n\ncamera = a\nwidth = 3\n", "line 4: width must be between 8 and 16384"},
      {"same camera twice",
       "camera = a\nmodel = NORQ-X\nserial = 1\n# the second\ncamera = b\nmodel = NORQ-X\nserial = 1\n",
       "line 5: two cameras with the same model and serial number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path;
    {
      ScopedConfig config(c.file);
      path = std::getenv("NORQSIM_CONFIG");
      std::string message;
      EXPECT_EQ(kvsupport::ErrorOf([] { System::GetInstance(); }, &message), KELVORANE_ERR_ABORT);
      EXPECT_EQ(message,
                "System instance cannot be acquired. Could not load producer. Make sure that the environment "
                "variable NORQ_GENTL64_CTI exists, and points to the location of the file NORQ_GenTL.cti");
    }
    const std::string reason = "NORQSIM_CONFIG: " + path + ": " + c.reason;
    std::lock_guard<std::mutex> lock(recorder.mutex);
    size_t found = 0;
    for (size_t i = 0; i < recorder.messages.size(); ++i) {
      if (recorder.messages[i].find(reason) == std::string::npos) continue;
      ++found;
      EXPECT_EQ(recorder.priorities[i], 300);
      EXPECT_EQ(recorder.categories[i], "GenTLCallback");
      EXPECT_NE(recorder.messages[i].find("GCInitLib failed (-1009)"), std::string::npos) << recorder.messages[i];
    }
    EXPECT_EQ(found, 1u) << reason;
  }
  // The next acquisition empties the handler list again.
  SystemPtr system = System::GetInstance();
  recorder.kept = nullptr;
  system->ReleaseInstance();
}

// A call on a released facade is traced as the system facade's, whatever unit implements it.
TEST(LoggingRelay, ReleasedFacadeTracesItsOwnUnit) {
  Sim::Get().NORQSim_Reset();
  SystemPtr system = System::GetInstance();
  SystemPtr released = System::GetInstance();
  released->ReleaseInstance();
  Recorder recorder;
  system->RegisterLoggingEventHandler(recorder);
  struct Case {
    const char* function;
    std::function<void()> call;
  } cases[] = {
      {"GetCameras", [&] { released->GetCameras(); }},
      {"GetInterfaces", [&] { released->GetInterfaces(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetError(), KELVORANE_ERR_NOT_INITIALIZED);
    }
    const std::string tail = std::string(", ") + c.function + ": Message = System instance has not been initialized.";
    ASSERT_TRUE(recorder.WaitFor(tail));
    std::lock_guard<std::mutex> lock(recorder.mutex);
    for (size_t i = 0; i < recorder.messages.size(); ++i) {
      const std::string& m = recorder.messages[i];
      if (m.find(tail) == std::string::npos) continue;
      EXPECT_EQ(m.rfind("Kelv Trace: Public/System, line ", 0), 0u) << m;
      EXPECT_EQ(recorder.priorities[i], 300);
    }
  }
  system->UnregisterAllLoggingEventHandlers();
  recorder.kept = nullptr;
  system->ReleaseInstance();
}

// A logging handler runs on whatever thread logged, under whatever lock it holds: the calls that
// join or wait for the library's threads are refused there (they used to hang, or to wait under the
// handler's appender lock for a thread that waited to log), and the others complete. For a record
// of the library and one of the producer.
struct Images : ImageEventHandler {
  void OnImageEvent(ImagePtr) override {}
};
struct DeviceEvents : DeviceEventHandler {
  void OnDeviceEvent(GenICam::gcstring) override {}
};

class CallingHandler : public LoggingEventHandler {
 public:
  void OnLogEvent(LoggingEventDataPtr data) override {
    if (trigger.empty() || std::string(data->GetLogMessage()) != trigger) return;
    trigger.clear();
    for (const auto& call : calls) codes.push_back(kvsupport::ErrorOf(call));
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    changed.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
  }
  std::string trigger;
  std::vector<std::function<void()>> calls;
  std::vector<int> codes;
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

TEST(LoggingRelay, CallsThatWaitForTheLibrarysThreadsAreRefusedInsideAHandlerAndTheOthersComplete) {
  const transporttest::Watchdog watchdog(std::chrono::seconds(120),
                                         [] { return std::string("a camera call inside a logging handler"); });
  for (const bool producerRecord : {false, true}) {
    SCOPED_TRACE(producerRecord ? "producer record" : "library record");
    Sim::Get().NORQSim_Reset();
    SystemPtr system = System::GetInstance();
    CameraList cameras = system->GetCameras();
    CameraPtr camera = cameras.GetByDeviceID("NORQ-NORQ-M1280-21000001");
    ASSERT_TRUE(camera);
    camera->Init();
    Images images;
    DeviceEvents events;
    camera->RegisterEventHandler(images);
    camera->BeginAcquisition();  // the acquisition thread delivers to the image handler
    CallingHandler handler;
    handler.trigger = producerRecord ? "probe" : "Kelvorane: GetCameras()";
    handler.calls = {
        [&] { camera->DeInit(); },                        // joins the event thread, stops the streams
        [&] { camera->UnregisterEventHandler(images); },  // the last image handler: joins its worker
        [&] { system->IsInUse(); },                       // waits for the producer's worker
        [&] { camera->RegisterEventHandler(events); },
        [&] { dynamic_cast<GenApi::IInteger&>(*camera->GetNodeMap().GetNode("Width")).GetValue(); },
        [&] { camera->Init(); },  // initialised already
    };
    system->RegisterLoggingEventHandler(handler);
    if (producerRecord) {
      ASSERT_EQ(Sim::Get().NORQSim_EmitLog(300, "GenTL.Test", "probe"), 0);
    } else {
      system->GetCameras(false, false).Clear();
    }
    ASSERT_TRUE(handler.Wait());
    system->UnregisterLoggingEventHandler(handler);
    EXPECT_EQ(handler.codes, (std::vector<int>{KELVORANE_ERR_RESOURCE_IN_USE, KELVORANE_ERR_RESOURCE_IN_USE,
                                               KELVORANE_ERR_RESOURCE_IN_USE, 0, 0, 0}));
    // Outside the handler the same calls work.
    camera->EndAcquisition();
    camera->UnregisterEventHandler(events);
    camera->UnregisterEventHandler(images);
    camera->DeInit();
    camera = nullptr;
    cameras.Clear();
    EXPECT_FALSE(system->IsInUse());
    system->ReleaseInstance();
  }
}

// A thread that logs never waits for another thread's logging handler: a handler that waits for a
// record of another thread gets it (log4cpp's appender lock used to be held across the handler, so
// the other thread's record waited for the handler).
TEST(LoggingRelay, ThreadThatLogsDoesNotWaitForAnotherThreadsHandler) {
  Sim::Get().NORQSim_Reset();
  SystemPtr system = System::GetInstance();
  struct Waiting : LoggingEventHandler {
    void OnLogEvent(LoggingEventDataPtr data) override {
      const std::string message = data->GetLogMessage();
      std::unique_lock<std::mutex> lock(mutex);
      if (message == "Kelvorane: GetInterface()") {
        other = true;
        changed.notify_all();
      } else if (message == "Kelvorane: GetCameras()" && !waiting) {
        waiting = true;
        changed.notify_all();
        sawOther = changed.wait_for(lock, std::chrono::seconds(20), [&] { return other; });
        finished = true;
      }
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false, other = false, sawOther = false, finished = false;
  } handler;
  system->RegisterLoggingEventHandler(handler);
  std::thread first([&] { system->GetCameras(false, false).Clear(); });
  {
    std::unique_lock<std::mutex> lock(handler.mutex);
    ASSERT_TRUE(handler.changed.wait_for(lock, std::chrono::seconds(20), [&] { return handler.waiting; }));
  }
  system->GetInterfaces(false).Clear();  // logs "Kelvorane: GetInterface()" on this thread
  first.join();
  system->UnregisterLoggingEventHandler(handler);
  EXPECT_TRUE(handler.finished);
  EXPECT_TRUE(handler.sawOther);
  system->ReleaseInstance();
}

// A handler's own records never reach the handlers again, during a record of the library or of the
// producer: the refused call inside it logs its error trace on the handler's thread.
TEST(LoggingRelay, HandlersOwnRecordsDoNotReachTheHandlers) {
  Sim::Get().NORQSim_Reset();
  SystemPtr system = System::GetInstance();
  struct Nesting : LoggingEventHandler {
    void OnLogEvent(LoggingEventDataPtr data) override {
      static thread_local int depth = 0;
      ++depth;
      std::lock_guard<std::mutex> lock(mutex);
      deepest = std::max(deepest, depth);
      const std::string message = data->GetLogMessage();
      if (message.find("cannot be read or updated from inside a logging event handler") != std::string::npos)
        ++ownRecords;
      if (message == "nest" || message == "Kelvorane: GetCameras()") {
        mutex.unlock();
        refusal = kvsupport::ErrorOf([&] { system->GetInterfaces(false); });
        mutex.lock();
        ++triggers;
        changed.notify_all();
      }
      --depth;
    }
    SystemPtr system;
    std::mutex mutex;
    std::condition_variable changed;
    int deepest = 0, ownRecords = 0, triggers = 0, refusal = 0;
  } handler;
  handler.system = system;
  system->RegisterLoggingEventHandler(handler);
  system->GetCameras(false, false).Clear();
  ASSERT_EQ(Sim::Get().NORQSim_EmitLog(300, "GenTL.Test", "nest"), 0);
  {
    std::unique_lock<std::mutex> lock(handler.mutex);
    ASSERT_TRUE(handler.changed.wait_for(lock, std::chrono::seconds(20), [&] { return handler.triggers == 2; }));
  }
  system->UnregisterLoggingEventHandler(handler);
  EXPECT_EQ(handler.refusal, KELVORANE_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(handler.deepest, 1);
  EXPECT_EQ(handler.ownRecords, 0);
  handler.system = nullptr;
  system->ReleaseInstance();
}

// The system at debug level with the GigE Vision camera initialised, for the tests whose handlers
// call into the camera; the camera is DeInit'ed and the system released at the end.
struct InitedCamera {
  InitedCamera() {
    Sim::Get().NORQSim_Reset();
    system = System::GetInstance();
    system->SetLoggingEventPriorityLevel(LOG_LEVEL_DEBUG);
    cameras = system->GetCameras();
    camera = cameras.GetByDeviceID("NORQ-NORQ-M1280-21000001");
    if (camera) camera->Init();
  }
  ~InitedCamera() {
    system->SetLoggingEventPriorityLevel(LOG_LEVEL_DEBUG);
    if (camera) camera->DeInit();
    camera = nullptr;
    cameras.Clear();
    system->ReleaseInstance();
  }
  SystemPtr system;
  CameraList cameras;
  CameraPtr camera;
};

// A handler that reads a camera feature on every record while the camera's remote port fails
// every read: the producer logs each failed read, and none of the records that the handler's own
// reads cause reaches a handler, whether the handler ran for a producer record (on the producer's
// logging thread) or for a library record (on the thread that logged). They used to come back on
// the producer's logging thread, each one making the handler read again. A failed read made
// outside any handler is still reported.
TEST(LoggingRelay, RecordsCausedByAHandlersOwnCallsReachNoHandler) {
  const transporttest::Watchdog watchdog(std::chrono::seconds(120),
                                         [] { return std::string("a handler that reads a feature on every record"); });
  const InitedCamera inited;
  ASSERT_TRUE(inited.camera);
  const SystemPtr& system = inited.system;
  const CameraPtr& camera = inited.camera;
  GenApi::IInteger& width = dynamic_cast<GenApi::IInteger&>(*camera->GetNodeMap().GetNode("Width"));
  struct Reader : LoggingEventHandler {
    void OnLogEvent(LoggingEventDataPtr data) override {
      const std::string message = data->GetLogMessage();
      {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(message);
        if (message.find("GCReadPort failed") != std::string::npos) ++failedReadRecords;
      }
      int code = 0;
      if (armed && budget > 0) {
        --budget;  // bounds the feedback where the records come back
        code = kvsupport::ErrorOf([&] {
          feature->InvalidateNode();
          feature->GetValue();
        });
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (code != 0) codes.push_back(code);
      ++handled;
      changed.notify_all();
    }
    // Waits until `text` has arrived and every record so far has been handled.
    bool WaitFor(const std::string& text) {
      std::unique_lock<std::mutex> lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(20), [&] {
        return handled == messages.size() && std::find(messages.begin(), messages.end(), text) != messages.end();
      });
    }
    GenApi::IInteger* feature = nullptr;
    std::atomic<bool> armed{false};
    std::atomic<int> budget{200};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;
    std::vector<int> codes;
    size_t handled = 0;
    int failedReadRecords = 0;
  } reader;
  reader.feature = &width;
  system->RegisterLoggingEventHandler(reader);
  ASSERT_EQ(Sim::Get().NORQSim_SetOption("fail_port_read", "-1010"), 0);
  reader.armed = true;
  ASSERT_EQ(Sim::Get().NORQSim_EmitLog(300, "GenTL.Test", "producer record"), 0);
  ASSERT_TRUE(reader.WaitFor("producer record"));
  system->GetCameras(false, false).Clear();  // "Kelvorane: GetCameras()", delivered on this thread
  EXPECT_NE(kvsupport::ErrorOf([&] {
              width.InvalidateNode();
              width.GetValue();
            }),
            0);  // outside any handler: its record arrives
  ASSERT_EQ(Sim::Get().NORQSim_EmitLog(300, "GenTL.Test", "fence 1"), 0);
  ASSERT_TRUE(reader.WaitFor("fence 1"));
  reader.armed = false;
  ASSERT_EQ(Sim::Get().NORQSim_EmitLog(300, "GenTL.Test", "fence 2"), 0);  // after the last read's records
  ASSERT_TRUE(reader.WaitFor("fence 2"));
  system->UnregisterLoggingEventHandler(reader);
  ASSERT_EQ(Sim::Get().NORQSim_SetOption("fail_port_read", "0"), 0);
  {
    std::lock_guard<std::mutex> lock(reader.mutex);
    EXPECT_EQ(reader.failedReadRecords, 1);
    EXPECT_GE(reader.codes.size(), 3u);  // the producer record, the library record, the fence
    EXPECT_LT(reader.codes.size(), 20u);
    for (int code : reader.codes) EXPECT_NE(code, 0);
  }
}

// A counter of the records whose text holds `text`, with the thread each came on.
struct Counter : LoggingEventHandler {
  explicit Counter(std::string t) : text(std::move(t)) {}
  void OnLogEvent(LoggingEventDataPtr data) override {
    if (std::string(data->GetLogMessage()).find(text) == std::string::npos) return;
    std::lock_guard<std::mutex> lock(mutex);
    threads.push_back(std::this_thread::get_id());
    contexts.push_back(log4cpp::NDC::get());
    ndcs.push_back(data->GetNDC());
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return threads.size();
  }
  const std::string text;
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::vector<std::string> contexts;  // the handler's thread's log4cpp context while it ran
  std::vector<std::string> ndcs;      // the record's
};

// A handler registered for one scope, however the test ends.
struct Registered {
  Registered(const SystemPtr& s, LoggingEventHandler& h) : system(s), handler(h) {
    system->RegisterLoggingEventHandler(handler);
  }
  ~Registered() { system->UnregisterLoggingEventHandler(handler); }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;
  SystemPtr system;
  LoggingEventHandler& handler;
};

// GetNextImage on a camera that is not acquiring fails at once and logs its error.
void FailGetNextImage(const CameraPtr& camera) {
  EXPECT_EQ(kvsupport::ErrorOf([&] { camera->GetNextImage(10); }), KELVORANE_ERR_IO);
}

// The application's own hold of a node map's lock (INodeMap::GetLock, the usual way to make several feature writes
// one step) delays no record: each reaches the handlers before the call that logged it returns, on that thread, also
// over many calls (none is kept meanwhile), and a handler's feature read takes the lock again without waiting. They
// used to wait for the Unlock, kept on the thread.
TEST(LoggingRelay, RecordsLoggedWhileTheApplicationHoldsANodeMapLockArriveBeforeTheCallReturns) {
  const transporttest::Watchdog watchdog(std::chrono::seconds(120),
                                         [] { return std::string("a record under the application's node-map lock"); });
  const InitedCamera inited;
  ASSERT_TRUE(inited.camera);
  const CameraPtr& camera = inited.camera;
  struct Reading : Counter {
    using Counter::Counter;
    void OnLogEvent(LoggingEventDataPtr data) override {
      Counter::OnLogEvent(data);
      if (width != nullptr) widths.push_back(width->GetValue());
    }
    GenApi::IInteger* width = nullptr;
    std::vector<int64_t> widths;
  } handler("Camera is not streaming");
  const Registered registered(inited.system, handler);
  struct Case {
    const char* what;
    GenApi::INodeMap& map;
  } cases[] = {{"the camera's node map", camera->GetNodeMap()},
               {"the transport-layer device's node map", camera->GetTLDeviceNodeMap()}};
  // Two levels of the application's own, let go however the case ends.
  struct Held {
    explicit Held(GenApi::CLock& l) : lock(l) {
      lock.Lock();
      lock.Lock();
    }
    ~Held() {
      lock.Unlock();
      lock.Unlock();
    }
    GenApi::CLock& lock;
  };
  handler.width = &dynamic_cast<GenApi::IInteger&>(*camera->GetNodeMap().GetNode("Width"));
  const int64_t width = handler.width->GetValue();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handler.threads.clear();
    handler.widths.clear();
    {
      const Held held(c.map.GetLock());
      for (size_t i = 1; i <= 200; ++i) {
        FailGetNextImage(camera);
        ASSERT_EQ(handler.Count(), i);
      }
    }
    EXPECT_EQ(handler.Count(), 200u);
    for (const std::thread::id& id : handler.threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(handler.widths, std::vector<int64_t>(200, width));
  }
}

// A rescan hands the reads of several suspected devices to other threads and joins them in its
// update's turn: what those reads log (the producer's records of the failed reads of a replugged
// device's old handle, the library's) reaches the handlers on the thread that asked for the rescan,
// after the turn, never on the read threads while the update waits for them.
TEST(LoggingRelay, RecordsOfAnUpdatesDeviceReadsArriveOnTheUpdatingThread) {
  ScopedConfig config(
      "refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\n"
      "camera = g1\ntransport = GEV\nmodel = NORQ-L\nserial = 1001\nwidth = 64\nheight = 64\n"
      "camera = g2\ntransport = GEV\nmodel = NORQ-L\nserial = 1002\nwidth = 64\nheight = 64\n"
      "camera = g3\ntransport = GEV\nmodel = NORQ-L\nserial = 1003\nwidth = 64\nheight = 64\n");
  SystemPtr system = System::GetInstance();
  Counter handler("");
  {
    const Registered registered(system, handler);
    CameraList before = system->GetCameras();
    ASSERT_EQ(before.GetSize(), 3u);
    for (const char* id : {"NORQ-NORQ-L-1001", "NORQ-NORQ-L-1002", "NORQ-NORQ-L-1003"}) {
      ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(id), 0);
      ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(id), 0);
    }
    const size_t earlier = handler.Count();
    CameraList after = system->GetCameras();
    ASSERT_EQ(after.GetSize(), 3u);
    EXPECT_FALSE(before.GetByDeviceID("NORQ-NORQ-L-1001")->IsValid());
    EXPECT_GT(handler.Count(), earlier) << "the reads of the replugged devices logged nothing";
    std::lock_guard<std::mutex> lock(handler.mutex);
    for (size_t i = earlier; i < handler.threads.size(); ++i) EXPECT_EQ(handler.threads[i], std::this_thread::get_id());
    before.Clear();
    after.Clear();
  }
  system->ReleaseInstance();
}

// A thread that ends holding a node map's lock has had its record delivered (it used to be kept on the thread until an
// Unlock that never came, and was lost with it). The lock is left held, so the process that shows it is a child.
TEST(LoggingRelayDeathTest, RecordOfAThreadThatEndsHoldingANodeMapLockIsDelivered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto endsHoldingTheLock = [] {
    Sim::Get().NORQSim_Reset();
    SystemPtr system = System::GetInstance();
    Counter handler("Camera is not streaming");
    system->RegisterLoggingEventHandler(handler);
    CameraList cameras = system->GetCameras();
    CameraPtr camera = cameras.GetByDeviceID("NORQ-NORQ-M1280-21000001");
    if (!camera) std::_Exit(2);
    camera->Init();
    std::thread thread([&] {
      camera->GetTLDeviceNodeMap().GetLock().Lock();
      try {
        camera->GetNextImage(10);
      } catch (const Exception&) {
      }
    });
    thread.join();
    std::fprintf(stderr, "delivered=%zu\n", handler.Count());
    std::_Exit(handler.Count() == 1 ? 0 : 1);
  };
  EXPECT_EXIT(endsHoldingTheLock(), ::testing::ExitedWithCode(0), "delivered=1");
}

// The application's diagnostic context (log4cpp's NDC) is its own inside a handler: the delivery adds nothing to it
// (it used to push a mark of its own, "Kelvorane.LoggingEventHandler"). The producer's record of a call that failed
// reaches the handlers on the calling thread before the call returns, where the records of a handler's own calls are
// dropped; it used to come later on the producer's logging thread, recognised by the mark copied into it.
TEST(LoggingRelay, HandlerSeesTheApplicationsContextAndAFailedProducerCallsRecordBeforeTheCallReturns) {
  const InitedCamera inited;
  ASSERT_TRUE(inited.camera);
  GenApi::IInteger& width = dynamic_cast<GenApi::IInteger&>(*inited.camera->GetNodeMap().GetNode("Width"));
  Counter library("Camera is not streaming"), producer("GCReadPort failed");
  size_t reads = 0;
  {
    const Registered first(inited.system, library), second(inited.system, producer);
    log4cpp::NDC::push("app-ctx");
    FailGetNextImage(inited.camera);
    EXPECT_EQ(Sim::Get().NORQSim_SetOption("fail_port_read", "-1010"), 0);
    EXPECT_NE(kvsupport::ErrorOf([&] {
                width.InvalidateNode();
                width.GetValue();
              }),
              0);
    EXPECT_EQ(Sim::Get().NORQSim_SetOption("fail_port_read", "0"), 0);
    reads = producer.Count();
    log4cpp::NDC::pop();
  }
  EXPECT_EQ(library.contexts, std::vector<std::string>{"app-ctx"});
  EXPECT_EQ(library.ndcs, std::vector<std::string>{"app-ctx"});
  EXPECT_EQ(reads, 1u);
  ASSERT_EQ(producer.threads.size(), 1u);
  EXPECT_EQ(producer.threads[0], std::this_thread::get_id());
  EXPECT_EQ(producer.contexts[0], "app-ctx");
  EXPECT_EQ(producer.ndcs[0], "NORQ");  // the simulated producer's own context
}

// A GetNextImage that times out logs the time-out while it holds the camera's acquisition lock: the
// record reaches the handlers once the thread has let the lock go, so a handler on that thread that
// waits for the camera's next image gets it. It used to wait for its own thread: for good without a
// time limit, and with one until "another GetNextImage" timed out.
TEST(LoggingRelay, HandlerWaitingForTheNextImageOfTheCameraWhoseTimeOutItIsToldOfGetsIt) {
  const transporttest::Watchdog watchdog(std::chrono::seconds(120),
                                         [] { return std::string("GetNextImage inside a logging handler"); });
  const InitedCamera inited;
  ASSERT_TRUE(inited.camera);
  const SystemPtr& system = inited.system;
  const CameraPtr& camera = inited.camera;
  camera->BeginAcquisition();
  struct Waiter : LoggingEventHandler {
    void OnLogEvent(LoggingEventDataPtr data) override {
      if (std::this_thread::get_id() != logger || done) return;
      if (std::string(data->GetLogMessage()).find("Failed waiting for EventData") == std::string::npos) return;
      done = true;
      for (const uint64_t timeout : {uint64_t{EVENT_TIMEOUT_INFINITE}, uint64_t{5000}}) {
        codes.push_back(kvsupport::ErrorOf([&] {
          ImagePtr image = timeout == EVENT_TIMEOUT_INFINITE ? camera->GetNextImage() : camera->GetNextImage(timeout);
          image->Release();
        }));
      }
    }
    CameraPtr camera;
    std::thread::id logger = std::this_thread::get_id();
    bool done = false;
    std::vector<int> codes;
  } waiter;
  waiter.camera = camera;
  system->RegisterLoggingEventHandler(waiter);
  for (int i = 0; i < 5000 && !waiter.done; ++i) {
    try {
      camera->GetNextImage(1)->Release();  // most of them time out at the camera's frame rate
    } catch (const Exception& e) {
      ASSERT_EQ(e.GetError(), KELVORANE_ERR_TIMEOUT);
    }
  }
  system->UnregisterLoggingEventHandler(waiter);
  ASSERT_TRUE(waiter.done);
  EXPECT_EQ(waiter.codes, (std::vector<int>{0, 0}));
  waiter.camera = nullptr;
  camera->EndAcquisition();
}

}  // namespace
