#pragma once
// Kelvorane::IImage: the interface of an image (see Image.h).
//
// Images are held through ImagePtr, a shared handle: an image lives while any handle to it does.
// An image from GetNextImage or an image callback shows a stream buffer of the camera until it is
// released (Release, or when its last handle goes); images made by Create or Convert own their
// pixels. Errors are thrown as Kelvorane::Exception with a code from Error.h.
//
// Once released, an acquired image's buffer belongs to the stream again, which fills it with later
// frames: every call that reads the image's pixels (Convert, Save, CalculateStatistics, CheckCRC,
// DeepCopy or Create from it, the image utilities) or writes them (DeepCopy into it, a utility's
// destination) is refused with -1002 (KELVORANE_ERR_NOT_INITIALIZED, as for an image without valid
// content) and the text "The image has been released: ...". Its description (geometry, pixel format,
// chunk data, ...) stays readable. Take a copy (Image::Create(image) or Convert) before releasing an
// image whose pixels are still needed.

#include <cstddef>
#include <cstdint>

#include "ChunkData.h"
#include "ImageDefs.h"
#include "ImagePtr.h"
#include "KelvGenApi/GCString.h"

namespace Kelvorane {

class Image;
class ImageData;
class ImageStatistics;

class KELVORANE_API IImage {
 public:
  virtual ~IImage() {}

