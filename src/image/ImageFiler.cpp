// ImageFiler: saving images to files.
#include "image/ImageFiler.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <kelvorane/Image.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "image/ImageData.h"
#include "image/PixelFormatTranslator.h"
#include "kelvprim/Primitives.h"

KELV_SOURCE_UNIT("ImageFiler");

namespace Kelvorane {

namespace {

// FreeImage is ready from load to unload; the filer instance holds one more reference.
struct FreeImageLoadReference {
  FreeImageLoadReference() { FreeImage_Initialise(FALSE); }
  ~FreeImageLoadReference() { FreeImage_DeInitialise(); }
} g_freeImageLoadReference;

struct FormatInfo {
  const char* extension;       // appended for an explicit format
  const char* otherExtension;  // also accepted at the end of a path (JPEG, TIFF)
  FREE_IMAGE_FORMAT freeImageFormat;
};

// Indexed by ImageFileFormat 0..7.
constexpr FormatInfo kFormats[] = {
    {".pgm", nullptr, FIF_PGM}, {".ppm", nullptr, FIF_PPM},  {".bmp", nullptr, FIF_BMP}, {".jpg", ".jpeg", FIF_JPEG},
    {".jp2", nullptr, FIF_JP2}, {".tiff", ".tif", FIF_TIFF}, {".png", nullptr, FIF_PNG}, {".raw", nullptr, FIF_UNKNOWN},
};

bool EndsWith(const std::string& text, const char* ending) {
  const size_t n = std::strlen(ending);
  return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}

// Where the file name of a path begins: after its last "/".
size_t FileNameStart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string UpperCase(std::string text) {
  const std::locale locale;
  for (char& c : text) c = std::toupper(c, locale);
  return text;
}

// The three checks that every save makes first.
void CheckPathAndImage(const char* path, const Image& image, const char* function) {
  if (path == nullptr) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, function, GetFileOpenFailedMessage("The given path was NULL."));
  }
  if (*path == '\0') {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, function, TranslateText("The given path was empty."));
  }
  if (image.GetPixelFormat() == PixelFormat_Uninitialized) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, function, GetImageNotInitializedMessage());
  }
  ImplOf(image).CheckNotReleased(function);
}

// How a source pixel format is brought into a form a file format takes: copied, converted to
// another pixel format, or refused.
struct Preparation {
  enum Action { Refuse, Copy, ConvertTo } action;
  PixelFormatEnums format;
};

Preparation Prepare(PixelFormatEnums source, ImageFileFormat file) {
  constexpr Preparation kCopy{Preparation::Copy, PixelFormat_Uninitialized};
  auto to = [](PixelFormatEnums f) { return Preparation{Preparation::ConvertTo, f}; };
  if (file < PGM || file > PNG) return {Preparation::Refuse, PixelFormat_Uninitialized};
  switch (source) {
    case PixelFormat_Mono8:
    case PixelFormat_Polarized8:
    case PixelFormat_Raw8:
      return file == PPM ? to(PixelFormat_RGB8) : kCopy;
    case PixelFormat_Mono16:
    case PixelFormat_Raw16:
      // A 16-bit grey BMP cannot be read back: BMP takes 8 bits, as JPEG does.
      if (file == JPEG || file == BMP) {
        return to(source == PixelFormat_Mono16 ? PixelFormat_Mono8 : PixelFormat_Raw8);
      }
      return kCopy;
    case PixelFormat_Polarized16:
      if (file == PPM || file == JPEG2000) return to(PixelFormat_Mono16);
      if (file == BMP || file == JPEG) return to(PixelFormat_Mono8);
      return kCopy;
    case PixelFormat_BGR8:
    case PixelFormat_RGB8:
    case PixelFormat_BayerRGPolarized8:
      return kCopy;
    case PixelFormat_BGRa8:
    case PixelFormat_RGBa8:
      return file == PGM ? to(PixelFormat_Mono8) : kCopy;
    case PixelFormat_RGB16:
    case PixelFormat_BGR16:
      if (file == PGM) return to(PixelFormat_Mono8);
      if (file == TIFF || file == PNG) return kCopy;
      return to(source == PixelFormat_RGB16 ? PixelFormat_RGB8 : PixelFormat_BGR8);
    case PixelFormat_Mono12Packed:
    case PixelFormat_Mono12p:
    case PixelFormat_Mono10Packed:
    case PixelFormat_Mono10p:
    case PixelFormat_Mono10:
    case PixelFormat_Mono12:
    case PixelFormat_Mono14:
    case PixelFormat_Polarized10p:
    case PixelFormat_Polarized12p:
    case PixelFormat_JPEGMono8:
      return to(PixelFormat_Mono8);
    case PixelFormat_R12_Jpeg:
    case PixelFormat_GR12_Jpeg:
    case PixelFormat_GB12_Jpeg:
    case PixelFormat_B12_Jpeg:
      return to(source);
    default:
      break;
  }
  const bool bayer = (source >= PixelFormat_BayerGR8 && source <= PixelFormat_BayerBG16) ||
                     (source >= PixelFormat_BayerGR12Packed && source <= PixelFormat_BayerBG12Packed) ||
                     (source >= PixelFormat_BayerGR12p && source <= PixelFormat_BayerBG12p) ||
                     (source >= PixelFormat_BayerGR10Packed && source <= PixelFormat_BayerBG10Packed) ||
                     (source >= PixelFormat_BayerGR10p && source <= PixelFormat_BayerBG10p) ||
                     (source >= PixelFormat_BayerBG10 && source <= PixelFormat_BayerRG12);
  const bool yuv = (source >= PixelFormat_YUV411Packed && source <= PixelFormat_YUV444Packed) ||
                   (source >= PixelFormat_YCbCr8 && source <= PixelFormat_YCbCr411_8) ||
                   (source >= PixelFormat_YUV8_UYV && source <= PixelFormat_YUV422_8);
  if (bayer || yuv || source == PixelFormat_JPEGColor8) return to(PixelFormat_BGR8);
  return {Preparation::Refuse, PixelFormat_Uninitialized};
}

// The image to build the bitmap from: the source itself where the file format takes its pixel
// format as it is (the bitmap is a copy already), else destination filled by a conversion; null
// when the file format does not take the source's pixel format.
const Image* PrepareSourceImage(const Image& source, Image& destination, PixelFormatEnums sourceFormat,
                                ImageFileFormat file) {
  if (static_cast<int>(sourceFormat) > 250) return nullptr;
  const Preparation preparation = Prepare(sourceFormat, file);
  switch (preparation.action) {
    case Preparation::Copy:
      return &source;
    case Preparation::ConvertTo:
      source.Convert(preparation.format, destination, COLOR_PROCESSING_DEFAULT);
      return &destination;
    default:
      return nullptr;
  }
}

