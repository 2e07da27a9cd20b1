#pragma once
// ImageFiler: writes images to files. Seven raster formats go through FreeImage; RAW writes the
// pixel rows as they are and JPEG12_C a camera's 12-bit JPEG payload unchanged. The image class
// keeps one instance while images exist; it holds a reference on FreeImage.

#include <string>

#include <kelvorane/ImageDefs.h>
#include "foundation/Singleton.h"

namespace Kelvorane {

class Image;

class ImageFiler : public Singleton<ImageFiler> {
 public:
  ImageFiler();
  ~ImageFiler() override;

  static void Save(const char* path, ImageFileFormat format, const Image& image);
  static void Save(const char* path, const PGMOption& option, const Image& image);
  static void Save(const char* path, const PPMOption& option, const Image& image);
  static void Save(const char* path, const BMPOption& option, const Image& image);
  static void Save(const char* path, const JPEGOption& option, const Image& image);
  static void Save(const char* path, const JPG2Option& option, const Image& image);
  static void Save(const char* path, const TIFFOption& option, const Image& image);
  static void Save(const char* path, const PNGOption& option, const Image& image);

  // The format a path's extension names; -1009 for a path without a known extension.
  static ImageFileFormat DetermineFileFormat(const std::string& path);
  // Appends the extension of an explicit format unless the path ends with it.
  static void AppendFileFormatExtensionHelper(ImageFileFormat format, std::string& path);

 private:
  static void SaveUsingFreeImage(const char* path, ImageFileFormat format, const Image& image, int flags);
  static void SaveIndexedBMP(const char* path, const Image& image);
  static void SaveRAW(const std::string& path, const Image& image);
  static void SaveJPEG12_C(const std::string& path, const Image& image);
};

}  // namespace Kelvorane
