// The public image class: a facade over ImageImpl that also holds the process-wide converter
// entry and image filer while images exist, the default colour processing and the entry to
// conversion, saving and statistics.
#include <kelvorane/Image.h>

#include <atomic>
#include <mutex>
#include <new>

#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "image/ImageData.h"
#include "image/ImageFiler.h"
#include "image/ImageInstances.h"
#include "image/ImagePtrInternal.h"
#include "image/PixelFormatTranslator.h"
#include "foundation/LockCheck.h"

KELV_SOURCE_UNIT("Public/Image");

namespace Kelvorane {

namespace {

// Atomic, so one thread may set the default while others read it, without a lock.
std::atomic<int32_t> g_defaultColorProcessing{COLOR_PROCESSING_BLOCK};

// One counted process-wide instance (the converter entry, the image filer): made by the first
// image, deleted by the last, under its own mutex. The two counts never share a lock. The instance
// is built in place: an application that keeps no image makes and deletes it with every frame it
// acquires, which then costs no heap allocation.
template <typename T>
class CountedInstance {
 public:
  // The user is counted after construction, so a constructor that throws leaves the pointer null
  // and the count unchanged, and the next call tries again.
  void Acquire() {
    detail::LockGuard<detail::LibraryMutex> lock(m_mutex);
    if (m_instance == nullptr) m_instance = new (m_storage) T();
    ++m_users;
  }
  // With two users, the first call only lowers the count to 1 and the second destroys the
  // instance. A call at count 0 does nothing, so the count cannot wrap round.
  void Drop() {
    detail::LockGuard<detail::LibraryMutex> lock(m_mutex);
    if (m_users > 0 && --m_users == 0) {
      // The instance was built in m_storage rather than on the heap, so its destructor is called
      // directly and nothing is deleted. The null pointer then lets the next Acquire build a new
      // one in the same bytes.
      m_instance->~T();
      m_instance = nullptr;
    }
  }
  // The answer holds only for the moment of the lock; another thread may make or destroy the
  // instance right after.
  bool Exists() {
    detail::LockGuard<detail::LibraryMutex> lock(m_mutex);
    return m_instance != nullptr;
  }

