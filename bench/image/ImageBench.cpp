// Figures of the image subsystem:
//  - population of an acquired image per frame (1 MP and 12 MP Mono8; chunks off, chunks on,
//    chunks on with the CRC check), timed around building the image and giving the buffer back;
//  - the CRC check of an image beside zlib's crc32 over the same bytes;
//  - saving a 5 MP RGB8 image as PNG, JPEG, BMP and TIFF beside OpenCV's imwrite, with the
//    same settings on both sides (PNG level 6, JPEG quality 95, TIFF LZW, BMP uncompressed), also
//    alternating in one run (BM_SaveSideBySide) with the ratio of the medians.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <kelvorane/Image.h>
#include "ProducerStream.h"
#include "image/ImageData.h"
#include "support/BenchReport.h"

#ifdef KELV_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif

using namespace Kelvorane;
using imagetest::ProducerStream;
using imagetest::RemotePort;
using norqtest::GenTLModule;
namespace fs = std::filesystem;

namespace {

// ---- population on the simulated producer -------------------------------------------------------

struct Acquisition {
  GenTLModule& m = GenTLModule::Get();
  TL_HANDLE tl = nullptr;
  IF_HANDLE itf = nullptr;
  DEV_HANDLE dev = nullptr;
  PORT_HANDLE remote = nullptr;
  DS_HANDLE ds = nullptr;
  std::unique_ptr<GenApi::NodeMap> map;
  std::unique_ptr<RemotePort> port;
  std::shared_ptr<ProducerStream> stream;
  bool ok = false;

  Acquisition(int width, int height, bool chunks, bool crc) {
    m.Reset();
    m.SetOption("unthrottled", "1");
    m.SetOption("no_fill", "1");  // the consumer alone is measured
    const std::string config =
        (fs::temp_directory_path() / ("kelv_image_bench_" + std::to_string(getpid()) + ".conf")).string();
    std::ofstream(config) << "camera = bench\ntransport = U3V\nwidth = " << width << "\nheight = " << height
                          << "\npixel_formats = Mono8\n";
    setenv("NORQSIM_CONFIG", config.c_str(), 1);
    const bool init = m.GCInitLib() == GC_ERR_SUCCESS;
    unsetenv("NORQSIM_CONFIG");
    std::remove(config.c_str());
    if (!init || m.TLOpen(&tl) != GC_ERR_SUCCESS || m.TLUpdateInterfaceList(tl, nullptr, 0) != GC_ERR_SUCCESS ||
        m.TLOpenInterface(tl, "NORQ-U3V-0", &itf) != GC_ERR_SUCCESS ||
        m.IFUpdateDeviceList(itf, nullptr, 0) != GC_ERR_SUCCESS ||
        m.IFOpenDevice(itf, "NORQ-NORQ-SIM-21000001", DEVICE_ACCESS_CONTROL, &dev) != GC_ERR_SUCCESS ||
        m.DevGetPort(dev, &remote) != GC_ERR_SUCCESS || m.DevOpenDataStream(dev, "Stream0", &ds) != GC_ERR_SUCCESS) {
      return;
    }
    const char* id = "NORQ-NORQ-SIM-21000001";
    m.SetInteger(id, "ChunkModeActive", chunks ? 1 : 0);
    for (int selector = 0; selector < 12; ++selector) {
      m.SetInteger(id, "ChunkSelector", selector);
      m.SetInteger(id, "ChunkEnable", chunks && (selector != 1 || crc) ? 1 : 0);
    }
    map = std::make_unique<GenApi::NodeMap>("Device");
    map->LoadXMLFromString(norqtest::ReadDescription(m, remote).xml.c_str());
    port = std::make_unique<RemotePort>(m, remote);
    map->Connect(port.get(), "Device");
    stream = std::make_shared<ProducerStream>(m, ds, *map);
    stream->crcCheck = crc;
    size_t payload = 0, size = sizeof payload;
    m.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, nullptr, &payload, &size);
    if (!stream->Announce(4, payload)) return;
    m.SetInteger(id, "TLParamsLocked", 1);
    m.ExecuteCommand(id, "AcquisitionStart");
    ok = true;
  }
  ~Acquisition() {
    if (stream) stream->Stop();
    stream.reset();
    map.reset();
    m.GCCloseLib();
  }
};

