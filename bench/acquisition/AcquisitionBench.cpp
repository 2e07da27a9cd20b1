// Acquisition figures of the camera layer on the simulated producer:
//  - library overhead per frame in polling mode (GetNextImage -> Release) with the producer in
//    no-fill, unthrottled mode, 640 x 480 Mono8, chunks off and on;
//  - CPU time per frame at 640 x 480 Mono8 and 500 frames/s, beside Aravis's in-process fake
//    camera at the same size and rate (optional peer);
//  - frames/s with 1 to 4 cameras acquiring at once, each on its own thread (no fill).
//
//   acquisition_bench [--benchmark_...]   Google Benchmark over the benchmarks below
//   acquisition_bench --waiting[=N]       the waiting report: CPU time of the application's thread per
//                                         frame while it waits for each frame (GetNextImage, Release)
//                                         at 30, 100 and 500 frames/s, 640 x 480 Mono8 with pixels,
//                                         beside Aravis's fake camera popping buffers the same way;
//                                         N alternating rounds (default 5) of about a second each,
//                                         median per side, median ratio and its spread.
//                                         Two floors under ours, measured the same way on a second
//                                         camera of the same settings, show what the producer itself
//                                         costs: "bare" drives the stream through its GenTL entry
//                                         points alone (EventGetData on the new-buffer event, then
//                                         DSQueueBuffer of the buffer), "+info" adds the buffer-
//                                         information reads an acquired image makes, one
//                                         DSGetBufferInfo each; ours minus "+info" is the library's
//                                         own share
//   acquisition_bench --waiting[=N] --also=FOLDER
//                                         the same, and beside each row the same wait timed for this
//                                         build and another (a folder with its libKelvorane.so and
//                                         NORQ_GenTL.cti) through the public API alone: each round of
//                                         each build runs in a child, acquisition_round_trip
//                                         --waiting=R, with that build's library and producer first
//                                         on the loader's path, N rounds after a warm-up round, the
//                                         builds alternating which goes first; per rate the median
//                                         CPU per frame of each build, the median of the ratios
//                                         this / also of the rounds paired by number and their
//                                         spread, and the switches per frame of each
//   acquisition_bench --round-trip[=N] [--also=FOLDER] [--cpu=C] [--ops=M]
//                                         the polling round trip (GetNextImage, then Release() on
//                                         the held image, and the image let go instead) through the
//                                         public API alone, run by acquisition_round_trip (beside
//                                         this program) pinned to core C (default: the last one this
//                                         process may use), the process's CPU time per round trip;
//                                         with --also, a second build (a folder with its
//                                         libKelvorane.so and NORQ_GenTL.cti) is timed the same
//                                         way, the rounds alternating which build runs first. N
//                                         rounds (default 7) after a warm-up round, the median per
//                                         build, and this build / the other as the ratio of the
//                                         medians; M round trips per figure and round
//                                         (default 200,000)
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchCameras.h"
#include "WaitingMeter.h"
#include "camera/TLDevice.h"
#include "camera/TLStream.h"
#include "support/BenchReport.h"
#include "support/BuildRounds.h"
#include "transport/Port.h"
#include "transport/XmlFileUtils.h"
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include <kelvorane/KelvGenApi/IBoolean.h>
#include <kelvorane/KelvGenApi/ICommand.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include <kelvorane/KelvGenApi/IFloat.h>
#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include <kelvorane/KelvGenApi/Pointer.h>

#ifdef KELV_HAVE_ARAVIS
#include <arv.h>
#endif