 private:
  detail::LibraryMutex m_mutex{"CountedInstance::mutex"};
  T* m_instance KELV_GUARDED_BY(m_mutex) = nullptr;
  uint32_t m_users KELV_GUARDED_BY(m_mutex) = 0;
  // Raw bytes with the size and alignment of T. They hold a live object only while m_instance is
  // not null.
  alignas(T) unsigned char m_storage[sizeof(T)];
};

// The converter entry held while images exist; the conversions themselves live in src/convert.
struct ConverterEntry {};

// Allocated once and not deleted, so an image destroyed late in process exit can still call Drop
// on a live mutex and count. A plain static object could already be gone by then.
CountedInstance<ConverterEntry>& Dispatchers() {
  static CountedInstance<ConverterEntry>* instance = new CountedInstance<ConverterEntry>();
  return *instance;
}

CountedInstance<ImageFiler>& Filers() {
  static CountedInstance<ImageFiler>* instance = new CountedInstance<ImageFiler>();
  return *instance;
}

}  // namespace

bool ImageConverterDispatcherExists() { return Dispatchers().Exists(); }
bool ImageFilerExists() { return Filers().Exists(); }

namespace {

// The cast down from IImage is unchecked, so the handle must hold an Image and not some other
// implementation of the interface.
Image& ImageOf(const ImagePtr& handle) {
  // Dereferencing an empty handle raises -1015.
  return *static_cast<Image*>(handle.get());
}

ImagePtr Wrap(std::shared_ptr<Image> image) { return ImagePtrInternal(std::shared_ptr<IImage>(std::move(image))); }

}  // namespace

// ---- construction -----------------------------------------------------------------------------

Image::Image() : m_pImpl(nullptr) {
  // The image's data is made before the counts are taken: if an allocation throws here, the
  // destructor does not run, and neither count is left raised.
  auto impl = std::make_shared<ImageImpl>();
  m_pImpl = new ImageData(std::move(impl));
  Dispatchers().Acquire();
  Filers().Acquire();
}

Image::Image(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat, void* pData,
             PayloadTypeInfoIDs dataPayloadType, size_t dataSize)
    : Image() {
  // Image() has finished by now, so the object counts as constructed. If the reset below throws,
  // the destructor still runs, frees the data and gives back both counts.
  m_pImpl->GetImpl()->SetColorProcessingToApply(COLOR_PROCESSING_DEFAULT);
  ResetImage(width, height, offsetX, offsetY, pixelFormat, pData, dataPayloadType, dataSize);
}

Image::Image(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat, void* pData)
    : Image() {
  m_pImpl->GetImpl()->SetColorProcessingToApply(COLOR_PROCESSING_DEFAULT);
  ResetImage(width, height, offsetX, offsetY, pixelFormat, pData);
}

// Makes an independent image through DeepCopy, in contrast to CreateShared. An empty handle raises
// there, and the destructor then undoes what Image() did.
Image::Image(const ImagePtr image) : Image() {
  m_pImpl->GetImpl()->SetColorProcessingToApply(COLOR_PROCESSING_DEFAULT);
  DeepCopy(image);
}

Image::~Image() {
  // The data goes first, so the converter entry and the filer still exist while it is being freed.
  delete m_pImpl;
  m_pImpl = nullptr;
  Dispatchers().Drop();
  Filers().Drop();
}

ImagePtr Image::Create() { return Wrap(std::make_shared<Image>()); }

ImagePtr Image::Create(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                       void* pData, PayloadTypeInfoIDs dataPayloadType, size_t dataSize) {
  return Wrap(std::make_shared<Image>(width, height, offsetX, offsetY, pixelFormat, pData, dataPayloadType, dataSize));
}

ImagePtr Image::Create(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                       void* pData) {
  return Wrap(std::make_shared<Image>(width, height, offsetX, offsetY, pixelFormat, pData));
}

ImagePtr Image::Create(const ImagePtr image) { return Wrap(std::make_shared<Image>(image)); }

// The new image starts with an ImageImpl of its own, which SetImpl replaces with this image's.
// Both images then work on one ImageImpl: a ResetImage or Release through either shows in the
// other. The two process-wide counts are still taken once per Image, so each can be destroyed on
// its own.
ImagePtr Image::CreateShared() const {
  auto shared = std::make_shared<Image>();
  shared->m_pImpl->SetImpl(m_pImpl->GetImpl());
  return Wrap(std::move(shared));
}

// The image keeps ownership; the pointer is valid only until the image is destroyed.
ImageData* Image::GetImageData() const { return m_pImpl; }

// ---- reset, copy, release ---------------------------------------------------------------------

void Image::ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat) {
  // The reset methods act on the ImageImpl, so they also affect every image made from this one by
  // CreateShared.
  m_pImpl->GetImpl()->ResetImage(width, height, offsetX, offsetY, pixelFormat);
}

void Image::ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                       void* pData) {
  m_pImpl->GetImpl()->ResetImage(width, height, offsetX, offsetY, pixelFormat, pData);
}

void Image::ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                       void* pData, PayloadTypeInfoIDs dataPayloadType, size_t dataSize) {
  m_pImpl->GetImpl()->ResetImage(width, height, offsetX, offsetY, pixelFormat, pData, dataPayloadType, dataSize, true);
}

// ImageOf raises for an empty handle before this image is touched.
void Image::DeepCopy(const ImagePtr pSrcImage) { DeepCopy(ImageOf(pSrcImage)); }

void Image::DeepCopy(const Image& srcImage) { m_pImpl->GetImpl()->DeepCopy(srcImage.m_pImpl->GetImpl().get()); }

void Image::Release() { m_pImpl->GetImpl()->Release(); }

// ---- getters ----------------------------------------------------------------------------------

#define KELV_IMAGE_FORWARD(type, name, expression) \
  type Image::name() const { return expression; }