struct BitmapDeleter {
  void operator()(FIBITMAP* bitmap) const {
    if (bitmap != nullptr) FreeImage_Unload(bitmap);
  }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

[[noreturn]] void RaiseBufferTooSmall(const char* function) {
  KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, function,
             TranslateText("The image buffer is smaller than the image it describes."));
}

// True when every row of w pixels of the given size lies inside the image's buffer.
bool RowsInsideBuffer(const Image& image, uint64_t pixelBytes) {
  const uint64_t w = image.GetWidth();
  const uint64_t h = image.GetHeight();
  uint64_t rowBytes = 0;
  uint64_t lastRow = 0;
  uint64_t end = 0;
  if (h == 0 || __builtin_mul_overflow(w, pixelBytes, &rowBytes) ||
      __builtin_mul_overflow(h - 1, static_cast<uint64_t>(image.GetStride()), &lastRow) ||
      __builtin_add_overflow(lastRow, rowBytes, &end)) {
    return false;
  }
  return image.GetData() != nullptr && end <= image.GetBufferSize();
}

// Copies every row of the image into the bitmap, upright in FreeImage's bottom-up order; rows that
// keep their byte order are copied whole.
void CopyRowsWhole(const Image& image, FIBITMAP* bitmap, size_t pixelBytes) {
  const size_t h = image.GetHeight();
  const auto* data = static_cast<const uint8_t*>(image.GetData());
  for (size_t r = 0; r < h; ++r) {
    std::memcpy(FreeImage_GetScanLine(bitmap, static_cast<int>(h - 1 - r)), data + r * image.GetStride(),
                image.GetWidth() * pixelBytes);
  }
}

template <typename Pixel>
void CopyRows(const Image& image, FIBITMAP* bitmap, Pixel pixel) {
  const size_t w = image.GetWidth();
  const size_t h = image.GetHeight();
  const auto* data = static_cast<const uint8_t*>(image.GetData());
  for (size_t r = 0; r < h; ++r) {
    const uint8_t* row = data + r * image.GetStride();
    uint8_t* line = FreeImage_GetScanLine(bitmap, static_cast<int>(h - 1 - r));
    for (size_t x = 0; x < w; ++x) pixel(row, line, x);
  }
}

// The bitmap of a prepared image; null when FreeImage cannot allocate one or the pixel format has
// no bitmap (the 12-bit JPEG formats).
Bitmap BuildBitmap(const Image& image, ImageFileFormat file, const char* function) {
  const int w = static_cast<int>(image.GetWidth());
  const int h = static_cast<int>(image.GetHeight());
  const PixelFormatEnums format = image.GetPixelFormat();
  auto checked = [&](uint64_t pixelBytes) {
    if (!RowsInsideBuffer(image, pixelBytes)) RaiseBufferTooSmall(function);
  };
  switch (format) {
    case PixelFormat_Mono8:
    case PixelFormat_Polarized8:
    case PixelFormat_BayerRGPolarized8:
    case PixelFormat_Raw8: {
      checked(1);
      Bitmap bitmap(FreeImage_Allocate(w, h, 8));
      if (!bitmap) return bitmap;
      RGBQUAD* palette = FreeImage_GetPalette(bitmap.get());
      for (int i = 0; i < 256; ++i) {
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
        palette[i].rgbReserved = 0;
      }
      CopyRowsWhole(image, bitmap.get(), 1);
      return bitmap;
    }
    case PixelFormat_Mono16:
    case PixelFormat_Polarized16:
    case PixelFormat_Raw16: {
      checked(2);
      Bitmap bitmap(FreeImage_AllocateT(FIT_UINT16, w, h, 16));
      if (!bitmap) return bitmap;
      CopyRowsWhole(image, bitmap.get(), 2);
      return bitmap;
    }
    case PixelFormat_BGR8:
    case PixelFormat_RGB8: {
      checked(3);
      Bitmap bitmap(FreeImage_Allocate(w, h, 24));
      if (!bitmap) return bitmap;
      if (format == PixelFormat_BGR8) {
        CopyRowsWhole(image, bitmap.get(), 3);
      } else {
        const size_t h = image.GetHeight();
        const auto* data = static_cast<const uint8_t*>(image.GetData());
        const Primitives::Size row{w, 1};
        const auto step = static_cast<ptrdiff_t>(3 * image.GetWidth());
        static constexpr int kBgr[3] = {2, 1, 0};
        for (size_t r = 0; r < h; ++r) {
          Primitives::SwapChannels8uC3(data + r * image.GetStride(), step,
                                       FreeImage_GetScanLine(bitmap.get(), static_cast<int>(h - 1 - r)), step, row,
                                       kBgr);
        }
      }
      return bitmap;
    }
    case PixelFormat_BGRa8:
    case PixelFormat_RGBa8: {
      checked(4);
      const int bits = (file == PPM || file == JPEG) ? 24 : 32;
      Bitmap bitmap(FreeImage_Allocate(w, h, bits));
      if (!bitmap) return bitmap;
      const bool swap = format == PixelFormat_RGBa8;
      const size_t step = bits / 8;
      CopyRows(image, bitmap.get(), [swap, step](const uint8_t* row, uint8_t* line, size_t x) {
        const uint8_t* s = row + 4 * x;
        uint8_t* d = line + step * x;
        d[0] = swap ? s[2] : s[0];
        d[1] = s[1];
        d[2] = swap ? s[0] : s[2];
        if (step == 4) d[3] = s[3];
      });
      return bitmap;
    }
    case PixelFormat_RGB16:
    case PixelFormat_BGR16: {
      checked(6);
      Bitmap bitmap(FreeImage_AllocateT(FIT_RGB16, w, h, 48));
      if (!bitmap) return bitmap;
      const bool swap = format == PixelFormat_BGR16;
      CopyRows(image, bitmap.get(), [swap](const uint8_t* row, uint8_t* line, size_t x) {
        uint16_t s[3];
        std::memcpy(s, row + 6 * x, 6);
        if (swap) std::swap(s[0], s[2]);
        FIRGB16 pixel{s[0], s[1], s[2]};
        std::memcpy(line + 6 * x, &pixel, 6);
      });
      return bitmap;
    }
    case PixelFormat_R12_Jpeg:
    case PixelFormat_GR12_Jpeg:
    case PixelFormat_GB12_Jpeg:
    case PixelFormat_B12_Jpeg:
      return Bitmap();
    default:
      KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, function,
                 GetSaveFormatNotSupportedMessage(PixelFormatEnumToSymbolicName(format), file));
  }
}

// The system's text for an error number (thread-safe, unlike strerror).
std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Whether a save may put a new file in the place of path, a symbolic link followed as an open follows
// it: when nothing is there, or when a regular file is that this process may write by the rule an
// open for writing applies (its effective user and groups, so root may; a read-only file system may
// not). A FIFO, a device node, a directory or a socket is never replaced, nor a path that cannot be
// looked up. A dangling link counts as nothing there: the new file takes the link's own place.
// When the answer is no, cause says why.
bool MayReplace(const std::string& path, std::string* cause) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return true;
    *cause = ErrnoText(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    *cause = "it is not a regular file";
    return false;
  }
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    *cause = ErrnoText(errno);
    return false;
  }
  return true;
}