  // The colour processing that made this image (COLOR_PROCESSING_NONE for an acquired one).
  virtual ColorProcessingAlgorithm GetColorProcessing() const = 0;
  // A new image in `format`, made from this one (colorAlgorithm applies to Bayer sources). The
  // result owns its pixels and stays valid after this image is released. The second form writes
  // into `destination` instead (its own buffer is grown as needed; a user-memory destination must
  // already have the right geometry and format). Throws -1003 for a pair of formats without a
  // conversion, -1009 when the destination is this image, -1013 for a destination showing a stream
  // buffer, -3009 for a compressed payload that does not decode, -1002 for a released image. A
  // destination whose memory overlaps this image's (caller memory over one block) gets the pixels a
  // conversion into separate memory gives: the conversion then runs into a buffer of its own first.
  virtual ImagePtr Convert(PixelFormatEnums format,
                           ColorProcessingAlgorithm colorAlgorithm = COLOR_PROCESSING_DEFAULT) const = 0;
  virtual void Convert(ImagePtr destination, PixelFormatEnums format,
                       ColorProcessingAlgorithm colorAlgorithm = COLOR_PROCESSING_DEFAULT) const = 0;
  // Gives the image a new geometry and pixel format: over its own buffer (grown as needed), over
  // caller memory `pData` (kept by the caller; it must hold the whole image, GetImageSize() bytes
  // after the reset, and the image reads and writes nothing beyond them), or over a compressed
  // payload of `dataSize` bytes. The eight-argument form requires a plain image's dataSize to be
  // exactly the bytes of width x height (GetImageSize()). Throws -1009 for a zero width or height or a size that
  // overflows, -1013 for an image showing a stream buffer, -1003 or -3004 for a pixel format it
  // cannot describe; a refused reset leaves the image as it was.
  virtual void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY,
                          PixelFormatEnums pixelFormat) = 0;
  virtual void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                          void* pData) = 0;
  virtual void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                          void* pData, PayloadTypeInfoIDs dataPayloadType, size_t dataSize) = 0;
  // Gives an acquired image's buffer back to the stream; the library refuses every later read of the
  // pixels through this image (-1002, see above), and GetData's bytes are no longer this frame's.
  // Throws -1014 for an image that did not come from a stream, and -1013 "Could not find image to
  // release" when the stream has its buffer back already: the image was released before, or the
  // acquisition has ended since (EndAcquisition takes every buffer back; the image keeps its pixels
  // readable until its last handle goes).
  virtual void Release() = 0;
  // An acquired image's buffer identity (0 once released or for a created image).
  virtual uint64_t GetID() const = 0;
  // The first pixel; valid while the image holds its buffer (not after Release or a reset).
  // GetPrivateData: the user pointer the buffer was announced with.
  virtual void* GetData() const = 0;
  virtual void* GetPrivateData() const = 0;
  // The value range of the pixels (as set by the image utilities; otherwise the pixel format's).
  virtual float GetDataAbsoluteMax() const = 0;
  virtual float GetDataAbsoluteMin() const = 0;
  // Bytes of the buffer behind GetData.
  virtual size_t GetBufferSize() const = 0;
  // Makes this image an independent copy of the source: description, chunk data and pixels.
  // Throws -1009 for a null source or the image itself, -1013 when this image shows a stream
  // buffer too small for the copy, -1002 when either image was released. Overlapping buffers (caller
  // memory over one block) are copied as if they were apart.
  virtual void DeepCopy(const ImagePtr pSrcImage) = 0;
  // Geometry in pixels; GetStride in bytes per row (width x bits per pixel / 8, rounded down: the
  // whole bytes of a row of a packed format whose rows end inside a byte, whose next row then
  // starts in the same byte); GetBitsPerPixel and GetNumChannels of the pixel format; offsets of
  // the region on the sensor; padding bytes after each row and after the image, as the producer
  // reported them.
  virtual size_t GetWidth() const = 0;
  virtual size_t GetHeight() const = 0;
  virtual size_t GetStride() const = 0;
  virtual size_t GetBitsPerPixel() const = 0;
  virtual size_t GetNumChannels() const = 0;
  virtual size_t GetXOffset() const = 0;
  virtual size_t GetYOffset() const = 0;
  virtual size_t GetXPadding() const = 0;
  virtual size_t GetYPadding() const = 0;
  // The frame number the device gave the image (acquired images).
  virtual uint64_t GetFrameID() const = 0;
  // The payload type: the library's number, and the producer's PayloadTypeInfoIDs.
  virtual size_t GetPayloadType() const = 0;
  virtual PayloadTypeInfoIDs GetTLPayloadType() const = 0;
  // The pixel format: the producer's code and its namespace, the format's name, the library's
  // enumerator and its integer type.
  virtual uint64_t GetTLPixelFormat() const = 0;
  virtual uint64_t GetTLPixelFormatNamespace() const = 0;
  virtual GenICam::gcstring GetPixelFormatName() const = 0;
  virtual PixelFormatEnums GetPixelFormat() const = 0;
  virtual PixelFormatIntType GetPixelFormatIntType() const = 0;
  // True when the producer delivered the buffer incomplete (see GetImageStatus for why).
  virtual bool IsIncomplete() const = 0;
  // Bytes the producer filled in the buffer. GetChunkLayoutId: changes when the chunk layout does.
  virtual size_t GetValidPayloadSize() const = 0;
  virtual uint64_t GetChunkLayoutId() const = 0;
  // The device's time stamp of the image, in nanoseconds.
  virtual uint64_t GetTimeStamp() const = 0;
  // Writes the image to a file, the format taken from the extension or given, with the format's
  // options. Blocks until the file is written. The file is written beside the path and renamed over
  // it once complete: an existing file is replaced whole (its permissions kept), or not at all when
  // the save fails. The path may name nothing yet, or a regular file this process may write (by the
  // rule of an open for writing: its effective user and groups, so root may write a read-only file);
  // anything else there (a FIFO, a device node, a directory, a file the process may not write) is
  // refused with -1001 "Failed to open file <path>." and left as it is. Writing the file beside the
  // path and renaming it need write permission on the folder the file is in, also to replace a file
  // the process may write; any name the folder allows, up to its longest, can be saved. Where a save
  // fails for a reason of the system (no such folder, no permission, a full disk, ...), an error
  // record logged just before the exception names the path and the system's text of that reason; the
  // exception keeps the texts below. A symbolic link is followed:
  // the file it points to is what is checked and replaced, the link stays (a link to nothing is
  // replaced itself). RAW writes the row bytes of any pixel format
  // (no header; a packed format whose rows end inside a byte as the one bit stream of GetImageSize() bytes it is in
  // memory); JPEG12_C the payload as it came. The other formats take grey, 8- and 16-bit RGB/BGR (with or without
  // alpha), Bayer and YUV images, converted where the file needs it: Bayer, YUV and YCbCr images are demosaiced or
  // converted to BGR8 first, packed and 10- to 14-bit grey becomes Mono8, BayerRGPolarized8 is written as its 8-bit
  // mosaic. What each format then receives:
  //   PGM        grey as it is (8 or 16 bits); RGB16, BGR16, RGBa8 and BGRa8 as 8-bit grey; 8-bit
  //              colour (RGB8, BGR8, Bayer, YUV) stays colour: the file holds P6 content
  //   PPM        8-bit colour (Mono8 as grey RGB8, 16-bit colour narrowed, alpha dropped); 16-bit
  //              and packed grey stay grey (P5 content)
  //   BMP, JPEG  8 bits a sample (16-bit grey and colour narrowed); BMP keeps alpha (32-bit pixels),
  //              JPEG drops it
  //   JPEG 2000  16-bit grey as it is, 16-bit colour narrowed to 8 bits, alpha kept
  //   TIFF, PNG  every bit and the alpha as they are
  // BMPOption::indexed8Bit writes 256 colours and takes only the 8- and 16-bit RGB/BGR formats, with
  // or without alpha. Throws -1009 for an empty path, -1002 for a null path or an image without
  // data or a released image, -1013 for a buffer smaller than the image, -1003 for any other pixel format in a format
  // other than RAW and JPEG12_C (signed grey, 10- to 14-bit, 32-bit and float colour, planar, 565,
  // 3D and compressed payloads), -1001 for the 12-bit JPEG pixel formats in such a format and when
  // the file cannot be opened or written.
  virtual void Save(const char* pFilename, ImageFileFormat format = FROM_EXTENSION) const = 0;
  virtual void Save(const char* pFilename, const PNGOption& option) const = 0;
  virtual void Save(const char* pFilename, const PPMOption& option) const = 0;
  virtual void Save(const char* pFilename, const PGMOption& option) const = 0;
  virtual void Save(const char* pFilename, const TIFFOption& option) const = 0;
  virtual void Save(const char* pFilename, const JPEGOption& option) const = 0;
  virtual void Save(const char* pFilename, const JPG2Option& option) const = 0;
  virtual void Save(const char* pFilename, const BMPOption& option) const = 0;
  // The chunk values delivered with the image; valid as long as the image.
  virtual const ChunkData& GetChunkData() const = 0;
  // Fills `statistics` with the histograms and figures of the channels it selects (-1002 for a
  // released image).
  virtual void CalculateStatistics(ImageStatistics& statistics) = 0;
  // HasCRC: the payload carries a CRC checksum. CheckCRC: the checksum matches the pixels
  // (throws -1001 when there is none, -1002 for a released image).
  virtual bool HasCRC() const = 0;
  virtual bool CheckCRC() const = 0;
  // Bytes of payload: the bytes of the whole image, or a compressed image's data size. Pixels lie
  // back to back, row after row with no padding: stride x height when rows end on a byte; a packed
  // format whose rows end inside a byte (Mono12Packed or Mono10p of an odd width, ...) is one bit
  // stream, width x height x bits per pixel / 8 rounded up to a whole byte (9 x 7 Mono12Packed: 95).
  virtual size_t GetImageSize() const = 0;
  // True while an acquired image holds its stream buffer (not yet released).
  virtual bool IsInUse() = 0;
  // Why an image is incomplete or damaged (IMAGE_NO_ERROR otherwise); see
  // Image::GetImageStatusDescription.
  virtual ImageStatus GetImageStatus() const = 0;
  // True for a compressed payload (Convert decompresses it).
  virtual bool IsCompressed() const = 0;
  // The library's own data of the image; not for applications.
  virtual ImageData* GetImageData() const = 0;

 protected:
  IImage() {}
};

}  // namespace Kelvorane