// The getters look up the ImageImpl on each call, so they follow a change of it by SetImpl.
// GetPixelFormatName returns a new string, but GetChunkData returns a reference, which must not be
// used after the image's data has gone.
KELV_IMAGE_FORWARD(ColorProcessingAlgorithm, GetColorProcessing, ImplOf(*this).GetColorProcessing())
KELV_IMAGE_FORWARD(uint64_t, GetID, ImplOf(*this).GetID())
KELV_IMAGE_FORWARD(void*, GetData, ImplOf(*this).GetData())
KELV_IMAGE_FORWARD(void*, GetPrivateData, ImplOf(*this).GetPrivateData())
KELV_IMAGE_FORWARD(float, GetDataAbsoluteMax, ImplOf(*this).GetDataAbsoluteMax())
KELV_IMAGE_FORWARD(float, GetDataAbsoluteMin, ImplOf(*this).GetDataAbsoluteMin())
KELV_IMAGE_FORWARD(size_t, GetBufferSize, ImplOf(*this).GetBufferSize())
KELV_IMAGE_FORWARD(size_t, GetWidth, ImplOf(*this).GetWidth())
KELV_IMAGE_FORWARD(size_t, GetHeight, ImplOf(*this).GetHeight())
KELV_IMAGE_FORWARD(size_t, GetStride, ImplOf(*this).GetStride())
KELV_IMAGE_FORWARD(size_t, GetBitsPerPixel, ImplOf(*this).GetBpp())
KELV_IMAGE_FORWARD(size_t, GetNumChannels, ImplOf(*this).GetNumChannels())
KELV_IMAGE_FORWARD(size_t, GetXOffset, ImplOf(*this).GetXOffset())
KELV_IMAGE_FORWARD(size_t, GetYOffset, ImplOf(*this).GetYOffset())
KELV_IMAGE_FORWARD(size_t, GetXPadding, ImplOf(*this).GetXPadding())
KELV_IMAGE_FORWARD(size_t, GetYPadding, ImplOf(*this).GetYPadding())
KELV_IMAGE_FORWARD(uint64_t, GetFrameID, ImplOf(*this).GetFrameID())
KELV_IMAGE_FORWARD(size_t, GetPayloadType, ImplOf(*this).GetPayloadType())
KELV_IMAGE_FORWARD(PayloadTypeInfoIDs, GetTLPayloadType,
                   static_cast<PayloadTypeInfoIDs>(ImplOf(*this).GetTLPayloadType()))
KELV_IMAGE_FORWARD(uint64_t, GetTLPixelFormat, ImplOf(*this).GetTLPixelFormat())
KELV_IMAGE_FORWARD(uint64_t, GetTLPixelFormatNamespace, ImplOf(*this).GetTLPixelFormatNamespace())
KELV_IMAGE_FORWARD(GenICam::gcstring, GetPixelFormatName, GenICam::gcstring(ImplOf(*this).GetPixelFormatName().c_str()))
KELV_IMAGE_FORWARD(PixelFormatEnums, GetPixelFormat, ImplOf(*this).GetPixelFormat())
KELV_IMAGE_FORWARD(PixelFormatIntType, GetPixelFormatIntType, ImplOf(*this).GetPixelFormatIntType())
KELV_IMAGE_FORWARD(bool, IsIncomplete, ImplOf(*this).IsIncomplete())
KELV_IMAGE_FORWARD(size_t, GetValidPayloadSize, ImplOf(*this).GetValidPayloadSize())
KELV_IMAGE_FORWARD(uint64_t, GetChunkLayoutId, ImplOf(*this).GetChunkLayoutId())
KELV_IMAGE_FORWARD(uint64_t, GetTimeStamp, ImplOf(*this).GetTimeStamp())
KELV_IMAGE_FORWARD(const ChunkData&, GetChunkData, ImplOf(*this).GetChunkData())
KELV_IMAGE_FORWARD(bool, HasCRC, ImplOf(*this).HasCRC())
KELV_IMAGE_FORWARD(bool, CheckCRC, ImplOf(*this).CheckCRC32())
KELV_IMAGE_FORWARD(size_t, GetImageSize, ImplOf(*this).GetImageSize())
KELV_IMAGE_FORWARD(ImageStatus, GetImageStatus, ImplOf(*this).GetImageStatus())
KELV_IMAGE_FORWARD(bool, IsCompressed, ImplOf(*this).IsCompressed())

#undef KELV_IMAGE_FORWARD

bool Image::IsInUse() { return ImplOf(*this).IsInUse(); }

// ---- saving -----------------------------------------------------------------------------------