// The name of the file written beside name in folder: "." + name + suffix, the name cut short (never
// inside a UTF-8 character) where the whole would be longer than the folder's file system allows a
// name to be. A target may have the longest name there is, so the suffix must not lengthen it.
std::string TemporaryName(const std::string& folder, const std::string& name, const std::string& suffix) {
  long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  const size_t fixed = 1 + suffix.size();
  size_t keep = name.size();
  if (fixed + keep > static_cast<size_t>(limit)) {
    keep = static_cast<size_t>(limit) > fixed ? static_cast<size_t>(limit) - fixed : 0;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  return "." + name.substr(0, keep) + suffix;
}

// A file written beside the file it replaces and renamed over it only once it is complete: a save
// that fails, at any step, leaves the target as it was and removes what it wrote. A target that is
// a symbolic link is replaced where the link points, and an existing target's permissions carry over.
// A target the save may not replace (MayReplace) is refused, before anything is written and again
// right before the rename, with the text of a failed open for writing (-1001). Creating the file
// beside the target and the rename need write permission on the target's folder. Every step that
// fails logs an error record that names its cause (the system's error text) before the save's own
// failure is raised.
class ReplacingFile {
 public:
  ReplacingFile(const std::string& target, const char* function)
      : m_target(target), m_path(target), m_function(function) {
    char resolved[PATH_MAX];
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0) {
      m_mode = status.st_mode & 07777;
      m_keepMode = true;
      if (::realpath(target.c_str(), resolved) != nullptr) m_target = resolved;
    }
    std::string cause;
    if (!MayReplace(m_target, &cause)) Refuse(cause);
    static std::atomic<unsigned> s_counter{0};
    const size_t slash = m_target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    for (int attempt = 0; attempt < 100 && m_file == nullptr; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, ".%d.%u.part", static_cast<int>(::getpid()), s_counter.fetch_add(1));
      std::string temporary = folder + TemporaryName(folder, name, suffix);
      const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        Report("cannot create " + temporary + " to write it", errno);
        return;
      }
      if (m_keepMode) (void)::fchmod(fd, m_mode);
      m_file = ::fdopen(fd, "wb+");
      if (m_file == nullptr) {
        Report("cannot open a stream on " + temporary, errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return;
      }
      // Encoders hand over a few kilobytes at a time (a TIFF strip, a PNG data chunk): a larger buffer keeps
      // that from becoming a system call each.
      // (The buffer is given: without one the C library keeps its own small one.)
      m_buffer.reset(new (std::nothrow) char[kBufferBytes]);
      if (m_buffer) std::setvbuf(m_file, m_buffer.get(), _IOFBF, kBufferBytes);
      m_temporary = std::move(temporary);
    }
    if (m_file == nullptr) Report("every name tried beside it to write it is taken", EEXIST);
  }
  // A file given up unfinished: when a write into it failed (an encoder stops at that), the record says why.
  ~ReplacingFile() {
    const int error = errno;
    if (m_file != nullptr && std::ferror(m_file) != 0) {
      try {
        Report("writing " + m_temporary + " failed", error);
      } catch (...) {
      }
    }
    Discard();
  }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool IsOpen() const { return m_file != nullptr; }
  FILE* Stream() const { return m_file; }
  // Closes the file and removes it; the target stays as it was.
  void Discard() {
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
  }
  // Closes the file and puts it in the target's place; false when either step fails (the file is
  // then removed). closeFailed tells which.
  bool Commit(bool* closeFailed) {
    *closeFailed = false;
    if (m_file == nullptr) return false;
    const int writeError = errno;  // what the stream's failed write left, if one failed
    const bool written = std::ferror(m_file) == 0;
    FILE* file = m_file;
    m_file = nullptr;
    if (std::fclose(file) != 0) {
      Report("closing " + m_temporary + " failed", errno);
      *closeFailed = true;
      Discard();
      return false;
    }
    if (!written) {
      Report("writing " + m_temporary + " failed", writeError);
      Discard();
      return false;
    }
    std::string cause;
    if (!MayReplace(m_target, &cause)) {  // the target changed while the file was written
      Discard();
      Refuse(cause);
    }
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
      Report("renaming " + m_temporary + " over it failed", errno);
      Discard();
      return false;
    }
    m_temporary.clear();
    return true;
  }
  // Logs why the save of the target failed: what failed, and the system's text for error.
  void Report(const std::string& what, int error) const {
    KELV_REPORT_ERROR(
        KELVORANE_ERR_ERROR, m_function,
        "Saving " + m_path + " failed: " + what + ": " + (error != 0 ? ErrnoText(error) : "unknown error"));
  }

 private:
  [[noreturn]] void Refuse(const std::string& cause) const {
    KELV_REPORT_ERROR(KELVORANE_ERR_ERROR, m_function, "Saving " + m_path + " failed: it cannot be replaced: " + cause);
    KELV_THROW(KELVORANE_ERR_ERROR, m_function, GetFileOpenFailedMessage(m_path));
  }

  static constexpr size_t kBufferBytes = size_t{1} << 18;
  std::string m_target;
  std::string m_path;  // as the caller named it, for the refusal
  const char* m_function;
  std::string m_temporary;
  std::unique_ptr<char[]> m_buffer;  // the stream's buffer, freed only after the stream is closed
  FILE* m_file = nullptr;
  mode_t m_mode = 0;
  bool m_keepMode = false;
};

// Writes bytes through a replacing file; a short write removes the file and fails.
class OutputFile {
 public:
  OutputFile(const std::string& path, const char* function)
      : m_file(path, function), m_path(path), m_function(function) {
    if (!m_file.IsOpen()) {
      KELV_THROW(KELVORANE_ERR_ERROR, m_function, GetFileOpenFailedMessage(path));
    }
  }
  void Write(const uint8_t* data, uint64_t size) {
    if (size == 0) return;
    if (std::fwrite(data, 1, size, m_file.Stream()) != size) {
      m_file.Report("writing failed", errno);
      FailWrite();
    }
  }
  [[noreturn]] void FailWrite() {
    m_file.Discard();
    KELV_THROW(KELVORANE_ERR_ERROR, m_function, GetFileWriteFailedMessage(m_path));
  }
  void Close() {
    bool closeFailed = false;
    if (m_file.Commit(&closeFailed)) return;
    if (closeFailed) KELV_THROW(KELVORANE_ERR_ERROR, m_function, TranslateText("Failure on file close."));
    KELV_THROW(KELVORANE_ERR_ERROR, m_function, GetFileWriteFailedMessage(m_path));
  }

 private:
  ReplacingFile m_file;
  std::string m_path;
  const char* m_function;
};