namespace {

namespace GenApi = Kelvorane::GenApi;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void EnableChunks(Kelvorane::CameraBaseImpl& camera) {
  GenApi::INodeMap& map = camera.GetNodeMap();
  GenApi::CPointer<GenApi::IBoolean>(map.GetNode("ChunkModeActive"))->SetValue(true);
  GenApi::CPointer<GenApi::IEnumeration> selector(map.GetNode("ChunkSelector"));
  for (const char* chunk : {"FrameID", "Timestamp", "ExposureTime"}) {
    selector->FromString(chunk);
    GenApi::CPointer<GenApi::IBoolean>(map.GetNode("ChunkEnable"))->SetValue(true);
  }
}

// The camera's frame rate, with its rate control switched on where it has one.
void SetFrameRate(GenApi::INodeMap& map, double rate) {
  GenApi::CPointer<GenApi::IBoolean> rateControl(map.GetNode("AcquisitionFrameRateEnable"));
  if (GenApi::IsWritable(rateControl)) rateControl->SetValue(true);
  GenApi::CPointer<GenApi::IFloat>(map.GetNode("AcquisitionFrameRate"))->SetValue(rate);
}

// GetNextImage -> Release round trip with the producer delivering at once, without pixels.
void BM_PollingRoundTrip(benchmark::State& state) {
  acqbench::BenchCameras cameras(1, 640, 480, "no_fill = 1\nunthrottled = 1\n");
  auto camera = cameras.Open(0);
  camera->Init();
  if (state.range(0) != 0) EnableChunks(*camera);
  camera->BeginAcquisition();
  for (auto _ : state) {
    Kelvorane::ImagePtr image = camera->GetNextImage(1000, 0);
    benchmark::DoNotOptimize(image->GetFrameID());
    image->Release();
  }
  camera->EndAcquisition(false);
  camera->DeInit();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) != 0 ? "chunks on" : "chunks off");
}
BENCHMARK(BM_PollingRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int kRateFrames = 1000;  // two seconds at 500 frames/s

// CPU per frame at a camera rate of 500 frames/s with pixels filled (as a real consumer sees it).
void BM_CpuPerFrame_Kelvorane(benchmark::State& state) {
  acqbench::BenchCameras cameras(1, 640, 480, "", 500);
  auto camera = cameras.Open(0);
  camera->Init();
  SetFrameRate(camera->GetNodeMap(), 500.0);
  for (auto _ : state) {
    camera->BeginAcquisition();
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    for (int i = 0; i < kRateFrames; ++i) {
      Kelvorane::ImagePtr image = camera->GetNextImage(1000, 0);
      sum += static_cast<const uint8_t*>(image->GetData())[0];
      image->Release();
    }
    const double cpu = CpuSeconds() - cpu0;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    camera->EndAcquisition(false);
    state.counters["frames_per_s"] = kRateFrames / elapsed;
    benchmark::DoNotOptimize(sum);
    state.counters["cpu_us_per_frame"] = cpu * 1e6 / kRateFrames;
  }
  camera->DeInit();
}
BENCHMARK(BM_CpuPerFrame_Kelvorane)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KELV_HAVE_ARAVIS
void BM_CpuPerFrame_AravisFake(benchmark::State& state) {
  arv_enable_interface("Fake");
  GError* error = nullptr;
  ArvCamera* camera = arv_camera_new("Fake_1", &error);
  if (camera == nullptr) {
    state.SkipWithError("no Aravis fake camera");
    if (error != nullptr) g_clear_error(&error);
    return;
  }
  arv_camera_set_region(camera, 0, 0, 640, 480, &error);
  arv_camera_set_pixel_format(camera, ARV_PIXEL_FORMAT_MONO_8, &error);
  arv_camera_set_frame_rate(camera, 500.0, &error);
  if (error != nullptr) g_clear_error(&error);
  ArvStream* stream = arv_camera_create_stream(camera, nullptr, nullptr, &error);
  const guint payload = arv_camera_get_payload(camera, &error);
  for (int i = 0; i < 10; ++i) arv_stream_push_buffer(stream, arv_buffer_new(payload, nullptr));
  for (auto _ : state) {
    arv_camera_start_acquisition(camera, &error);
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    int frames = 0;
    while (frames < kRateFrames) {
      ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream, 1000000);
      if (buffer == nullptr) break;
      if (arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS) {
        size_t size = 0;
        sum += static_cast<const uint8_t*>(arv_buffer_get_data(buffer, &size))[0];
        ++frames;
      }
      arv_stream_push_buffer(stream, buffer);
    }
    const double cpu = CpuSeconds() - cpu0;
    arv_camera_stop_acquisition(camera, &error);
    benchmark::DoNotOptimize(sum);
    state.counters["cpu_us_per_frame"] = frames > 0 ? cpu * 1e6 / frames : 0;
    state.counters["frames_per_s"] =
        frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  }
  if (error != nullptr) g_clear_error(&error);
  g_object_unref(stream);
  g_object_unref(camera);
}
BENCHMARK(BM_CpuPerFrame_AravisFake)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Frames/s with n cameras at once, each polled on its own thread, no fill, unthrottled.
void BM_Scaling(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  acqbench::BenchCameras cameras(n, 640, 480, "no_fill = 1\nunthrottled = 1\n");
  std::vector<std::unique_ptr<Kelvorane::CameraBaseImpl>> list;
  for (int i = 0; i < n; ++i) {
    list.push_back(cameras.Open(i));
    list.back()->Init();
  }
  const auto duration = std::chrono::milliseconds(500);
  for (auto _ : state) {
    std::atomic<uint64_t> frames{0};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (auto& camera : list) {
      threads.emplace_back([&, c = camera.get()] {
        c->BeginAcquisition();
        uint64_t local = 0;
        while (std::chrono::steady_clock::now() - start < duration) {
          Kelvorane::ImagePtr image = c->GetNextImage(1000, 0);
          image->Release();
          ++local;
        }
        c->EndAcquisition(false);
        frames += local;
      });
    }
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
  }
  for (auto& camera : list) camera->DeInit();
}
BENCHMARK(BM_Scaling)->DenseRange(1, 4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- waiting report -----------------------------------------------------------------------------

using acqbench::RoundCost;
using acqbench::RoundMeter;
using kvbench::Median;

// One side of the waiting comparison: a camera at a fixed rate whose rounds start the acquisition,
// wait for `frames` frames on this thread and stop again.
class WaitingOurs {
 public:
  WaitingOurs(acqbench::BenchCameras& cameras, int index, double rate) : camera_(cameras.Open(index)) {
    camera_->Init();
    SetFrameRate(camera_->GetNodeMap(), rate);
  }
  ~WaitingOurs() { camera_->DeInit(); }

  RoundCost Round(int frames) {
    camera_->BeginAcquisition();
    uint64_t sum = 0;
    RoundMeter meter;
    for (int i = 0; i < frames; ++i) {
      Kelvorane::ImagePtr image = camera_->GetNextImage(5000, 0);
      sum += static_cast<const uint8_t*>(image->GetData())[0];
      image->Release();
      image = Kelvorane::ImagePtr();
      if (i == 0) meter.FirstFrame();
    }
    const RoundCost cost = meter.Finish(frames);
    camera_->EndAcquisition(false);
    benchmark::DoNotOptimize(sum);
    return cost;
  }

 private:
  std::unique_ptr<Kelvorane::CameraBaseImpl> camera_;
};

// The floors under ours: the same producer driven as an application written straight against
// GenTL would, through its entry points and the camera's node map, with no camera object and no
// image. Per frame: EventGetData on the stream's new-buffer event, then DSQueueBuffer of
// the buffer it names; with buffer information, the reads an acquired image makes in between.
class WaitingBare {
 public:
  WaitingBare(acqbench::BenchCameras& cameras, int index, double rate) {
    try {
      Open(cameras, index, rate);
    } catch (...) {
      Close();
      throw;
    }
  }
  ~WaitingBare() { Close(); }

  RoundCost Round(int frames, bool bufferInfo) {
    for (BUFFER_HANDLE buffer : buffers_) {
      if (stream_->DSQueueBuffer(buffer) != GC_ERR_SUCCESS) return Stop({});
    }
    stream_->EventFlush();
    if (stream_->DSStartAcquisition(ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE) != GC_ERR_SUCCESS) return Stop({});
    started_ = true;
    GenApi::CPointer<GenApi::ICommand>(nodeMap_->GetNode("AcquisitionStart"))->Execute(true);
    uint64_t sum = 0;
    RoundMeter meter;
    int got = 0;
    while (got < frames) {
      EVENT_NEW_BUFFER_DATA data{};
      size_t size = sizeof data;
      if (stream_->EventGetData(&data, &size, 5000) != GC_ERR_SUCCESS) break;
      if (bufferInfo && !ReadBufferInfo(data.BufferHandle, sum)) break;
      sum += static_cast<const uint8_t*>(data.pUserPointer)[0];
      if (stream_->DSQueueBuffer(data.BufferHandle) != GC_ERR_SUCCESS) break;
      if (got++ == 0) meter.FirstFrame();
    }
    benchmark::DoNotOptimize(sum);
    return Stop(got == frames ? meter.Finish(frames) : RoundCost{});
  }

 private:
  static constexpr int kBufferCount = 10;

  static void Check(GC_ERROR status, const char* call) {
    if (status != GC_ERR_SUCCESS) throw std::runtime_error(std::string(call) + " failed: " + std::to_string(status));
  }

  void Open(acqbench::BenchCameras& cameras, int index, double rate) {
    const std::shared_ptr<Kelvorane::TLInterface> itf = cameras.InterfaceOf(index);
    bool8_t changed = 0;
    itf->UpdateDeviceList(&changed, 0);
    DEV_HANDLE handle = nullptr;
    Check(itf->OpenDevice(cameras.ids[index].c_str(), DEVICE_ACCESS_CONTROL, &handle), "IFOpenDevice");
    device_ = std::make_unique<Kelvorane::TLDevice>(itf->GetName(), itf->GetProducer(), handle);
    PORT_HANDLE remote = nullptr;
    Check(device_->DevGetPort(&remote), "DevGetPort");
    Kelvorane::XmlFileUtils::ConnectXmlToNodemap(itf->GetProducer(), remote, nodeMap_, port_, std::string(), false);
    SetFrameRate(*nodeMap_, rate);

    char id[256] = {};
    size_t size = sizeof id;
    Check(device_->DevGetDataStreamID(0, id, &size), "DevGetDataStreamID");
    DS_HANDLE streamHandle = nullptr;
    Check(device_->DevOpenDataStream(id, &streamHandle), "DevOpenDataStream");
    stream_ = std::make_unique<Kelvorane::TLStream>(itf->GetProducer(), streamHandle);
    Check(stream_->GCRegisterEvent(EVENT_NEW_BUFFER), "GCRegisterEvent");
    size_t payload = 0;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size = sizeof payload;
    Check(stream_->DSGetInfo(STREAM_INFO_PAYLOAD_SIZE, &type, &payload, &size), "DSGetInfo");
    // Each buffer's memory is its user pointer too: the new-buffer event names the pixels.
    memory_.resize(kBufferCount);
    for (std::vector<uint8_t>& block : memory_) {
      block.resize(payload);
      BUFFER_HANDLE buffer = nullptr;
      Check(stream_->DSAnnounceBuffer(block.data(), payload, block.data(), &buffer), "DSAnnounceBuffer");
      buffers_.push_back(buffer);
    }
  }

  // The buffer information an image reads when it is built from a delivered buffer (chunks are
  // off, the stream is GigE Vision's), one call each, in the image's order.
  bool ReadBufferInfo(BUFFER_HANDLE buffer, uint64_t& sum) {
    struct Read {
      int32_t command;
      size_t size;
    };
    static constexpr Read kReads[] = {
        {BUFFER_INFO_SIZE, sizeof(size_t)},
        {BUFFER_INFO_BASE, sizeof(void*)},
        {BUFFER_INFO_USER_PTR, sizeof(void*)},
        {BUFFER_INFO_WIDTH, sizeof(size_t)},
        {BUFFER_INFO_HEIGHT, sizeof(size_t)},
        {BUFFER_INFO_PAYLOADTYPE, sizeof(size_t)},
        {BUFFER_INFO_XOFFSET, sizeof(size_t)},
        {BUFFER_INFO_YOFFSET, sizeof(size_t)},
        {BUFFER_INFO_XPADDING, sizeof(size_t)},
        {BUFFER_INFO_YPADDING, sizeof(size_t)},
        {BUFFER_INFO_FRAMEID, sizeof(uint64_t)},
        {BUFFER_INFO_PIXELFORMAT, sizeof(uint64_t)},
        {BUFFER_INFO_PIXELFORMAT_NAMESPACE, sizeof(uint64_t)},
        {BUFFER_INFO_IS_INCOMPLETE, sizeof(bool8_t)},
        {BUFFER_INFO_CONTAINS_CHUNKDATA, sizeof(bool8_t)},
        {BUFFER_INFO_SIZE_FILLED, sizeof(size_t)},
        {BUFFER_INFO_DATA_SIZE, sizeof(size_t)},
        {BUFFER_INFO_TIMESTAMP_NS, sizeof(uint64_t)},
        {NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE + 0, sizeof(bool8_t)},
        {NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE + 1, sizeof(bool8_t)},
        {NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE + 2, sizeof(bool8_t)},
        {NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE + 3, sizeof(bool8_t)},
        {NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE + 4, sizeof(bool8_t)},
        {NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE + 5, sizeof(bool8_t)},
        {NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE + 6, sizeof(bool8_t)},
        {NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE + 7, sizeof(bool8_t)},
        {NORQ_BUFFER_INFO_PAYLOAD_TYPE, sizeof(size_t)},
    };
    for (const Read& read : kReads) {
      uint64_t value = 0;  // every answer above fits
      INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
      size_t size = read.size;
      if (stream_->DSGetBufferInfo(buffer, read.command, &type, &value, &size) != GC_ERR_SUCCESS) return false;
      sum += value;
    }
    return true;
  }

  // Ends a round the way the camera layer does: the camera's AcquisitionStop, then the stream's
  // stop and a flush that discards every buffer (they are queued again by the next round).
  RoundCost Stop(RoundCost cost) {
    if (started_) {
      GenApi::CPointer<GenApi::ICommand>(nodeMap_->GetNode("AcquisitionStop"))->Execute(true);
      stream_->DSStopAcquisition(ACQ_STOP_FLAGS_DEFAULT);
      started_ = false;
    }
    stream_->DSFlushQueue(ACQ_QUEUE_ALL_DISCARD);
    return cost;
  }

  // Revokes the buffers and closes the stream (with its event), the node map and the device;
  // also after a failed open.
  void Close() {
    if (stream_) {
      if (started_) Stop({});
      for (BUFFER_HANDLE buffer : buffers_) stream_->DSRevokeBuffer(buffer, nullptr, nullptr);
      stream_->Close();
    }
    buffers_.clear();
    nodeMap_.reset();
    port_.reset();
    if (device_) device_->DevClose();
  }

  std::unique_ptr<Kelvorane::TLDevice> device_;
  std::shared_ptr<GenApi::NodeMap> nodeMap_;
  std::shared_ptr<Kelvorane::Port> port_;
  std::unique_ptr<Kelvorane::TLStream> stream_;
  std::vector<std::vector<uint8_t>> memory_;
  std::vector<BUFFER_HANDLE> buffers_;
  bool started_ = false;
};

#ifdef KELV_HAVE_ARAVIS
class WaitingAravis {
 public:
  explicit WaitingAravis(double rate) {
    arv_enable_interface("Fake");
    camera_ = arv_camera_new("Fake_1", &error_);
    if (camera_ == nullptr) return;
    arv_camera_set_region(camera_, 0, 0, 640, 480, &error_);
    arv_camera_set_pixel_format(camera_, ARV_PIXEL_FORMAT_MONO_8, &error_);
    arv_camera_set_frame_rate(camera_, rate, &error_);
    Clear();
    stream_ = arv_camera_create_stream(camera_, nullptr, nullptr, &error_);
    Clear();
    if (stream_ == nullptr) return;
    const guint payload = arv_camera_get_payload(camera_, &error_);
    Clear();
    for (int i = 0; i < 10; ++i) arv_stream_push_buffer(stream_, arv_buffer_new(payload, nullptr));
  }
  ~WaitingAravis() {
    if (stream_ != nullptr) g_object_unref(stream_);
    if (camera_ != nullptr) g_object_unref(camera_);
    Clear();
  }

  RoundCost Round(int frames) {
    if (stream_ == nullptr) return {};
    arv_camera_start_acquisition(camera_, &error_);
    Clear();
    uint64_t sum = 0;
    RoundMeter meter;
    int got = 0;
    while (got < frames) {
      ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream_, 5000000);
      if (buffer == nullptr) break;
      if (arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS) {
        size_t size = 0;
        sum += static_cast<const uint8_t*>(arv_buffer_get_data(buffer, &size))[0];
        if (got++ == 0) meter.FirstFrame();
      }
      arv_stream_push_buffer(stream_, buffer);
    }
    const RoundCost cost = got == frames ? meter.Finish(frames) : RoundCost{};
    arv_camera_stop_acquisition(camera_, &error_);
    Clear();
    benchmark::DoNotOptimize(sum);
    return cost;
  }

 private:
  void Clear() {
    if (error_ != nullptr) g_clear_error(&error_);
  }
  ArvCamera* camera_ = nullptr;
  ArvStream* stream_ = nullptr;
  GError* error_ = nullptr;
};
#endif

