// Images and their buffers: reset in all forms over every owner, deep and field copies, shared
// implementations, and the public image class's process-wide values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include "ImageTestSupport.h"
#include "image/ImageData.h"
#include "image/PixelFormatTranslator.h"

#include <functional>

using namespace Kelvorane;

namespace {

// The static_cast is unchecked, so the pointer must hold an Image. On an empty ImagePtr, get()
// throws before the cast is reached. The reference stays good only while some image still holds
// the implementation.
ImageImpl& Impl(const ImagePtr& image) { return ImplOf(*static_cast<Image*>(image.get())); }

// What a refused operation must leave as it was.
struct Snapshot {
  // Reads the values at once, so a snapshot has to be taken after the starting state is set up and
  // before the operation under test.
  explicit Snapshot(const ImagePtr& image)
      : data(image->GetData()),
        bufferSize(image->GetBufferSize()),
        width(image->GetWidth()),
        height(image->GetHeight()),
        stride(image->GetStride()),
        format(image->GetPixelFormat()),
        owner(Impl(image).GetBufferOwner()) {}
  // Buffers are compared by address and size, not by content: a reallocation or a changed geometry
  // shows up, overwritten pixels do not. Offsets and the data range are not compared either.
  bool operator==(const Snapshot& o) const {
    return data == o.data && bufferSize == o.bufferSize && width == o.width && height == o.height &&
           stride == o.stride && format == o.format && owner == o.owner;
  }
  void* data;
  size_t bufferSize, width, height, stride;
  PixelFormatEnums format;
  ImageBufferOwner owner;
};

using imagetest::CodeOf;

TEST(Image, NewImageIsEmpty) {
  ImagePtr image = Image::Create();
  EXPECT_EQ(image->GetPixelFormat(), PixelFormat_Uninitialized);
  EXPECT_EQ(image->GetID(), 0u);
  EXPECT_EQ(image->GetColorProcessing(), COLOR_PROCESSING_NONE);
  EXPECT_EQ(image->GetImageStatus(), IMAGE_NO_ERROR);
  EXPECT_FALSE(image->IsCompressed());
  EXPECT_EQ(image->GetImageSize(), 0u);
  EXPECT_EQ(image->GetData(), nullptr);
  EXPECT_FALSE(image->IsInUse());
  EXPECT_EQ(Impl(image).GetBufferOwner(), BufferUnassigned);
}

// The owner an image has before the tested reset. Unassigned is the state Image::Create() leaves,
// Owned comes from a reset without data, and User from a 64 x 64 Mono8 reset over caller memory,
// which fills its 4096 bytes exactly.
enum class Start { Unassigned, Owned, User };

// One reset request and its outcome. The code field decides which half of the loop body applies:
// on any error only the unchanged state is checked, so the owner given in a refused row is a
// filler that is never compared.
struct ResetCase {
  const char* what;
  Start start;
  size_t width, height;
  PixelFormatEnums format;
  bool withData;
  PayloadTypeInfoIDs payload;
  size_t dataSize;  // ~0: stride x height of the requested geometry
  bool strict;
  Error code;
  ImageBufferOwner owner;  // after success
};

// The largest size_t serves as a marker because no real buffer has that size. The loop replaces it
// before the call: for 8 x 4 Mono16 the stride is 16, so 64 bytes are passed.
constexpr size_t kExact = ~size_t{0};

// Owner x data x strict x payload type. Starting images are 8 x 4 Mono8; the user buffer holds
// 4096 bytes.
const ResetCase kResetCases[] = {
    {"width 0", Start::Unassigned, 0, 4, PixelFormat_Mono8, false, PAYLOADTYPE_IMAGE, 0, false,
     KELVORANE_ERR_INVALID_PARAMETER, BufferUnassigned},
    {"height 0", Start::Owned, 8, 0, PixelFormat_Mono8, false, PAYLOADTYPE_IMAGE, 0, false,
     KELVORANE_ERR_INVALID_PARAMETER, BufferUnassigned},
    {"strict without data", Start::Owned, 8, 4, PixelFormat_Mono8, false, PAYLOADTYPE_IMAGE, 32, true,
     KELVORANE_ERR_INVALID_PARAMETER, BufferUnassigned},
    {"lossless format", Start::Unassigned, 8, 4, PixelFormat_LLCMono8, false, PAYLOADTYPE_IMAGE, 0, false,
     KELVORANE_ERR_IM_NOT_SUPPORTED, BufferUnassigned},
    {"JPEG format", Start::Unassigned, 8, 4, PixelFormat_JPEGColor8, false, PAYLOADTYPE_IMAGE, 0, false,
     KELVORANE_ERR_NOT_IMPLEMENTED, BufferUnassigned},
    {"raw payload type", Start::User, 8, 4, PixelFormat_Mono8, true, PAYLOADTYPE_RAW_DATA, 32, true,
     KELVORANE_ERR_NOT_IMPLEMENTED, BufferUnassigned},
    {"compressed without data", Start::Owned, 8, 4, PixelFormat_Mono8, false, PAYLOADTYPE_LOSSLESS_COMPRESSED, 10,
     false, KELVORANE_ERR_IM_NOT_SUPPORTED, BufferUnassigned},
    {"format without code", Start::Owned, 8, 4, PixelFormat_RGBa10, false, PAYLOADTYPE_IMAGE, 0, false,
     KELVORANE_ERR_NOT_IMPLEMENTED, BufferUnassigned},
    {"format never set", Start::Unassigned, 8, 4, PixelFormat_Uninitialized, false, PAYLOADTYPE_IMAGE, 0, false,
     KELVORANE_ERR_NOT_IMPLEMENTED, BufferUnassigned},
    {"strict size one short", Start::Unassigned, 8, 4, PixelFormat_Mono8, true, PAYLOADTYPE_IMAGE, 31, true,
     KELVORANE_ERR_INVALID_PARAMETER, BufferUnassigned},
    {"too large", Start::Owned, size_t{1} << 62, 4, PixelFormat_Mono16, false, PAYLOADTYPE_IMAGE, 0, false,
     KELVORANE_ERR_INVALID_PARAMETER, BufferUnassigned},
    {"user buffer too small", Start::User, 128, 128, PixelFormat_Mono8, false, PAYLOADTYPE_IMAGE, 0, false,
     KELVORANE_ERR_INVALID_BUFFER, BufferUnassigned},
    {"new image allocates", Start::Unassigned, 640, 480, PixelFormat_Mono8, false, PAYLOADTYPE_IMAGE, 0, false,
     KELVORANE_ERR_SUCCESS, BufferOwnedByImage},
    {"owned image allocates anew", Start::Owned, 16, 2, PixelFormat_BGR8, false, PAYLOADTYPE_IMAGE, 0, false,
     KELVORANE_ERR_SUCCESS, BufferOwnedByImage},
    {"owned image takes caller memory", Start::Owned, 8, 4, PixelFormat_Mono8, true, PAYLOADTYPE_IMAGE, 0, false,
     KELVORANE_ERR_SUCCESS, BufferManagedByUser},
    {"strict exact size", Start::Unassigned, 8, 4, PixelFormat_Mono16, true, PAYLOADTYPE_IMAGE, kExact, true,
     KELVORANE_ERR_SUCCESS, BufferManagedByUser},
    {"strict compressed any size", Start::Unassigned, 8, 4, PixelFormat_Mono8, true, PAYLOADTYPE_LOSSLESS_COMPRESSED, 5,
     true, KELVORANE_ERR_SUCCESS, BufferManagedByUser},
    {"user keeps its buffer", Start::User, 16, 16, PixelFormat_Mono8, false, PAYLOADTYPE_IMAGE, 0, false,
     KELVORANE_ERR_SUCCESS, BufferManagedByUser},
};

// Each row gets a fresh image, is brought to its starting owner, then reset once. An error must
// leave the snapshot equal; a success must show the requested geometry, the expected owner and the
// right data address.
TEST(Image, ResetOverOwnersDataAndPayloadTypes) {
  // Two separate buffers, so that the address alone tells whether an image kept its starting
  // memory or took the memory passed to the reset.
  static uint8_t userMemory[4096];
  static uint8_t otherMemory[4096];
  for (const ResetCase& c : kResetCases) {
    SCOPED_TRACE(c.what);
    ImagePtr image = Image::Create();
    if (c.start == Start::Owned) image->ResetImage(8, 4, 0, 0, PixelFormat_Mono8);
    if (c.start == Start::User) image->ResetImage(64, 64, 0, 0, PixelFormat_Mono8, userMemory);
    // A value that no format used in a successful row has as its maximum. If a reset kept the old
    // range, the comparison with GetPixelFormatMax below would fail.
    image->GetImageData()->GetImpl()->SetDataAbsoluteMax(7.0f);
    const Snapshot before(image);
    void* data = c.withData ? otherMemory : nullptr;
    // Whole bytes for the formats that succeed, for example 16 x 24 / 8 = 48 for BGR8. In the "too
    // large" row the product wraps around, which does no harm: that row passes a dataSize of 0 and
    // is refused, so its stride is never used.
    const size_t stride = c.width * (PixelFormatEnumToBitsPerPixel(c.format)) / 8;
    const size_t dataSize = c.dataSize == kExact ? stride * c.height : c.dataSize;
    // Calls the implementation directly so that strict can be set per row. The offsets 3 and 5
    // differ from the 0 of every starting image, so a reset that ignored them would be noticed.
    const Error code =
        CodeOf([&] { Impl(image).ResetImage(c.width, c.height, 3, 5, c.format, data, c.payload, dataSize, c.strict); });
    EXPECT_EQ(code, c.code);
    if (code != KELVORANE_ERR_SUCCESS) {
      EXPECT_TRUE(Snapshot(image) == before) << "a refused reset changed the image";
      continue;
    }
    EXPECT_EQ(Impl(image).GetBufferOwner(), c.owner);
    EXPECT_EQ(image->GetWidth(), c.width);
    EXPECT_EQ(image->GetStride(), stride);
    EXPECT_EQ(image->GetXOffset(), 3u);
    EXPECT_EQ(image->GetPixelFormat(), c.format);
    EXPECT_EQ(image->GetTLPixelFormatNamespace(), 1u);
    EXPECT_EQ(image->GetDataAbsoluteMax(), GetPixelFormatMax(c.format));
    EXPECT_EQ(image->GetColorProcessing(), COLOR_PROCESSING_NONE);
    // Passed data wins, then the user's earlier buffer. The address of a buffer the image
    // allocates cannot be known beforehand, so there it is read from the image itself.
    void* const expectedData = c.withData ? data : c.start == Start::User ? userMemory : image->GetData();
    EXPECT_EQ(image->GetData(), expectedData);
    if (c.payload == PAYLOADTYPE_LOSSLESS_COMPRESSED) {
      EXPECT_TRUE(image->IsCompressed());
      // With a compressed payload the caller's size counts, not the geometry: the row passes 5
      // bytes for an 8 x 4 image that would take 32 uncompressed.
      EXPECT_EQ(image->GetBufferSize(), dataSize);
      EXPECT_EQ(image->GetImageSize(), dataSize);
    } else {
      EXPECT_FALSE(image->IsCompressed());
      EXPECT_EQ(image->GetImageSize(), stride * c.height);
      // An allocated buffer may be larger than the image, hence the lower bound. A user buffer
      // keeps its own size and is left out.
      if (!c.withData && c.start != Start::User) {
        EXPECT_GE(image->GetBufferSize(), stride * c.height);
      }
    }
  }
}

// The texts are compared in full, including the missing space after "image." in the first one.
// Changing a message in the library means changing it here.
TEST(Image, RefusalTexts) {
  ImagePtr image = Image::Create();
  std::string message;
  CodeOf([&] { image->ResetImage(0, 4, 0, 0, PixelFormat_Mono8); }, &message);
  EXPECT_EQ(message, "Unable to reset image.Invalid parameter Width = 0.");
  // A null pointer together with a size of 32 is refused, whereas the same call without the last
  // two arguments allocates a buffer.
  CodeOf([&] { Image::Create(8, 4, 0, 0, PixelFormat_Mono8, nullptr, PAYLOADTYPE_IMAGE, 32); }, &message);
  EXPECT_EQ(message, "Parameter is not initialized. pData is NULL.");
  uint8_t memory[64];
  CodeOf([&] { image->ResetImage(8, 4, 0, 0, PixelFormat_Mono8, memory, PAYLOADTYPE_IMAGE, 31); }, &message);
  EXPECT_EQ(message,
            "Provided datasize not expected for given image dimensions.Invalid parameter "
            "dataSize = 31 Expected value = 32.");
  // The size of 32 is right for 8 x 4 Mono8, so the payload type is the only thing left to refuse.
  // The message gives it as a number.
  CodeOf([&] { image->ResetImage(8, 4, 0, 0, PixelFormat_Mono8, memory, PAYLOADTYPE_FILE, 32); }, &message);
  EXPECT_EQ(message, "Unable to reset image. Invalid parameter dataPayloadType = 3.");
}

// 1001 x 12 bits are 1501.5 bytes and the stride drops the half. Stride x height is therefore
// 4503, two bytes less than the image needs, so sizes of packed images must come from the total
// bit count.
TEST(Image, StrideIsExactForPackedWidths) {
  ImagePtr image = Image::Create(1001, 3, 0, 0, PixelFormat_Mono12Packed, nullptr);
  EXPECT_EQ(image->GetStride(), 1501u);
  EXPECT_EQ(image->GetBitsPerPixel(), 12u);
  // Rows of 1501.5 bytes lie back to back: the image is one bit stream of 4504.5 bytes, and its
  // buffer holds all of it.
  EXPECT_EQ(image->GetImageSize(), 4505u);
  EXPECT_EQ(image->GetBufferSize(), 4505u);
}

// What the destination owns decides the outcome: an image with its own buffer takes on the
// source's geometry, while one over user memory must already match in format and dimensions. The
// source is 4 x 2 Mono8, so eight letters fill it exactly.
TEST(Image, DeepCopyByOwner) {
  ImagePtr source = Image::Create(4, 2, 1, 1, PixelFormat_Mono8, nullptr);
  std::memcpy(source->GetData(), "ABCDEFGH", 8);
  Impl(source).SetColorProcessing(COLOR_PROCESSING_BILINEAR);

  std::string message;
  EXPECT_EQ(CodeOf([&] { source->DeepCopy(source); }, &message), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(message, "Destination image is same as source.");

  ImagePtr fresh = Image::Create(source);
  EXPECT_EQ(Impl(fresh).GetBufferOwner(), BufferOwnedByImage);
  EXPECT_NE(fresh->GetData(), source->GetData());
  EXPECT_EQ(std::memcmp(fresh->GetData(), "ABCDEFGH", 8), 0);
  EXPECT_EQ(fresh->GetXOffset(), 1u);
  EXPECT_EQ(fresh->GetColorProcessing(), COLOR_PROCESSING_BILINEAR);

  // One pixel is too little for the source's eight bytes, so the copy has to replace this buffer.
  ImagePtr small = Image::Create(1, 1, 0, 0, PixelFormat_Mono8, nullptr);
  small->DeepCopy(source);
  EXPECT_EQ(small->GetBufferSize(), source->GetBufferSize());
  EXPECT_EQ(std::memcmp(small->GetData(), "ABCDEFGH", 8), 0);

  uint8_t memory[16] = {};
  // Raw8 also has 8 bits per pixel, so the bytes would fit. The copy is refused because the
  // formats themselves are compared.
  ImagePtr userOther = Image::Create(4, 2, 0, 0, PixelFormat_Raw8, memory);
  EXPECT_EQ(CodeOf([&] { userOther->DeepCopy(source); }, &message), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(message,
            "The image pixel format for the user-managed destination image is incorrect. "
            "Expected pixel format: Mono8");
  // 2 x 4 and 4 x 2 both take eight bytes; width and height are compared one by one, not as a
  // total size.
  ImagePtr userSize = Image::Create(2, 4, 0, 0, PixelFormat_Mono8, memory);
  EXPECT_EQ(CodeOf([&] { userSize->DeepCopy(source); }, &message), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(message,
            "User-managed destination image dimensions are incorrect. Current image W x H "
            "= 2 x 4. Expected image W x H = 4 x 2.");
  ImagePtr user = Image::Create(4, 2, 0, 0, PixelFormat_Mono8, memory);
  // The address must stay the caller's: the pixels are written into memory, and the image does not
  // switch to a buffer of its own.
  user->DeepCopy(source);
  EXPECT_EQ(user->GetData(), memory);
  EXPECT_EQ(std::memcmp(memory, "ABCDEFGH", 8), 0);
}

// Width, stride and format describe how the caller's memory is laid out, so a field copy leaves
// them alone on a user-managed image. Offsets and the data range are taken from the source.
TEST(Image, FieldCopyKeepsUserGeometry) {
  ImagePtr source = Image::Create(4, 2, 7, 9, PixelFormat_Mono16, nullptr);
  ImageImpl& s = Impl(source);
  s.SetDataAbsoluteMin(-3.0f);
  uint8_t memory[64];
  ImagePtr user = Image::Create(8, 8, 0, 0, PixelFormat_Mono8, memory);
  Impl(user).CopyImageFields(&s);
  EXPECT_EQ(user->GetWidth(), 8u);
  EXPECT_EQ(user->GetStride(), 8u);
  EXPECT_EQ(user->GetPixelFormat(), PixelFormat_Mono8);
  EXPECT_EQ(user->GetXOffset(), 7u);
  EXPECT_EQ(user->GetYOffset(), 9u);
  EXPECT_EQ(user->GetDataAbsoluteMin(), -3.0f);
  EXPECT_EQ(CodeOf([&] { Impl(user).CopyImageFields(nullptr); }), KELVORANE_ERR_INVALID_PARAMETER);
}

// CreateShared gives a second Image over the same implementation, so a reset through one changes
// what the other reports.
TEST(Image, SharedImplementationIsSeenThroughBoth) {
  ImagePtr image = Image::Create(4, 4, 0, 0, PixelFormat_Mono8, nullptr);
  ImagePtr shared = static_cast<Image*>(image.get())->CreateShared();
  shared->ResetImage(32, 2, 0, 0, PixelFormat_Mono8);
  EXPECT_EQ(image->GetWidth(), 32u);
  image = ImagePtr();
  EXPECT_EQ(shared->GetWidth(), 32u);  // the implementation lives with its last holder
}

// The two facades are different Image objects, so comparing those would miss the match; it has to
// be found through the common implementation. The width check shows that the refusal left it
// untouched.
TEST(Image, ConversionRefusesDestinationsThatShowTheSource) {
  ImagePtr image = Image::Create(4, 4, 0, 0, PixelFormat_Mono8, nullptr);
  ImagePtr shared = static_cast<Image*>(image.get())->CreateShared();
  std::string message;
  EXPECT_EQ(CodeOf([&] { image->Convert(shared, PixelFormat_Mono8); }, &message), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(message, "Destination image is same as source.");
  EXPECT_EQ(shared->GetWidth(), 4u);

  ImagePtr streamImage = Image::Create();
  // The handle is a made-up non-null value. Nothing on this path, the image's destruction
  // included, may read through it.
  Impl(streamImage).SetStream(nullptr, reinterpret_cast<BUFFER_HANDLE>(0x10));
  EXPECT_EQ(CodeOf([&] { image->Convert(streamImage, PixelFormat_Mono8); }, &message), KELVORANE_ERR_INVALID_BUFFER);
  // Still uninitialized, so the refusal came before the destination was reset to the target
  // format.
  EXPECT_EQ(streamImage->GetPixelFormat(), PixelFormat_Uninitialized);
  EXPECT_EQ(CodeOf([&] { image->Convert(ImagePtr(), PixelFormat_Mono8); }), KELVORANE_ERR_INVALID_ADDRESS);
}

TEST(Image, StoredDataRangeLastsUntilReset) {
  ImagePtr image = Image::Create(2, 2, 0, 0, PixelFormat_Mono8, nullptr);
  EXPECT_EQ(image->GetDataAbsoluteMax(), 255.0f);
  Impl(image).SetDataAbsoluteMax(100.0f);
  EXPECT_EQ(image->GetDataAbsoluteMax(), 100.0f);
  // The geometry and format are the same as before, yet the stored 100 must go: a reset may not
  // skip its work because nothing seems to change.
  image->ResetImage(2, 2, 0, 0, PixelFormat_Mono8);
  EXPECT_EQ(image->GetDataAbsoluteMax(), 255.0f);
}

// The default color processing is shared by the whole process. The test expects BLOCK at its start
// and sets it back after use; a test that leaves another value behind would break this one or
// those that follow.
TEST(Image, ProcessWideValues) {
  EXPECT_EQ(Image::GetDefaultColorProcessing(), COLOR_PROCESSING_BLOCK);
  EXPECT_EQ(CodeOf([] { Image::SetDefaultColorProcessing(COLOR_PROCESSING_DEFAULT); }),
            KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Image::GetDefaultColorProcessing(), COLOR_PROCESSING_BLOCK);
  Image::SetDefaultColorProcessing(COLOR_PROCESSING_BILINEAR);
  ImagePtr image = Image::Create(2, 2, 0, 0, PixelFormat_Mono8, nullptr);
  // The new image has no color processing applied, so the value to apply comes from the
  // process-wide default.
  EXPECT_EQ(Impl(image).GetColorProcessingToApply(), COLOR_PROCESSING_BILINEAR);
  Image::SetDefaultColorProcessing(COLOR_PROCESSING_BLOCK);

  EXPECT_STREQ(Image::GetImageStatusDescription(IMAGE_NO_ERROR),
               "Image is returned from GetNextImage() call without any errors.");
  EXPECT_STREQ(Image::GetImageStatusDescription(IMAGE_UNKNOWN_ERROR), "Image has an unknown error.");
  EXPECT_STREQ(Image::GetImageStatusDescription(IMAGE_INCONSISTENT_PACKET_ID), "Image has an inconsistent packet id. ");
  EXPECT_STREQ(Image::GetImageStatusDescription(IMAGE_NO_SYSTEM_RESOURCES),
               "Image cannot be processed due to lack of system resources. Try reducing the stream "
               "default buffer count.");
  // 13 and -2 stand for values beyond either end of the known statuses. Both must give the
  // fallback text rather than index outside a table.
  EXPECT_STREQ(Image::GetImageStatusDescription(static_cast<ImageStatus>(13)), "Unknown status.");
  EXPECT_STREQ(Image::GetImageStatusDescription(static_cast<ImageStatus>(-2)), "Unknown status.");

  // A pointer made from an integer is empty whatever the number is; 5 is not taken as an address.
  EXPECT_FALSE(ImagePtr(5).IsValid());
  EXPECT_FALSE(ImagePtr(0L).IsValid());
  EXPECT_EQ(CodeOf([] { ImagePtr().get(); }), KELVORANE_ERR_INVALID_ADDRESS);
}

}  // namespace