// FreeImage writes through these into a replacing file.
unsigned DLL_CALLCONV ReadThrough(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<FILE*>(handle)));
}
unsigned DLL_CALLCONV WriteThrough(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  return static_cast<unsigned>(std::fwrite(buffer, size, count, static_cast<FILE*>(handle)));
}
int DLL_CALLCONV SeekThrough(fi_handle handle, long offset, int origin) {
  return std::fseek(static_cast<FILE*>(handle), offset, origin);
}
long DLL_CALLCONV TellThrough(fi_handle handle) { return std::ftell(static_cast<FILE*>(handle)); }

// FreeImage_Save into a file that replaces path only when the whole save succeeded.
bool SaveReplacing(FREE_IMAGE_FORMAT format, FIBITMAP* bitmap, const std::string& path, int flags,
                   const char* function) {
  ReplacingFile file(path, function);
  if (!file.IsOpen()) return false;
  FreeImageIO io{ReadThrough, WriteThrough, SeekThrough, TellThrough};
  if (FreeImage_SaveToHandle(format, bitmap, &io, static_cast<fi_handle>(file.Stream()), flags) != TRUE) return false;
  bool closeFailed = false;
  return file.Commit(&closeFailed);
}

// Writes at most size bytes from offset of the image's buffer; false when the buffer ends first
// (what it holds is written).
bool WriteClamped(OutputFile& file, const Image& image, uint64_t offset, uint64_t size) {
  const uint64_t buffer = image.GetData() != nullptr ? image.GetBufferSize() : 0;
  const uint64_t available = offset < buffer ? buffer - offset : 0;
  const uint64_t n = std::min(size, available);
  if (n != 0) file.Write(static_cast<const uint8_t*>(image.GetData()) + offset, n);
  return n == size;
}

// ---- JPEG straight from the image's rows ----------------------------------------------------------

// libjpeg reports a failure by a jump back into the writer; its messages are not printed.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};
void JpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }
void JpegNoOutput(j_common_ptr) {}

// The layouts whose rows the JPEG, BMP and PNG writers take as they are: 8-bit grey, or 8-bit three- or
// four-channel colour in either order. No channels: the bitmap path serves.
struct RowLayout {
  int channels;
  bool blueFirst;
};

RowLayout RowLayoutOf(PixelFormatEnums format) {
  switch (format) {
    case PixelFormat_Mono8:
    case PixelFormat_Polarized8:
    case PixelFormat_BayerRGPolarized8:
    case PixelFormat_Raw8:
      return {1, false};
    case PixelFormat_BGR8:
      return {3, true};
    case PixelFormat_RGB8:
      return {3, false};
    case PixelFormat_BGRa8:
      return {4, true};
    case PixelFormat_RGBa8:
      return {4, false};
    default:
      return {0, false};
  }
}

// The libjpeg input layout of a prepared image whose rows libjpeg can take as they are: components
// per pixel (0: none).
int JpegLayoutOf(PixelFormatEnums format, J_COLOR_SPACE* space) {
  const RowLayout layout = RowLayoutOf(format);
  switch (layout.channels) {
    case 1:
      *space = JCS_GRAYSCALE;
      break;
    case 3:
      *space = layout.blueFirst ? JCS_EXT_BGR : JCS_RGB;
      break;
    case 4:
      *space = layout.blueFirst ? JCS_EXT_BGRX : JCS_EXT_RGBX;
      break;
    default:
      break;
  }
  return layout.channels;
}

