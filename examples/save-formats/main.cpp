// Converts one frame of a Bayer camera to BGR8 and Mono8 and saves it in every file format, with and
// without option records.
#include <ExampleSupport.h>

#include <sys/stat.h>

using namespace Kelvorane;

namespace {

// Saves one frame in many formats and checks each file on disk after its Save. FileSize returns -1
// when the file cannot be examined, and the report step turns that or an empty file into an
// exception, so the first failure ends the run. The camera is closed before the first file is
// written.
long FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "saved-images";
  return example::Run("save-formats", [&](SystemPtr& system) {
    // An existing folder only makes this call fail, which is harmless. Just the last path
    // component is created, so its parents must exist.
    mkdir(folder.c_str(), 0755);
    CameraList cameras = system->GetCameras();
    CameraPtr camera = example::FindCamera(cameras, "BayerRG8");
    camera->Init();
    *camera->PixelFormat = PixelFormat_BayerRG8;
    camera->BeginAcquisition();
    ImagePtr raw = camera->GetNextImage(2000);
    ImagePtr colour = raw->Convert(PixelFormat_BGR8, COLOR_PROCESSING_HIGH_QUALITY_LINEAR);
    ImagePtr grey = raw->Convert(PixelFormat_Mono8);
    // Both conversions are done by now, so the raw frame can go back.
    raw->Release();
    camera->EndAcquisition();
    camera->DeInit();

    auto report = [&](const std::string& name) {
      const std::string path = folder + "/" + name;
      const long size = FileSize(path);
      if (size <= 0) throw Exception(__LINE__, __FILE__, "main", ("not written: " + path).c_str(), KELVORANE_ERR_ERROR);
      std::printf("  %-28s %9ld bytes\n", name.c_str(), size);
    };
    // No option record is passed here, so the extension alone tells Save which format to write.
    for (const char* extension : {"png", "jpg", "bmp", "tif", "ppm", "jp2", "raw"}) {
      const std::string name = std::string("colour.") + extension;
      colour->Save((folder + "/" + name).c_str());
      report(name);
    }
    // PGM holds grey samples only, hence the Mono8 image.
    grey->Save((folder + "/grey.pgm").c_str());
    report("grey.pgm");

    PNGOption png;
    png.level = 9;
    colour->Save((folder + "/colour-level9.png").c_str(), png);
    report("colour-level9.png");
    JPEGOption jpeg;
    jpeg.quality = 95;
    jpeg.progressive = true;
    colour->Save((folder + "/colour-q95-progressive.jpg").c_str(), jpeg);
    report("colour-q95-progressive.jpg");
    TIFFOption tiff;
    tiff.compression = TIFFOption::DEFLATE;
    colour->Save((folder + "/colour-deflate.tif").c_str(), tiff);
    report("colour-deflate.tif");
    BMPOption bmp;
    bmp.indexed8Bit = true;
    colour->Save((folder + "/colour-indexed.bmp").c_str(), bmp);
    report("colour-indexed.bmp");
    PGMOption ascii;
    // Plain PGM writes samples as decimal text, so the value 255 takes three characters instead of
    // one byte.
    ascii.binary = false;
    grey->Save((folder + "/grey-ascii.pgm").c_str(), ascii);
    report("grey-ascii.pgm");
  });
}