void Image::Save(const char* pFilename, ImageFileFormat format) const { ImageFiler::Save(pFilename, format, *this); }
// In these overloads the type of the option selects the matching ImageFiler::Save, in place of a
// format argument. ImageFiler::Save is called on the class, so the counted filer instance is not
// passed along.
void Image::Save(const char* pFilename, const PNGOption& option) const { ImageFiler::Save(pFilename, option, *this); }
void Image::Save(const char* pFilename, const PPMOption& option) const { ImageFiler::Save(pFilename, option, *this); }
void Image::Save(const char* pFilename, const PGMOption& option) const { ImageFiler::Save(pFilename, option, *this); }
void Image::Save(const char* pFilename, const TIFFOption& option) const { ImageFiler::Save(pFilename, option, *this); }
void Image::Save(const char* pFilename, const JPEGOption& option) const { ImageFiler::Save(pFilename, option, *this); }
void Image::Save(const char* pFilename, const JPG2Option& option) const { ImageFiler::Save(pFilename, option, *this); }
void Image::Save(const char* pFilename, const BMPOption& option) const { ImageFiler::Save(pFilename, option, *this); }

// ---- process-wide values ----------------------------------------------------------------------

const char* Image::GetImageStatusDescription(ImageStatus status) {
  // Ordered by status value, starting at -1, so a new text must go at the position of its status.
  // Two literals with no comma between them form one entry, as in the packet size text; a lost
  // comma would shift every text after it.
  static const char* const kTexts[] = {
      "Image has an unknown error.",
      "Image is returned from GetNextImage() call without any errors.",
      "Image failed CRC check.",
      "Received more data than the size of the image.",
      "Image has missing packets. Potential fixes include enabling jumbo packets and adjusting "
      "packet size/delay.",
      "Image leader is incomplete. This could be caused by missing packet(s).",
      "Image trailer is incomplete. This could be caused by missing packet(s).",
      "Image has an inconsistent packet id. ",
      "Image leader is missing. This could be caused by missing packet(s).",
      "Image trailer is missing. This could be caused by missing packet(s).",
      "Image data is incomplete. This could be caused by missing packet(s).",
      "Image info is corrupted. This could be caused by missing packet(s).",
      "Image chunk data is invalid.",
      "Image cannot be processed due to lack of system resources. Try reducing the stream "
      "default buffer count.",
  };
  // Status -1 maps to index 0 and status 0 to index 1. The 14 texts cover statuses -1 to 12, so 13
  // gives index 14 and falls to the unknown text, as does anything below -1.
  const int index = static_cast<int>(status) + 1;
  if (index < 0 || index >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) {
    return "Unknown status.";
  }
  return kTexts[index];
}

void Image::SetDefaultColorProcessing(ColorProcessingAlgorithm colorAlgorithm) {
  // "Default" means to use the value stored here, so storing it would leave the setting pointing
  // at itself with no method to apply.
  if (colorAlgorithm == COLOR_PROCESSING_DEFAULT) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "SetDefaultColorProcessing",
               TranslateText("Unable to set the default color processing method to default. "
                             "Please select a specific method."));
  }
  // A value no conversion knows is refused here, not by every later conversion that would use it.
  const int value = static_cast<int>(colorAlgorithm);
  // The range test relies on the enumerators being numbered without gaps between these two. An
  // algorithm added after the last one is refused until the upper bound is moved.
  if (value < COLOR_PROCESSING_DEFAULT || value > COLOR_PROCESSING_WEIGHTED_DIRECTIONAL_FILTER) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "SetDefaultColorProcessing", GetColorProcessingNotRecognizedMessage());
  }
  // Stored only after both checks, so a refused value leaves the previous default in force.
  g_defaultColorProcessing = colorAlgorithm;
}

ColorProcessingAlgorithm Image::GetDefaultColorProcessing() {
  return static_cast<ColorProcessingAlgorithm>(g_defaultColorProcessing.load());
}

// ---- handle -----------------------------------------------------------------------------------

ImagePtr::ImagePtr() noexcept = default;
ImagePtr::ImagePtr(const ImagePtr& other) noexcept = default;
// The number is ignored: any int or long, not only 0, gives an empty handle. Together with the
// nullptr_t form, this lets a handle be initialised from 0, NULL or nullptr.
ImagePtr::ImagePtr(int) noexcept {}
ImagePtr::ImagePtr(long) noexcept {}
ImagePtr::ImagePtr(std::nullptr_t) noexcept {}
ImagePtr::~ImagePtr() = default;

// The base class does the assignment; this override only makes the result an ImagePtr&, so that
// assignments can be chained on the derived type.
ImagePtr& ImagePtr::operator=(const ImagePtr& other) {
  BasePtr<IImage, IImage>::operator=(other);
  return *this;
}

}  // namespace Kelvorane