// Compresses the rows into file with the settings the file library uses for a plain quality and
// the progressive flag (its own default quality 75 for 0, JFIF at 72 dots per inch), so the file
// is byte for byte the one the bitmap path writes, without building a copy of the image. Only plain
// data lives between the jump point and the jumps. False when libjpeg fails.
bool WriteJpegRows(FILE* file, const uint8_t* data, uint64_t stride, uint32_t width, uint32_t height, int components,
                   J_COLOR_SPACE space, int quality, bool progressive) {
  jpeg_compress_struct info;
  JpegFailure failure;
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = JpegErrorExit;
  failure.manager.output_message = JpegNoOutput;
  if (setjmp(failure.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  if (progressive) jpeg_simple_progression(&info);
  constexpr double kDotsPerMeter = 2835.0;  // the file library's default resolution
  info.X_density = static_cast<uint16_t>(0.5 + 0.0254 * kDotsPerMeter);
  info.Y_density = info.X_density;
  info.density_unit = 1;
  jpeg_set_quality(&info, quality == 0 ? 75 : quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  constexpr uint32_t kBatch = 16;
  JSAMPROW rows[kBatch];
  while (info.next_scanline < height) {
    const uint32_t first = info.next_scanline;
    const uint32_t count = std::min(kBatch, height - first);
    for (uint32_t i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(data + (first + i) * stride);
    jpeg_write_scanlines(&info, rows, count);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fflush(file) == 0 && std::ferror(file) == 0;
}

// A JPEG save the rows can serve directly: a plain quality (0-100) with or without the progressive
// flag, an 8-bit layout libjpeg takes, rows inside the buffer. False when the bitmap path must serve.
bool SaveJpegFromRows(const std::string& path, const Image& image, int flags, const char* function,
                      const char* callerPath) {
  const int quality = flags & ~JPEG_PROGRESSIVE;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  const int components = JpegLayoutOf(image.GetPixelFormat(), &space);
  if (quality < 0 || quality > 100 || components == 0 || image.GetWidth() > JPEG_MAX_DIMENSION ||
      image.GetHeight() > JPEG_MAX_DIMENSION) {
    return false;
  }
  if (!RowsInsideBuffer(image, static_cast<uint64_t>(components))) RaiseBufferTooSmall(function);
  ReplacingFile file(path, function);
  bool closeFailed = false;
  const bool saved = file.IsOpen() &&
                     WriteJpegRows(file.Stream(), static_cast<const uint8_t*>(image.GetData()), image.GetStride(),
                                   static_cast<uint32_t>(image.GetWidth()), static_cast<uint32_t>(image.GetHeight()),
                                   components, space, quality, (flags & JPEG_PROGRESSIVE) != 0) &&
                     file.Commit(&closeFailed);
  if (!saved) {
    KELV_THROW(KELVORANE_ERR_ERROR, function,
               GetFreeImageSaveFailedMessage(PixelFormatEnumToSymbolicName(image.GetPixelFormat()), JPEG, callerPath));
  }
  return true;
}

// ---- BMP straight from the image's rows ---------------------------------------------------------

void PutLittleEndian(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Bits per pixel of the BMP a prepared image is written as: 8 (grey palette), 24 or 32; 0 for a
// layout the bitmap path serves.
int BmpBitsOf(PixelFormatEnums format) { return 8 * RowLayoutOf(format).channels; }

// Writes the BMP the file library writes for the bitmap of these rows (uncompressed, bottom-up rows
// padded to four bytes, 72 dots per inch, a grey palette for 8 bits) through a buffer of a few rows,
// so that no copy of the whole image is built. False when the file cannot be written.
bool WriteBmpRows(FILE* file, const Image& image, int bits, uint64_t fileSize, uint32_t line) {
  const uint32_t w = static_cast<uint32_t>(image.GetWidth());
  const uint32_t h = static_cast<uint32_t>(image.GetHeight());
  const uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
  uint8_t header[54] = {'B', 'M'};
  PutLittleEndian(header + 2, static_cast<uint32_t>(fileSize), 4);
  PutLittleEndian(header + 10, 54 + paletteBytes, 4);
  PutLittleEndian(header + 14, 40, 4);
  PutLittleEndian(header + 18, w, 4);
  PutLittleEndian(header + 22, h, 4);
  PutLittleEndian(header + 26, 1, 2);
  PutLittleEndian(header + 28, static_cast<uint32_t>(bits), 2);
  PutLittleEndian(header + 38, 2835, 4);  // dots per meter
  PutLittleEndian(header + 42, 2835, 4);
  PutLittleEndian(header + 46, paletteBytes / 4, 4);
  PutLittleEndian(header + 50, paletteBytes / 4, 4);
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header) return false;
  if (bits == 8) {
    uint8_t palette[256 * 4];
    for (int i = 0; i < 256; ++i) {
      palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
      palette[4 * i + 3] = 0;
    }
    if (std::fwrite(palette, 1, sizeof palette, file) != sizeof palette) return false;
  }
  const RowLayout layout = RowLayoutOf(image.GetPixelFormat());
  const bool swap = layout.channels > 1 && !layout.blueFirst;
  const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(bits / 8);
  // Rows go out in batches of about 256 KiB: small enough to stay in the cache between the copy and
  // the write.
  const size_t batch = std::max<size_t>(1, (size_t{256} << 10) / line);
  std::vector<uint8_t> buffer(batch * line, 0);
  const auto* data = static_cast<const uint8_t*>(image.GetData());
  const uint64_t stride = image.GetStride();
  const Primitives::Size one{static_cast<int32_t>(w), 1};
  const auto step = static_cast<ptrdiff_t>(rowBytes);
  static constexpr int kBgr[3] = {2, 1, 0};
  static constexpr int kBgra[4] = {2, 1, 0, 3};
  for (uint32_t done = 0; done < h;) {
    const size_t count = std::min<size_t>(batch, h - done);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* row = data + (h - 1 - done - i) * stride;
      uint8_t* out = buffer.data() + i * line;
      if (!swap) {
        std::memcpy(out, row, rowBytes);
      } else if (bits == 24) {
        Primitives::SwapChannels8uC3(row, step, out, step, one, kBgr);
      } else {
        std::memcpy(out, row, rowBytes);
        Primitives::SwapChannels8uC4InPlace(out, step, one, kBgra);
      }
    }
    if (std::fwrite(buffer.data(), 1, count * line, file) != count * line) return false;
    done += static_cast<uint32_t>(count);
  }
  return std::fflush(file) == 0 && std::ferror(file) == 0;
}

// An uncompressed BMP of an 8-, 24- or 32-bit layout whose sizes fit the file's fields. False when
// the bitmap path must serve.
bool SaveBmpFromRows(const std::string& path, const Image& image, const char* function, const char* callerPath) {
  const int bits = BmpBitsOf(image.GetPixelFormat());
  if (bits == 0 || image.GetWidth() > INT_MAX || image.GetHeight() > INT_MAX) return false;
  if (!RowsInsideBuffer(image, static_cast<uint64_t>(bits / 8))) RaiseBufferTooSmall(function);
  const uint64_t line = (image.GetWidth() * static_cast<uint64_t>(bits) + 31) / 32 * 4;
  const uint64_t fileSize = 54 + (bits == 8 ? 1024 : 0) + line * image.GetHeight();
  if (line > UINT32_MAX / 2 || fileSize > UINT32_MAX) return false;
  ReplacingFile file(path, function);
  bool closeFailed = false;
  const bool saved = file.IsOpen() && WriteBmpRows(file.Stream(), image, bits, fileSize, static_cast<uint32_t>(line)) &&
                     file.Commit(&closeFailed);
  if (!saved) {
    KELV_THROW(KELVORANE_ERR_ERROR, function,
               GetFreeImageSaveFailedMessage(PixelFormatEnumToSymbolicName(image.GetPixelFormat()), BMP, callerPath));
  }
  return true;
}

// ---- PNG straight from the image's rows ---------------------------------------------------------

void PngErrorExit(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngNoWarning(png_structp, png_const_charp) {}

// How libpng takes the rows of a layout the file library writes as PNG: colour type, bits per channel, and
// whether the rows hold blue first (8-bit colour) or blue first in 16-bit colour.
struct PngLayout {
  int colourType;  // -1: no row layout (the bitmap path serves)
  int bitDepth;
  bool blueFirst;
  int pixelBytes;
};

PngLayout PngLayoutOf(PixelFormatEnums format) {
  switch (format) {
    case PixelFormat_Mono16:
    case PixelFormat_Polarized16:
    case PixelFormat_Raw16:
      return {PNG_COLOR_TYPE_GRAY, 16, false, 2};
    case PixelFormat_RGB16:
      return {PNG_COLOR_TYPE_RGB, 16, false, 6};
    case PixelFormat_BGR16:
      return {PNG_COLOR_TYPE_RGB, 16, true, 6};
    default:
      break;
  }
  const RowLayout rows = RowLayoutOf(format);
  switch (rows.channels) {
    case 1:
      return {PNG_COLOR_TYPE_GRAY, 8, false, 1};
    case 3:
      return {PNG_COLOR_TYPE_RGB, 8, rows.blueFirst, 3};
    case 4:
      return {PNG_COLOR_TYPE_RGB_ALPHA, 8, rows.blueFirst, 4};
    default:
      return {-1, 0, false, 0};
  }
}

// Compresses the rows into file with the settings the file library uses for its bitmap of them, so the file
// is byte for byte the one the bitmap path writes: the level (1-9, stored for PNG_Z_NO_COMPRESSION, zlib's
// default otherwise), interlacing, 72 dots per inch, and its filters and zlib strategy (grey bitmaps carry
// a palette, for which libpng keeps its own filters and zlib's default strategy; pixels of 16 bits and more
// take the filtered strategy with the none, sub and Paeth filters). 16-bit samples are stored as the host
// holds them and swapped by libpng, as are blue-first channels. The image is only read.
// Only plain data lives between the jump point and the jumps. False when libpng fails.
bool WritePngRows(FILE* file, const uint8_t* data, uint64_t stride, uint32_t width, uint32_t height,
                  const PngLayout& layout, int flags) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorExit, PngNoWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  const int level = flags & 0x0F;
  if (level >= 1 && level <= 9) {
    png_set_compression_level(png, level);
  } else if ((flags & PNG_Z_NO_COMPRESSION) == PNG_Z_NO_COMPRESSION) {
    png_set_compression_level(png, Z_NO_COMPRESSION);
  }
  if (layout.pixelBytes >= 2) {
    png_set_compression_strategy(png, Z_FILTERED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_PAETH);
  } else {
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  }
  const bool interlaced = (flags & PNG_INTERLACED) == PNG_INTERLACED;
  png_set_IHDR(png, info, width, height, layout.bitDepth, layout.colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);  // the file library's default resolution
  png_write_info(png, info);
  if (layout.blueFirst) png_set_bgr(png);
  if (layout.bitDepth == 16) png_set_swap(png);  // PNG holds 16-bit samples most significant byte first
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t r = 0; r < height; ++r) png_write_row(png, const_cast<png_bytep>(data + r * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fflush(file) == 0 && std::ferror(file) == 0;
}

// A PNG save the rows can serve directly: a plain level with or without interlacing, a layout the file
// library writes as it is (8-bit grey, 8-bit colour with or without alpha, 16-bit grey or colour), rows inside
// the buffer. False when the bitmap path must serve.
bool SavePngFromRows(const std::string& path, const Image& image, int flags, const char* function,
                     const char* callerPath) {
  const int known = 0x0F | PNG_Z_NO_COMPRESSION | PNG_INTERLACED;
  const PngLayout layout = PngLayoutOf(image.GetPixelFormat());
  if (layout.colourType < 0 || (flags & ~known) != 0 || image.GetWidth() > PNG_USER_WIDTH_MAX ||
      image.GetHeight() > PNG_USER_HEIGHT_MAX || image.GetWidth() == 0) {
    return false;
  }
  if (!RowsInsideBuffer(image, static_cast<uint64_t>(layout.pixelBytes))) RaiseBufferTooSmall(function);
  ReplacingFile file(path, function);
  bool closeFailed = false;
  const bool saved =
      file.IsOpen() &&
      WritePngRows(file.Stream(), static_cast<const uint8_t*>(image.GetData()), image.GetStride(),
                   static_cast<uint32_t>(image.GetWidth()), static_cast<uint32_t>(image.GetHeight()), layout, flags) &&
      file.Commit(&closeFailed);
  if (!saved) {
    KELV_THROW(KELVORANE_ERR_ERROR, function,
               GetFreeImageSaveFailedMessage(PixelFormatEnumToSymbolicName(image.GetPixelFormat()), PNG, callerPath));
  }
  return true;
}

// ---- TIFF straight from the image's rows --------------------------------------------------------

// How libtiff takes the rows of a layout the file library writes as TIFF: samples per pixel (0: the bitmap
// path serves), bits per sample, and whether red and blue trade places (TIFF holds red first).
struct TiffLayout {
  int samples;
  int bits;
  bool blueFirst;
};

TiffLayout TiffLayoutOf(PixelFormatEnums format) {
  switch (format) {
    case PixelFormat_Mono16:
    case PixelFormat_Polarized16:
    case PixelFormat_Raw16:
      return {1, 16, false};
    case PixelFormat_RGB16:
      return {3, 16, false};
    case PixelFormat_BGR16:
      return {3, 16, true};
    default:
      break;
  }
  const RowLayout rows = RowLayoutOf(format);
  return {rows.channels, 8, rows.blueFirst};
}

// The libtiff compression of the file library's TIFF flags that the rows serve (its default is LZW); 0 for
// the others, which keep the bitmap path.
uint16_t TiffCompressionOf(int flags) {
  switch (flags) {
    case TIFF_DEFAULT:
    case TIFF_LZW:
      return COMPRESSION_LZW;
    case TIFF_NONE:
      return COMPRESSION_NONE;
    case TIFF_PACKBITS:
      return COMPRESSION_PACKBITS;
    default:
      return 0;
  }
}

// libtiff reads and writes through these on the replacing file's stream, which stays open after TIFFClose.
// The stream starts empty and only these write to it, so the file's end is known without asking the
// stream: libtiff seeks to the end before every strip, mostly where the stream already is, and a seek
// would empty the stream's buffer for nothing.
struct TiffStream {
  FILE* file;
  toff_t at = 0;   // where the stream is
  toff_t end = 0;  // bytes in the file, buffered ones included
};
tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t size) {
  auto* stream = static_cast<TiffStream*>(handle);
  const size_t read = std::fread(buffer, 1, static_cast<size_t>(size), stream->file);
  stream->at += read;
  return static_cast<tmsize_t>(read);
}
tmsize_t TiffWrite(thandle_t handle, void* buffer, tmsize_t size) {
  auto* stream = static_cast<TiffStream*>(handle);
  const size_t written = std::fwrite(buffer, 1, static_cast<size_t>(size), stream->file);
  stream->at += written;
  stream->end = std::max(stream->end, stream->at);
  return static_cast<tmsize_t>(written);
}
toff_t TiffSeek(thandle_t handle, toff_t offset, int origin) {
  auto* stream = static_cast<TiffStream*>(handle);
  toff_t target = offset;
  if (origin == SEEK_CUR) target = stream->at + offset;
  if (origin == SEEK_END) target = stream->end + offset;
  if (target == stream->at) return target;
  if (target > static_cast<toff_t>(LONG_MAX) || std::fseek(stream->file, static_cast<long>(target), SEEK_SET) != 0) {
    return static_cast<toff_t>(-1);
  }
  stream->at = target;
  return target;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffStream*>(handle)->end; }
int TiffNoMap(thandle_t, void**, toff_t*) { return 0; }
void TiffNoUnmap(thandle_t, void*, toff_t) {}
// Messages of this file's handle stay with it (the failure is reported through the save's own error).
int TiffQuiet(::TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Copies one row into the buffer libtiff encodes from (its predictor works in place), with red and blue
// traded where the layout holds blue first.
void TiffRow(const uint8_t* row, uint8_t* out, uint32_t width, const TiffLayout& layout) {
  const size_t pixelBytes = static_cast<size_t>(layout.samples * layout.bits / 8);
  const size_t rowBytes = pixelBytes * width;
  if (!layout.blueFirst) {
    std::memcpy(out, row, rowBytes);
    return;
  }
  const Primitives::Size one{static_cast<int32_t>(width), 1};
  const auto step = static_cast<ptrdiff_t>(rowBytes);
  static constexpr int kBgr[3] = {2, 1, 0};
  static constexpr int kBgra[4] = {2, 1, 0, 3};
  if (layout.bits == 8 && layout.samples == 3) {
    Primitives::SwapChannels8uC3(row, step, out, step, one, kBgr);
  } else if (layout.bits == 8) {
    std::memcpy(out, row, rowBytes);
    Primitives::SwapChannels8uC4InPlace(out, step, one, kBgra);
  } else {
    for (size_t x = 0; x < width; ++x) {
      uint16_t pixel[3];
      std::memcpy(pixel, row + 6 * x, 6);
      std::swap(pixel[0], pixel[2]);
      std::memcpy(out + 6 * x, pixel, 6);
    }
  }
}

// Writes the TIFF the file library writes for the bitmap of these rows: the same tags (new subfile, top-left
// orientation, contiguous samples, unsigned integer samples, an unassociated alpha for four samples,
// 72 dots per inch, libtiff's default strip size), the same compression (LZW with horizontal differencing,
// PackBits or none) and rows red first, one row buffer at a time. False when libtiff fails.
bool WriteTiffRows(FILE* file, const Image& image, const TiffLayout& layout, uint16_t compression) {
  const uint32_t w = static_cast<uint32_t>(image.GetWidth());
  const uint32_t h = static_cast<uint32_t>(image.GetHeight());
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
  TiffStream stream{file};
  ::TIFF* tiff = TIFFClientOpenExt("image", "w", static_cast<thandle_t>(&stream), TiffRead, TiffWrite, TiffSeek,
                                   TiffClose, TiffSize, TiffNoMap, TiffNoUnmap, options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) return false;
  bool ok =
      TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0) == 1 && TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w) == 1 &&
      TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h) == 1 &&
      TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
      TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples) == 1 &&
      TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits) == 1 &&
      TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) == 1 &&
      TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1;
  ok = ok && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, static_cast<uint32_t>(-1))) == 1 &&
       TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == 1 &&
       TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1 &&
       TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0) == 1 && TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0) == 1 &&
       TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) == 1;
  if (ok && layout.samples == 4) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra) == 1;
  }
  ok = ok && TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression) == 1;
  if (ok && compression == COMPRESSION_LZW) ok = TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
  if (ok) {
    std::vector<uint8_t> buffer(static_cast<size_t>(w) * static_cast<size_t>(layout.samples * layout.bits / 8));
    const auto* data = static_cast<const uint8_t*>(image.GetData());
    const uint64_t stride = image.GetStride();
    for (uint32_t r = 0; ok && r < h; ++r) {
      TiffRow(data + r * stride, buffer.data(), w, layout);
      ok = TIFFWriteScanline(tiff, buffer.data(), r, 0) == 1;
    }
  }
  ok = ok && TIFFFlush(tiff) == 1;
  TIFFClose(tiff);
  return ok && std::fflush(file) == 0 && std::ferror(file) == 0;
}