void BM_Population(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  const bool chunks = state.range(2) != 0, crc = state.range(3) != 0;
  Acquisition acquisition(width, height, chunks, crc);
  if (!acquisition.ok) {
    state.SkipWithError("the simulated producer could not be set up");
    return;
  }
  for (auto _ : state) {
    const BUFFER_HANDLE buffer = acquisition.stream->Wait();
    const auto start = std::chrono::steady_clock::now();
    {
      ImagePtr image = acquisition.stream->Build(buffer);
      benchmark::DoNotOptimize(image->GetImageStatus());
      image->Release();
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetLabel(std::string(chunks ? (crc ? "chunks+CRC" : "chunks") : "no chunks"));
}
BENCHMARK(BM_Population)
    ->ArgNames({"w", "h", "chunks", "crc"})
    ->Args({1024, 1024, 0, 0})
    ->Args({1024, 1024, 1, 0})
    ->Args({1024, 1024, 1, 1})
    ->Args({4000, 3000, 0, 0})
    ->Args({4000, 3000, 1, 0})
    ->Args({4000, 3000, 1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// ---- CRC ----------------------------------------------------------------------------------------

constexpr size_t kCrcBytes = 4000 * 3000;

// The check of an acquired 12 MP image that carries a CRC chunk.
void BM_CheckCRC(benchmark::State& state) {
  Acquisition acquisition(4000, 3000, true, true);
  if (!acquisition.ok) {
    state.SkipWithError("the simulated producer could not be set up");
    return;
  }
  ImagePtr image = acquisition.stream->Build(acquisition.stream->Wait());
  if (!image->HasCRC() || image->GetImageSize() != kCrcBytes) {
    state.SkipWithError("no CRC chunk");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(image->CheckCRC());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCrcBytes));
  image->Release();
}
BENCHMARK(BM_CheckCRC)->Unit(benchmark::kMillisecond);

void BM_ZlibCrc32(benchmark::State& state) {
  std::vector<uint8_t> bytes(kCrcBytes);
  std::mt19937 random(7);
  for (uint8_t& b : bytes) b = uint8_t(random());
  for (auto _ : state) {
    uLong crc = crc32(0L, bytes.data(), uInt(bytes.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCrcBytes));
}
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

// ---- saving -------------------------------------------------------------------------------------

constexpr int kSaveW = 2448, kSaveH = 2048;  // 5 MP

// A picture with gradients and a little noise, so that the encoders do real work.
ImagePtr SavePicture() {
  static ImagePtr picture = [] {
    ImagePtr image = Image::Create(kSaveW, kSaveH, 0, 0, PixelFormat_RGB8, nullptr);
    auto* p = static_cast<uint8_t*>(image->GetData());
    std::mt19937 random(11);
    for (int y = 0; y < kSaveH; ++y) {
      for (int x = 0; x < kSaveW; ++x, p += 3) {
        const int noise = int(random() % 9) - 4;
        p[0] = uint8_t(std::clamp(x * 255 / kSaveW + noise, 0, 255));
        p[1] = uint8_t(std::clamp(y * 255 / kSaveH + noise, 0, 255));
        p[2] = uint8_t(std::clamp((x + y) * 255 / (kSaveW + kSaveH) + noise, 0, 255));
      }
    }
    return image;
  }();
  return picture;
}

// The saves go to a folder of this process's own, removed again when the process ends.
std::string SavePath(const char* extension) {
  struct Folder {
    fs::path path = fs::temp_directory_path() / ("kelv_image_bench_" + std::to_string(getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return (folder.path / (std::string("picture") + extension)).string();
}

enum SaveFormat { kPng, kJpeg, kBmp, kTiff };
const char* const kExtensions[] = {".png", ".jpg", ".bmp", ".tif"};

void BM_SaveLibrary(benchmark::State& state) {
  const auto format = SaveFormat(state.range(0));
  const ImagePtr picture = SavePicture();
  const std::string path = SavePath(kExtensions[format]);
  for (auto _ : state) {
    switch (format) {
      case kPng: {
        PNGOption o;
        o.level = 6;
        picture->Save(path.c_str(), o);
        break;
      }
      case kJpeg: {
        JPEGOption o;
        o.quality = 95;
        picture->Save(path.c_str(), o);
        break;
      }
      case kBmp:
        picture->Save(path.c_str(), BMP);
        break;
      case kTiff: {
        TIFFOption o;
        o.compression = TIFFOption::LZW;
        picture->Save(path.c_str(), o);
        break;
      }
    }
  }
  state.SetLabel(kExtensions[format] + 1);
  state.counters["MB"] = double(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_SaveLibrary)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

#ifdef KELV_HAVE_OPENCV
void BM_SaveOpenCV(benchmark::State& state) {
  const auto format = SaveFormat(state.range(0));
  const ImagePtr picture = SavePicture();
  // OpenCV takes blue-green-red rows: swap once, outside the timing, as the library swaps inside.
  cv::Mat rgb(kSaveH, kSaveW, CV_8UC3, picture->GetData());
  cv::Mat bgr(kSaveH, kSaveW, CV_8UC3);
  for (int y = 0; y < kSaveH; ++y) {
    for (int x = 0; x < kSaveW; ++x) {
      const cv::Vec3b v = rgb.at<cv::Vec3b>(y, x);
      bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(v[2], v[1], v[0]);
    }
  }
  const std::string path = SavePath((std::string(".cv") + kExtensions[format]).c_str());
  std::vector<int> params;
  if (format == kPng) params = {cv::IMWRITE_PNG_COMPRESSION, 6};
  if (format == kJpeg) params = {cv::IMWRITE_JPEG_QUALITY, 95};
  if (format == kTiff) params = {cv::IMWRITE_TIFF_COMPRESSION, 5 /* LZW */};
  for (auto _ : state) {
    if (!cv::imwrite(path, bgr, params)) state.SkipWithError("imwrite failed");
  }
  state.SetLabel(kExtensions[format] + 1);
  state.counters["MB"] = double(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_SaveOpenCV)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The library's save and imwrite at the same settings, taken in turn for a number of rounds in one run:
// the medians in ms and ours / OpenCV (<= 1: we are as fast), the spread of the rounds' ratios and the load
// average, per format and per source layout (RGB8 as the application holds it, and BGR8, OpenCV's own
// order).
void BM_SaveSideBySide(benchmark::State& state) {
  const auto format = SaveFormat(state.range(0));
  const bool bgrSource = state.range(1) != 0;
  const ImagePtr rgbPicture = SavePicture();
  ImagePtr picture = rgbPicture;
  if (bgrSource) {
    picture = Image::Create(kSaveW, kSaveH, 0, 0, PixelFormat_BGR8, nullptr);
    const auto* s = static_cast<const uint8_t*>(rgbPicture->GetData());
    auto* d = static_cast<uint8_t*>(picture->GetData());
    for (size_t i = 0; i < size_t(kSaveW) * kSaveH * 3; i += 3) {
      d[i] = s[i + 2];
      d[i + 1] = s[i + 1];
      d[i + 2] = s[i];
    }
  }
  // OpenCV is given blue-green-red rows, converted once outside the timing.
  cv::Mat bgr(kSaveH, kSaveW, CV_8UC3);
  {
    const auto* s = static_cast<const uint8_t*>(rgbPicture->GetData());
    for (int y = 0; y < kSaveH; ++y) {
      for (int x = 0; x < kSaveW; ++x, s += 3) bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(s[2], s[1], s[0]);
    }
  }
  const std::string ours = SavePath(kExtensions[format]);
  const std::string theirs = SavePath((std::string(".cv") + kExtensions[format]).c_str());
  std::vector<int> params;
  if (format == kPng) params = {cv::IMWRITE_PNG_COMPRESSION, 6};
  if (format == kJpeg) params = {cv::IMWRITE_JPEG_QUALITY, 95};
  if (format == kTiff) params = {cv::IMWRITE_TIFF_COMPRESSION, 5 /* LZW */};
  auto save = [&] {
    switch (format) {
      case kPng: {
        PNGOption o;
        o.level = 6;
        picture->Save(ours.c_str(), o);
        break;
      }
      case kJpeg: {
        JPEGOption o;
        o.quality = 95;
        picture->Save(ours.c_str(), o);
        break;
      }
      case kBmp:
        picture->Save(ours.c_str(), BMP);
        break;
      case kTiff: {
        TIFFOption o;
        o.compression = TIFFOption::LZW;
        picture->Save(ours.c_str(), o);
        break;
      }
    }
  };
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  std::vector<double> library, opencv, ratios;
  for (auto _ : state) {
    for (int round = 0; round < 9; ++round) {
      auto t0 = Clock::now();
      save();
      library.push_back(ms(t0, Clock::now()));
      t0 = Clock::now();
      if (!cv::imwrite(theirs, bgr, params)) state.SkipWithError("imwrite failed");
      opencv.push_back(ms(t0, Clock::now()));
      ratios.push_back(library.back() / opencv.back());
    }
  }
  state.SetLabel(std::string(kExtensions[format] + 1) + (bgrSource ? " BGR8" : " RGB8"));
  state.counters["ours_ms"] = kvbench::Median(library);
  state.counters["opencv_ms"] = kvbench::Median(opencv);
  state.counters["ours_per_opencv"] = kvbench::Median(library) / kvbench::Median(opencv);
  // The spread of the rounds' own ratios around their median, in per cent, and the load the run saw.
  const double middle = kvbench::Median(ratios);
  state.counters["spread_low_pct"] = 100 * (*std::min_element(ratios.begin(), ratios.end()) / middle - 1);
  state.counters["spread_high_pct"] = 100 * (*std::max_element(ratios.begin(), ratios.end()) / middle - 1);
  state.counters["load"] = kvbench::ReadLoadAverage().one;
  state.counters["MB"] = double(fs::file_size(ours)) / 1e6;
  state.counters["cv_MB"] = double(fs::file_size(theirs)) / 1e6;
}
BENCHMARK(BM_SaveSideBySide)
    ->ArgsProduct({{kPng, kJpeg, kBmp, kTiff}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
