// The library's main job on whatever cameras the GenTL producer reports (the simulated ones when no
// other producer is installed): list interfaces and cameras, then for each camera set a pixel format,
// exposure and frame count through the generated feature members, acquire frames, save the last frame
// of each camera (the Bayer camera's converted to BGR8 with the default colour processing, and once
// more with each colour-processing choice), compute its statistics and print the figures.
//
//   kelvorane-demo [--frames N] [--out DIR]
#include <kelvorane/Kelvorane.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Kelvorane;
using namespace Kelvorane::GenApi;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  unsigned frames = 100;
  std::string out = "kelvorane-demo";
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      options.frames = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      options.out = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--frames N] [--out DIR]\n", argv[0]);
      std::exit(2);
    }
  }
  if (options.frames == 0) options.frames = 1;
  return options;
}

// CPU time of the calling thread: waiting for a frame costs none, so around GetNextImage and Release it
// measures the library's own work per frame on the application's thread.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string Text(INodeMap& map, const char* name) {
  CPointer<IString> node = map.GetNode(name);
  return IsReadable(node) ? std::string(node->GetValue().c_str()) : std::string("-");
}

// Every pixel format the camera offers, comma-separated.
std::string PixelFormats(Camera& camera) {
  std::string list;
  CPointer<IEnumeration> node = camera.GetNodeMap().GetNode("PixelFormat");
  node_vector entries;
  node->GetEntries(entries);
  for (INode* entry : entries) {
    if (!IsAvailable(entry)) continue;
    if (!list.empty()) list += ",";
    list += CPointer<IEnumEntry>(entry)->GetSymbolic().c_str();
  }
  return list;
}

long FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// Milliseconds per conversion of `image` to BGR8 with `algorithm`, over warm calls (after one
// untimed call).
double WarmConvertMs(const ImagePtr& image, ColorProcessingAlgorithm algorithm) {
  constexpr int kCalls = 3;
  image->Convert(PixelFormat_BGR8, algorithm);
  const auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) image->Convert(PixelFormat_BGR8, algorithm);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kCalls;
}

struct Figures {
  unsigned frames = 0, incomplete = 0, lost = 0;
  double seconds = 0, cpuPerFrameUs = 0, libraryPerFrameUs = 0, convertMpxPerSecond = 0;
};