// A TIFF save the rows can serve directly: the default, LZW, PackBits or no compression, a layout the file
// library writes as it is (8-bit grey, 8-bit colour with or without alpha, 16-bit grey or colour), rows inside
// the buffer. False when the bitmap path must serve.
bool SaveTiffFromRows(const std::string& path, const Image& image, int flags, const char* function,
                      const char* callerPath) {
  const TiffLayout layout = TiffLayoutOf(image.GetPixelFormat());
  const uint16_t compression = TiffCompressionOf(flags);
  if (layout.samples == 0 || compression == 0 || image.GetWidth() > UINT32_MAX / 8 || image.GetHeight() > UINT32_MAX) {
    return false;
  }
  if (!RowsInsideBuffer(image, static_cast<uint64_t>(layout.samples * layout.bits / 8))) RaiseBufferTooSmall(function);
  ReplacingFile file(path, function);
  bool closeFailed = false;
  const bool saved =
      file.IsOpen() && WriteTiffRows(file.Stream(), image, layout, compression) && file.Commit(&closeFailed);
  if (!saved) {
    KELV_THROW(KELVORANE_ERR_ERROR, function,
               GetFreeImageSaveFailedMessage(PixelFormatEnumToSymbolicName(image.GetPixelFormat()), TIFF, callerPath));
  }
  return true;
}

}  // namespace