// The rounds of one side that measured something, per frame.
struct SideRounds {
  std::vector<double> cpuUs, switches, faults;

  void Add(const RoundCost& cost) {
    if (cost.cpuUs <= 0) return;
    cpuUs.push_back(cost.cpuUs);
    switches.push_back(cost.switches);
    faults.push_back(cost.faults);
  }
};

// A median for the table, "-" when no round of the side measured anything.
std::string MedianCell(const std::vector<double>& values, int decimals) {
  if (values.empty()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, Median(values));
  return text;
}

// acquisition_round_trip, beside this program: the child that runs one round of a build.
std::string ChildProgram() {
  char path[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  const std::string self = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("acquisition_bench");
  return self.substr(0, self.rfind('/') + 1) + "acquisition_round_trip";
}

// The waiting rounds of this build and another (`also`), each in a child started with its build's
// library and producer first on the loader's path, alternating which build goes first: per build
// the rounds that measured something, and the ratios this / other of the rounds paired by number.
struct BuildWaiting {
  SideRounds builds[2];
  std::vector<double> ratios;
  bool ok = false;
};

BuildWaiting RunBuildWaiting(const std::string& also, double rate, int rounds) {
  BuildWaiting result;
  const std::string child = ChildProgram();
  const std::string folders[2] = {"", also};
  std::vector<RoundCost> costs[2];
  result.ok = kvbench::AlternatingRounds(2, rounds, [&](size_t b, bool warmUp) {
    bool ok = false;
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "--waiting=%g", rate);
    const std::string text = kvbench::RunWithBuild(child, folders[b], {rateText}, ok);
    RoundCost cost;
    if (!ok || std::sscanf(text.c_str(), "waiting_us=%lf switches=%lf faults=%lf", &cost.cpuUs, &cost.switches,
                           &cost.faults) != 3) {
      std::fprintf(stderr, "acquisition_bench: the waiting round of %s failed\n", b == 0 ? "this build" : also.c_str());
      return false;
    }
    if (!warmUp) costs[b].push_back(cost);
    return true;
  });
  for (size_t i = 0; i < costs[0].size() && i < costs[1].size(); ++i) {
    result.builds[0].Add(costs[0][i]);
    result.builds[1].Add(costs[1][i]);
    if (costs[0][i].cpuUs > 0 && costs[1][i].cpuUs > 0) result.ratios.push_back(costs[0][i].cpuUs / costs[1][i].cpuUs);
  }
  return result;
}