Figures RunCamera(Camera& camera, const Options& options, const std::string& stem) {
  Figures figures;
  camera.Init();
  const bool colour = camera.PixelFormat->GetEntry(PixelFormat_BayerRG8) != nullptr &&
                      IsAvailable(camera.PixelFormat->GetEntry(PixelFormat_BayerRG8));
  *camera.PixelFormat = colour ? PixelFormat_BayerRG8 : PixelFormat_Mono8;
  if (IsWritable(camera.ExposureAuto)) *camera.ExposureAuto = ExposureAuto_Off;
  if (IsWritable(camera.ExposureTime)) camera.ExposureTime->SetValue(5000.0);
  *camera.AcquisitionMode = AcquisitionMode_MultiFrame;
  camera.AcquisitionFrameCount->SetValue(static_cast<int64_t>(options.frames));
  std::printf("  %s: %s %lldx%lld, exposure %.0f us, %u frames\n", stem.c_str(),
              camera.PixelFormat->GetCurrentEntry()->GetSymbolic().c_str(),
              static_cast<long long>(camera.Width->GetValue()), static_cast<long long>(camera.Height->GetValue()),
              camera.ExposureTime->GetValue(), options.frames);

  ImagePtr last;
  uint64_t previousFrame = 0;
  const bool interactive = isatty(STDOUT_FILENO) != 0;
  const double cpuBefore = CpuSeconds();
  const auto start = Clock::now();
  camera.BeginAcquisition();
  for (unsigned i = 0; i < options.frames; ++i) {
    double libraryBefore = ThreadCpuSeconds();
    ImagePtr image = camera.GetNextImage(5000);
    figures.libraryPerFrameUs += (ThreadCpuSeconds() - libraryBefore) * 1e6;
    if (image->IsIncomplete()) ++figures.incomplete;
    if (i > 0 && image->GetFrameID() > previousFrame + 1)
      figures.lost += static_cast<unsigned>(image->GetFrameID() - previousFrame - 1);
    previousFrame = image->GetFrameID();
    if (i + 1 == options.frames) last = Image::Create(image);  // a copy that outlives the buffer
    libraryBefore = ThreadCpuSeconds();
    image->Release();
    figures.libraryPerFrameUs += (ThreadCpuSeconds() - libraryBefore) * 1e6;
    ++figures.frames;
    // On a terminal the progress line is rewritten in place; in a log it appears at each quarter.
    const unsigned step = interactive ? 10 : std::max(1u, options.frames / 4);
    if ((i + 1) % step == 0 || i + 1 == options.frames) {
      std::printf(interactive ? "\r    acquired %u/%u" : "    acquired %u/%u\n", i + 1, options.frames);
      std::fflush(stdout);
    }
  }
  camera.EndAcquisition();
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.cpuPerFrameUs = (CpuSeconds() - cpuBefore) / figures.frames * 1e6;
  figures.libraryPerFrameUs /= figures.frames;
  if (interactive) std::printf("\n");

  ImagePtr result = last;
  if (colour) {
    // The default colour processing (COLOR_PROCESSING_BLOCK unless the application chose another);
    // the figure is of warm calls: the first call of a process also sets up the converter.
    result = last->Convert(PixelFormat_BGR8, COLOR_PROCESSING_DEFAULT);
    figures.convertMpxPerSecond = static_cast<double>(last->GetWidth() * last->GetHeight()) / 1e6 /
                                  (WarmConvertMs(last, COLOR_PROCESSING_DEFAULT) / 1e3);
    const std::pair<ColorProcessingAlgorithm, const char*> choices[] = {
        {COLOR_PROCESSING_NONE, "none"},
        {COLOR_PROCESSING_BLOCK, "block"},
        {COLOR_PROCESSING_NEAREST_NEIGHBOUR, "nearest"},
        {COLOR_PROCESSING_BILINEAR, "bilinear"},
        {COLOR_PROCESSING_EDGE_SENSING, "edge-sensing"},
        {COLOR_PROCESSING_HIGH_QUALITY_LINEAR, "hq-linear"},
        {COLOR_PROCESSING_CFA_INTERPOLATION, "cfa"},
        {COLOR_PROCESSING_DIRECTIONAL_FILTER, "directional"},
        {COLOR_PROCESSING_GRADIENTS, "gradients"},
        {COLOR_PROCESSING_WEIGHTED_DIRECTIONAL_FILTER, "weighted-directional"}};
    std::printf("    colour processing to BGR8, ms per frame over warm calls (one PNG each):\n");
    for (const auto& [algorithm, name] : choices) {
      const std::string path = options.out + "/" + stem + "-" + name + ".png";
      last->Convert(PixelFormat_BGR8, algorithm)->Save(path.c_str());
      const bool isDefault = algorithm == Image::GetDefaultColorProcessing();
      std::printf("      %-22s %7.1f\n", (std::string(name) + (isDefault ? " (default)" : "")).c_str(),
                  WarmConvertMs(last, algorithm));
      std::fflush(stdout);
    }
    const std::string jpeg = options.out + "/" + stem + ".jpg";
    result->Save(jpeg.c_str());
    std::printf("    saved %s (%ld bytes)\n", jpeg.c_str(), FileSize(jpeg));
  }
  const std::string png = options.out + "/" + stem + ".png";
  result->Save(png.c_str());
  std::printf("    saved %s (%ld bytes)\n", png.c_str(), FileSize(png));

  ImageStatistics statistics;
  if (colour)
    statistics.EnableRGBOnly();
  else
    statistics.EnableGreyOnly();
  result->CalculateStatistics(statistics);
  for (StatisticsChannel channel :
       colour ? std::vector<StatisticsChannel>{RED, GREEN, BLUE} : std::vector<StatisticsChannel>{GREY}) {
    unsigned int lo = 0, hi = 0;
    float mean = 0;
    statistics.GetPixelValueRange(channel, &lo, &hi);
    statistics.GetMean(channel, &mean);
    static const char* kNames[] = {"grey", "red", "green", "blue"};
    std::printf("    %-5s min %3u  max %3u  mean %6.1f\n", kNames[channel], lo, hi, mean);
  }
  camera.DeInit();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  int failures = 0;
  SystemPtr system = System::GetInstance();
  try {
    const LibraryVersion version = system->GetLibraryVersion();
    std::printf("libKelvorane %d.%d.%d.%d\n\n", version.major, version.minor, version.revision, version.build);
    mkdir(options.out.c_str(), 0755);

    InterfaceList interfaces = system->GetInterfaces();
    std::printf("%u interface(s)\n", interfaces.GetSize());
    for (unsigned i = 0; i < interfaces.GetSize(); ++i) {
      InterfacePtr interface = interfaces.GetByIndex(i);
      std::printf("  %-12s %s\n", Text(interface->GetTLNodeMap(), "InterfaceID").c_str(),
                  Text(interface->GetTLNodeMap(), "InterfaceDisplayName").c_str());
    }
    interfaces.Clear();

    CameraList cameras = system->GetCameras();
    std::printf("\n%u camera(s)\n", cameras.GetSize());
    std::printf("  %-8s %-12s %-10s %-10s %s\n", "vendor", "model", "serial", "transport", "pixel formats");
    for (unsigned i = 0; i < cameras.GetSize(); ++i) {
      CameraPtr camera = cameras.GetByIndex(i);
      INodeMap& device = camera->GetTLDeviceNodeMap();
      camera->Init();
      const std::string transport =
          IsReadable(camera->TransportDevice.DeviceType) ? camera->TransportDevice.DeviceType->ToString().c_str() : "-";
      std::printf("  %-8s %-12s %-10s %-10s %s\n", Text(device, "DeviceVendorName").c_str(),
                  Text(device, "DeviceModelName").c_str(), Text(device, "DeviceSerialNumber").c_str(),
                  transport.c_str(), PixelFormats(*camera).c_str());
      camera->DeInit();
    }

    std::printf("\nAcquiring %u frames per camera into %s/\n", options.frames, options.out.c_str());
    std::vector<std::pair<std::string, Figures>> results;
    for (unsigned i = 0; i < cameras.GetSize(); ++i) {
      CameraPtr camera = cameras.GetByIndex(i);
      const std::string stem = Text(camera->GetTLDeviceNodeMap(), "DeviceModelName") + "-" +
                               Text(camera->GetTLDeviceNodeMap(), "DeviceSerialNumber");
      try {
        results.emplace_back(stem, RunCamera(*camera, options, stem));
      } catch (const Exception& e) {
        std::fprintf(stderr, "  %s failed: %s\n", stem.c_str(), e.what());
        if (camera->IsStreaming()) camera->EndAcquisition();
        if (camera->IsInitialized()) camera->DeInit();
        ++failures;
      }
    }

    // Library time: the application thread's CPU time inside GetNextImage and Release (the library and the
    // producer calls it makes on that thread; a producer may spin briefly before it sleeps). CPU time counts the whole
    // process: the library's threads and, in-process, the simulated camera that draws every frame.
    std::printf("\n%-24s %7s %9s %13s %13s %5s %11s %14s\n", "camera", "frames", "frames/s", "lib us/frame",
                "CPU us/frame", "lost", "incomplete", "convert Mpx/s");
    for (const auto& [stem, f] : results) {
      char convert[32] = "-";
      if (f.convertMpxPerSecond > 0) std::snprintf(convert, sizeof convert, "%.1f", f.convertMpxPerSecond);
      std::printf("%-24s %7u %9.1f %13.1f %13.1f %5u %11u %14s\n", stem.c_str(), f.frames, f.frames / f.seconds,
                  f.libraryPerFrameUs, f.cpuPerFrameUs, f.lost, f.incomplete, convert);
    }
    cameras.Clear();
  } catch (const Exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    ++failures;
  }
  system->ReleaseInstance();
  return failures == 0 ? 0 : 1;
}