ImageFiler::ImageFiler() { FreeImage_Initialise(FALSE); }
ImageFiler::~ImageFiler() { FreeImage_DeInitialise(); }

// ---- format from the path ---------------------------------------------------------------------

ImageFileFormat ImageFiler::DetermineFileFormat(const std::string& path) {
  static constexpr char kFunction[] = "DetermineFileFormat";
  if (path.size() < 4) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction,
               TranslateText("The path given was too short to hold a file extension."));
  }
  // The extension is looked for in the file name only: a dot of a folder ("./", "old.dir/") is none.
  const size_t name = FileNameStart(path);
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < name) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction,
               TranslateText("The given path has an unrecognizable file extension."));
  }
  if (dot == name) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction, TranslateText("The given path has an empty file name."));
  }
  const std::string extension = UpperCase(path.substr(dot));
  static constexpr struct {
    const char* extension;
    ImageFileFormat format;
  } kExtensions[] = {{".PGM", PGM},  {".PPM", PPM},   {".BMP", BMP}, {".JPG", JPEG},     {".JPEG", JPEG},
                     {".TIF", TIFF}, {".TIFF", TIFF}, {".PNG", PNG}, {".JP2", JPEG2000}, {".RAW", RAW}};
  for (const auto& entry : kExtensions) {
    if (extension == entry.extension) return entry.format;
  }
  KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction,
             TranslateText("The given path has an unrecognizable file extension."));
}

void ImageFiler::AppendFileFormatExtensionHelper(ImageFileFormat format, std::string& path) {
  // A file name that is empty or starts with a dot would become a hidden file named by the extension.
  const size_t name = FileNameStart(path);
  if (name == path.size() || path[name] == '.') {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "AppendFileFormatExtensionHelper",
               TranslateText("Name cannot be extension only."));
  }
  if (format < PGM || format > RAW) return;
  const FormatInfo& info = kFormats[format];
  if (EndsWith(path, info.extension)) return;
  if (info.otherExtension != nullptr && EndsWith(path, info.otherExtension)) return;
  path += info.extension;
}

// ---- saving through FreeImage -------------------------------------------------------------------

void ImageFiler::SaveUsingFreeImage(const char* path, ImageFileFormat format, const Image& image, int flags) {
  static constexpr char kFunction[] = "SaveUsingFreeImage";
  CheckPathAndImage(path, image, kFunction);
  std::string completed(path);
  if (format == FROM_EXTENSION) {
    format = DetermineFileFormat(completed);
  } else {
    AppendFileFormatExtensionHelper(format, completed);
  }
  if (format == RAW) return SaveRAW(completed, image);
  if (format == JPEG12_C) return SaveJPEG12_C(completed, image);

  const PixelFormatEnums sourceFormat = image.GetPixelFormat();
  Image converted;
  const Image* prepared = PrepareSourceImage(image, converted, sourceFormat, format);
  if (prepared == nullptr) {
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, kFunction,
               TranslateText("Error preparing source image with pixel format ") +
                   PixelFormatEnumToSymbolicName(sourceFormat) + TranslateText(" for saving to ") + completed);
  }
  if (format == JPEG && SaveJpegFromRows(completed, *prepared, flags, kFunction, path)) return;
  if (format == BMP && flags == 0 && SaveBmpFromRows(completed, *prepared, kFunction, path)) return;
  if (format == PNG && SavePngFromRows(completed, *prepared, flags, kFunction, path)) return;
  if (format == TIFF && SaveTiffFromRows(completed, *prepared, flags, kFunction, path)) return;
  Bitmap bitmap = BuildBitmap(*prepared, format, kFunction);
  const bool saved =
      bitmap && SaveReplacing(kFormats[format].freeImageFormat, bitmap.get(), completed, flags, kFunction);
  if (!saved) {
    KELV_THROW(KELVORANE_ERR_ERROR, kFunction,
               GetFreeImageSaveFailedMessage(PixelFormatEnumToSymbolicName(prepared->GetPixelFormat()), format, path));
  }
}