// "median, spread" of paired ratios: "1.02x -3.1% / +4.0%" ("-" when none).
std::string RatioCell(const std::vector<double>& ratios) {
  if (ratios.empty()) return "-";
  const double median = Median(ratios);
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.2fx %+.1f%% / %+.1f%%", median, 100 * (*low / median - 1),
                100 * (*high / median - 1));
  return text;
}

int RunWaitingReport(int pairs, const std::string& also) {
  const kvbench::LoadAverage load = kvbench::ReadLoadAverage();
  std::printf(
      "acquisition_bench --waiting: CPU time of the waiting thread per frame, GetNextImage + Release (ours), "
      "EventGetData + DSQueueBuffer on the same producer (bare) and with an image's buffer-information reads "
      "(+info) vs "
      "arv_stream_timeout_pop_buffer + push (Aravis fake camera), 640x480 Mono8, %d alternating rounds of ~1 s, "
      "load average %.2f %.2f %.2f\n",
      pairs, load.one, load.five, load.fifteen);
  if (!also.empty()) {
    std::printf(
        "beside %s: each round of each build in a child (acquisition_round_trip --waiting=R, its build's library and "
        "producer first on the loader's path), the builds alternating which goes first; this / also is the median "
        "of the ratios of the rounds paired by number, and their spread\n",
        also.c_str());
  }
  std::printf("%9s  %11s  %11s  %12s  %11s  %26s  %15s  %15s  %s", "frames/s", "ours us/fr", "bare us/fr",
              "+info us/fr", "peer us/fr", "ours / peer, spread", "switches/fr", "faults/fr", "goal");
  if (!also.empty()) {
    std::printf("  |  %10s  %10s  %26s  %15s", "this us/fr", "also us/fr", "this / also, spread", "switches/fr");
  }
  std::printf("\n");
  for (const double rate : {30.0, 100.0, 500.0}) {
    const int frames = std::max(30, static_cast<int>(rate));
    SideRounds ours, bare, info, peer;
    std::vector<double> ratios;
    {
      // Cameras 0 and 2 are both GigE Vision with the same settings: one for ours, one for the floors.
      acqbench::BenchCameras cameras(3, 640, 480, "", rate);
      WaitingOurs a(cameras, 0, rate);
      WaitingBare floors(cameras, 2, rate);
#ifdef KELV_HAVE_ARAVIS
      WaitingAravis b(rate);
#endif
      for (int i = 0; i < pairs; ++i) {
        const RoundCost x = a.Round(frames);
        ours.Add(x);
        bare.Add(floors.Round(frames, false));
        info.Add(floors.Round(frames, true));
#ifdef KELV_HAVE_ARAVIS
        const RoundCost y = b.Round(frames);
        peer.Add(y);
        if (x.cpuUs > 0 && y.cpuUs > 0) ratios.push_back(x.cpuUs / y.cpuUs);
#endif
      }
    }
    std::printf("%9.0f  %11s  %11s  %12s  %11s  %26s  %6s / %6s  %6s / %6s  %s", rate,
                MedianCell(ours.cpuUs, 1).c_str(), MedianCell(bare.cpuUs, 1).c_str(), MedianCell(info.cpuUs, 1).c_str(),
                MedianCell(peer.cpuUs, 1).c_str(), RatioCell(ratios).c_str(), MedianCell(ours.switches, 2).c_str(),
                MedianCell(peer.switches, 2).c_str(), MedianCell(ours.faults, 2).c_str(),
                MedianCell(peer.faults, 2).c_str(), ratios.empty() ? "(no peer)" : "<= 1.5x");
    if (!also.empty()) {
      const BuildWaiting builds = RunBuildWaiting(also, rate, pairs);
      if (!builds.ok) return 1;
      std::printf("  |  %10s  %10s  %26s  %6s / %6s", MedianCell(builds.builds[0].cpuUs, 1).c_str(),
                  MedianCell(builds.builds[1].cpuUs, 1).c_str(), RatioCell(builds.ratios).c_str(),
                  MedianCell(builds.builds[0].switches, 2).c_str(), MedianCell(builds.builds[1].switches, 2).c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  const kvbench::LoadAverage after = kvbench::ReadLoadAverage();
  std::printf("load average after: %.2f %.2f %.2f\n", after.one, after.five, after.fifteen);
  return 0;
}

// ---- the round trip through the public API, beside another build ----------------------------

struct RoundTripFigures {
  double releaseUs = 0, dropUs = 0;
  std::string library;
  bool ok = false;
};

// One child round with the library of `folder` first on the loader's path (empty: this build's).
RoundTripFigures RunRoundTrip(const std::string& child, const std::string& folder, long ops, int cpu) {
  RoundTripFigures figures;
  bool ok = false;
  const std::string text =
      kvbench::RunWithBuild(child, folder, {"--ops=" + std::to_string(ops), "--cpu=" + std::to_string(cpu)}, ok);
  char library[400] = {};
  figures.ok = ok && std::sscanf(text.c_str(), "release_us=%lf drop_us=%lf checksum=%*s library=%399s",
                                 &figures.releaseUs, &figures.dropUs, library) == 3;
  figures.library = library;
  return figures;
}

int RunRoundTripReport(int rounds, const std::string& also, int cpu, long ops) {
  const std::string child = ChildProgram();
  if (cpu < 0) cpu = kvbench::LastAllowedCpu();
  std::vector<std::string> builds{""};
  if (!also.empty()) builds.push_back(also);
  std::vector<std::vector<double>> release(builds.size()), drop(builds.size());
  std::vector<std::string> libraries(builds.size());
  const kvbench::LoadAverage load = kvbench::ReadLoadAverage();
  const bool done = kvbench::AlternatingRounds(builds.size(), rounds, [&](size_t b, bool warmUp) {
    const RoundTripFigures f = RunRoundTrip(child, builds[b], ops, cpu);
    if (!f.ok) {
      std::fprintf(stderr, "acquisition_bench: the round of %s failed\n", b == 0 ? "this build" : builds[b].c_str());
      return false;
    }
    libraries[b] = f.library;
    if (!warmUp) {
      release[b].push_back(f.releaseUs);
      drop[b].push_back(f.dropUs);
    }
    return true;
  });
  if (!done) return 1;
  const kvbench::LoadAverage after = kvbench::ReadLoadAverage();
  std::printf(
      "polling round trip through the public API (640x480 Mono8, no fill, unthrottled), process CPU us per round "
      "trip, core %d, %d rounds of %ld, load average %.2f before, %.2f after\n",
      cpu, rounds, ops, load.one, after.one);
  std::printf("%-6s %14s %14s  %s\n", "build", "Release() us", "let go us", "library");
  for (size_t b = 0; b < builds.size(); ++b) {
    std::printf("%-6s %14.3f %14.3f  %s\n", b == 0 ? "this" : "also", Median(release[b]), Median(drop[b]),
                libraries[b].c_str());
  }
  if (builds.size() > 1) {
    std::printf("this / also: Release() %.3f, let go %.3f\n", Median(release[0]) / Median(release[1]),
                Median(drop[0]) / Median(drop[1]));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int roundTrips = 0, waiting = 0;
  std::string also;
  int cpu = -1;
  long ops = 200000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--waiting") == 0) waiting = 5;
    if (std::strncmp(argv[i], "--waiting=", 10) == 0) waiting = std::max(2, std::atoi(argv[i] + 10));
    if (std::strcmp(argv[i], "--round-trip") == 0) roundTrips = 7;
    if (std::strncmp(argv[i], "--round-trip=", 13) == 0) roundTrips = std::max(1, std::atoi(argv[i] + 13));
    if (std::strncmp(argv[i], "--also=", 7) == 0) also = argv[i] + 7;
    if (std::strncmp(argv[i], "--cpu=", 6) == 0) cpu = std::atoi(argv[i] + 6);
    if (std::strncmp(argv[i], "--ops=", 6) == 0) ops = std::max(1L, std::atol(argv[i] + 6));
  }
  if (waiting > 0) return RunWaitingReport(waiting, also);
  if (roundTrips > 0) return RunRoundTripReport(roundTrips, also, cpu, ops);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