void ImageFiler::SaveIndexedBMP(const char* path, const Image& image) {
  static constexpr char kFunction[] = "Save";
  CheckPathAndImage(path, image, kFunction);
  const PixelFormatEnums format = image.GetPixelFormat();
  Image converted;
  const Image* prepared = &image;  // BGR8 is read as it is
  switch (format) {
    case PixelFormat_BGR8:
      break;
    case PixelFormat_BGRa8:
    case PixelFormat_RGBa8:
    case PixelFormat_RGBa16:
    case PixelFormat_RGB8:
    case PixelFormat_RGB16:
    case PixelFormat_BGRa16:
    case PixelFormat_BGR16:
      image.Convert(PixelFormat_BGR8, converted, COLOR_PROCESSING_DEFAULT);
      prepared = &converted;
      break;
    default:
      KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, kFunction,
                 GetSaveFormatNotSupportedMessage(PixelFormatEnumToSymbolicName(format), BMP));
  }
  if (!RowsInsideBuffer(*prepared, 3)) RaiseBufferTooSmall(kFunction);
  Bitmap colour(
      FreeImage_ConvertFromRawBits(static_cast<BYTE*>(prepared->GetData()), static_cast<int>(prepared->GetWidth()),
                                   static_cast<int>(prepared->GetHeight()), static_cast<int>(prepared->GetStride()), 24,
                                   0xFF, 0xFF00, 0xFF0000, TRUE));
  if (!colour) {
    KELV_THROW(KELVORANE_ERR_ERROR, kFunction, TranslateText("Failed calling FreeImage to create intermediate image."));
  }
  Bitmap indexed(FreeImage_ColorQuantize(colour.get(), FIQ_WUQUANT));
  if (!indexed) {
    KELV_THROW(KELVORANE_ERR_ERROR, kFunction,
               TranslateText("Failed calling FreeImage to create 8-bit color indexed image."));
  }
  if (!SaveReplacing(FIF_BMP, indexed.get(), path, 0, kFunction)) {
    KELV_THROW(KELVORANE_ERR_ERROR, kFunction,
               GetFreeImageSaveFailedMessage(PixelFormatEnumToSymbolicName(PixelFormat_BGR8), BMP, path));
  }
}

// ---- the library's own writers ----------------------------------------------------------------

void ImageFiler::SaveRAW(const std::string& path, const Image& image) {
  static constexpr char kFunction[] = "SaveRAW";
  OutputFile file(path, kFunction);
  bool whole = true;
  if (image.IsCompressed()) {
    whole = WriteClamped(file, image, 0, image.GetImageSize());
  } else {
    uint64_t rowBits = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(image.GetWidth()), static_cast<uint64_t>(image.GetBitsPerPixel()),
                               &rowBits)) {
      file.FailWrite();
    }
    if (rowBits % 8 != 0) {
      // Rows that end inside a byte follow one another with no padding: the image is one bit stream,
      // written as it lies.
      whole = WriteClamped(file, image, 0, image.GetImageSize());
    } else {
      for (uint64_t r = 0; r < image.GetHeight() && whole; ++r) {
        whole = WriteClamped(file, image, r * image.GetStride(), rowBits / 8);
      }
    }
  }
  if (!whole) file.FailWrite();
  file.Close();
}

void ImageFiler::SaveJPEG12_C(const std::string& path, const Image& image) {
  static constexpr char kFunction[] = "SaveJPEG12_C";
  OutputFile file(path, kFunction);
  if (!WriteClamped(file, image, 0, image.GetValidPayloadSize())) file.FailWrite();
  file.Close();
}

// ---- the save overloads -----------------------------------------------------------------------

void ImageFiler::Save(const char* path, ImageFileFormat format, const Image& image) {
  SaveUsingFreeImage(path, format, image, 0);
}

void ImageFiler::Save(const char* path, const PGMOption& option, const Image& image) {
  SaveUsingFreeImage(path, PGM, image, option.binary ? PNM_SAVE_RAW : PNM_SAVE_ASCII);
}

void ImageFiler::Save(const char* path, const PPMOption& option, const Image& image) {
  SaveUsingFreeImage(path, PPM, image, option.binary ? PNM_SAVE_RAW : PNM_SAVE_ASCII);
}

void ImageFiler::Save(const char* path, const BMPOption& option, const Image& image) {
  if (option.indexed8Bit) return SaveIndexedBMP(path, image);
  SaveUsingFreeImage(path, BMP, image, 0);
}

void ImageFiler::Save(const char* path, const JPEGOption& option, const Image& image) {
  const int flags = static_cast<int>(option.quality) | (option.progressive ? JPEG_PROGRESSIVE : 0);
  SaveUsingFreeImage(path, JPEG, image, flags);
}

void ImageFiler::Save(const char* path, const JPG2Option& option, const Image& image) {
  SaveUsingFreeImage(path, JPEG2000, image, static_cast<int>(option.rate));
}

void ImageFiler::Save(const char* path, const TIFFOption& option, const Image& image) {
  static constexpr int kFlags[] = {TIFF_NONE,      TIFF_PACKBITS,  TIFF_DEFLATE, TIFF_ADOBE_DEFLATE,
                                   TIFF_CCITTFAX3, TIFF_CCITTFAX4, TIFF_LZW,     TIFF_JPEG};
  const int compression = static_cast<int>(option.compression);
  if (compression < 1 || compression > 8) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "Save", TranslateText("Unable to determine the file option."));
  }
  SaveUsingFreeImage(path, TIFF, image, kFlags[compression - 1]);
}

void ImageFiler::Save(const char* path, const PNGOption& option, const Image& image) {
  if (option.level > 9) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "Save", TranslateText("Invalid compression level."));
  }
  // Level 0 stores uncompressed: the file library reads a bare 0 as "default level", so it has a flag
  // of its own.
  const int level = option.level == 0 ? PNG_Z_NO_COMPRESSION : static_cast<int>(option.level);
  SaveUsingFreeImage(path, PNG, image, level | (option.interlaced ? PNG_INTERLACED : 0));
}

}  // namespace Kelvorane
