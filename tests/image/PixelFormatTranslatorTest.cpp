// Pixel-format translator: the table rows that the first-row rule and the two namespaces make
// different, the measures of each format, and a round trip of every pixel format with a code.
#include <gtest/gtest.h>

#include <cstring>

#include <kelvorane/Exception.h>
#include "image/PixelFormatTranslator.h"

using namespace Kelvorane;

namespace {

// Table-driven and loop checks pin how pixel format codes, format numbers and symbolic names map
// to each other, and which measures follow from a format number: bits, channels, sample type,
// colour tile, value range and image bytes. A code is looked up together with a namespace number,
// since the same code can give another format or name under another namespace. The reverse
// direction needs the format number alone. The tests share no state, so they can run in any order.
struct CodeCase {
  // Kept at 64 bits: the last case sets bit 36 above a known code, and a lookup that cut it to 32
  // bits would wrongly find YUV444Packed.
  uint64_t code;
  uint64_t ns;
  int format;
  // Expected from the code itself, not from the format: 0x0220001C has a name under namespace 1
  // although its format is PixelFormat_Unknown. A code without a name gives its value in lowercase
  // hex with no leading zeros, so 0x010C002A ends in 10c002a.
  const char* name;
};

TEST(PixelFormatTranslator, CodesToFormatsAndNames) {
  const CodeCase cases[] = {
      {0x01080001, 1, PixelFormat_Mono8, "Mono8"},
      {0x01080001, 4, PixelFormat_Mono8, "Mono8"},
      {0x010800C9, 1, PixelFormat_R8, "PixelFormat_R8"},
      {0x010800C9, 4, PixelFormat_R8, "R8"},
      {0x020C001E, 1, PixelFormat_YUV411_8_UYYVYY, "YUV411_8"},
      {0x020C001E, 4, PixelFormat_YUV411_8_UYYVYY, "YUV411_8_UYYVYY"},
      {0x02180020, 1, PixelFormat_YUV444Packed, "YUV444Packed"},
      {0x02180020, 4, PixelFormat_YUV8_UYV, "YUV8_UYV"},
      {0x81080081, 1, PixelFormat_JPEGColor8, "JPEGColor8"},
      {0x81080081, 4, PixelFormat_Unknown, "UNKNOWN_PIXELFORMAT_81080081"},
      {0x0220001C, 1, PixelFormat_Unknown, "RGB10V1Packed"},
      {0x010C002A, 4, PixelFormat_Unknown, "UNKNOWN_PIXELFORMAT_10c002a"},
      {0x010C002A, 1, PixelFormat_BayerGR12Packed, "BayerGR12Packed"},
      {0x02100041, 4, PixelFormat_YCbCr709_422_8, "YCbCr709_422_8"},
      {0x02180020 + 0x1000000000ull, 1, PixelFormat_Unknown, "UNKNOWN_PIXELFORMAT_1002180020"},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TLPixelFormatToEnum(c.code, c.ns), c.format);
    EXPECT_EQ(TLPixelFormatToSymbolicName(c.code, c.ns), c.name);
  }
}

TEST(PixelFormatTranslator, OtherNamespacesAreRefused) {
  for (uint64_t ns : {0ull, 2ull, 3ull, 1000ull}) {
    try {
      // This code is valid under both 1 and 4, so only the namespace can cause the exception.
      TLPixelFormatToEnum(0x01080001, ns);
      // Reached only when nothing was thrown; FAIL returns from the test, so the remaining
      // namespaces are not tried.
      FAIL() << ns;
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_PARAMETER);
      EXPECT_STREQ(e.GetErrorMessage(), "Unsupported pixel format namespace.");
    }
    EXPECT_THROW(TLPixelFormatToSymbolicName(0x01080001, ns), Exception);
  }
}

TEST(PixelFormatTranslator, FormatsToCodesAndBits) {
  const struct {
    int format;
    // 0 stands for a format without a code, and its bits are then 0 too. In the other rows the
    // bits equal the third byte of the code: 0x010C0006 holds 0x0C, which is 12.
    uint64_t code;
    uint64_t bits;
  } cases[] = {
      {PixelFormat_RGB8Packed, 0x02180014, 24},
      {PixelFormat_RGBa10, 0, 0},
      {PixelFormat_Unknown, 0, 0},
      {PixelFormat_Uninitialized, 0, 0},
      {PixelFormat_YCbCr709_422_8, 0x02100041, 16},
      {PixelFormat_Raw16, 0x00100001, 16},
      {PixelFormat_Mono12Packed, 0x010C0006, 12},
      {PixelFormat_BGRa8, 0x02200017, 32},
      {PixelFormat_R12_Jpeg, 0x020C004A, 12},
      {PixelFormat_YUV411Packed, 0x020C001E, 12},
      {PixelFormat_YUV411_8_UYYVYY, 0x020C001E, 12},
      {PixelFormat_YUV8_UYV, 0x02180020, 24},
      {-1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(PixelFormatEnumToTLPixelFormat(c.format), c.code);
    EXPECT_EQ(PixelFormatEnumToBitsPerPixel(c.format), c.bits);
  }
  EXPECT_EQ(PixelFormatEnumToSymbolicName(PixelFormat_R8), "PixelFormat_R8");
  // The fallback name is built from the code, which is 0 for this format.
  EXPECT_EQ(PixelFormatEnumToSymbolicName(PixelFormat_RGBa10), "UNKNOWN_PIXELFORMAT_0");
}

// Every pixel format with a code comes back from its code (the two shared codes excepted), and
// the code counts of the tables are what the format list makes them.
TEST(PixelFormatTranslator, EveryCodedFormatRoundTrips) {
  int coded = 0;
  for (int f = 0; f <= PixelFormat_Uninitialized; ++f) {
    const uint64_t code = PixelFormatEnumToTLPixelFormat(f);
    // Formats without a code cannot come back; this also skips PixelFormat_Uninitialized, the
    // loop's last value.
    if (code == 0) continue;
    ++coded;
    // Where formats share a code, one of them wins: 0x020C001E belongs to both YUV411 formats and
    // comes back as YUV411_8_UYYVYY. The branches below name the formats that lose.
    const int back = GEVPixelFormatToEnum(code);
    if (f == PixelFormat_YUV411Packed) {
      EXPECT_EQ(back, PixelFormat_YUV411_8_UYYVYY);
    } else if (f == PixelFormat_YUV8_UYV) {
      EXPECT_EQ(back, PixelFormat_YUV444Packed);
    } else if (f == PixelFormat_RGB8Packed) {
      EXPECT_EQ(back, PixelFormat_RGB8);
    } else {
      EXPECT_EQ(back, f) << PixelFormatEnumToSymbolicName(f);
    }
    const int pfnc = PFNCPixelFormatToEnum(code);
    if (pfnc != PixelFormat_Unknown) {
      // Compares codes rather than formats, because a shared code may come back as a format other
      // than f.
      EXPECT_EQ(PixelFormatEnumToTLPixelFormat(pfnc), code);
    }
  }
  // Counts formats, not distinct codes, so both owners of 0x020C001E are included. Adding or
  // removing a coded format changes this number.
  EXPECT_EQ(coded, 104);
}

TEST(PixelFormatTranslator, ChannelsClassesAndTiles) {
  const struct {
    int format;
    // 0 does not mean that the format lacks a code: YUV411Packed has one and still expects 0
    // channels.
    uint32_t channels;
    // Tells sample layouts of equal depth apart: 12-bit Bayer samples are UINT12, UINT12p or
    // UINT12Packed.
    PixelFormatIntType type;
    // Bayer formats in packed or p layout expect PixelColorFilter_None here, so a tile cannot be
    // inferred from the format's name.
    PixelColorFilterEnums tile;
  } cases[] = {
      {PixelFormat_Mono8, 1, UINT8, PixelColorFilter_None},
      {PixelFormat_Mono10Packed, 0, UNKNOWN, PixelColorFilter_None},
      {PixelFormat_Mono12Packed, 1, UNKNOWN, PixelColorFilter_None},
      {PixelFormat_BayerRG12Packed, 1, UINT12Packed, PixelColorFilter_None},
      {PixelFormat_BayerGR10Packed, 1, UINT10Packed, PixelColorFilter_None},
      {PixelFormat_BayerRG12p, 1, UINT12p, PixelColorFilter_None},
      {PixelFormat_BayerBG12, 1, UINT12, PixelColorFilter_BayerBG},
      {PixelFormat_BayerGB8, 1, UINT8, PixelColorFilter_BayerGB},
      {PixelFormat_BayerGR16, 1, UINT16, PixelColorFilter_BayerGR},
      {PixelFormat_BayerRGPolarized16, 0, UINT16, PixelColorFilter_BayerRG},
      {PixelFormat_BayerRGPolarized8, 1, UINT8, PixelColorFilter_None},
      {PixelFormat_RGB12p, 0, UINT12p, PixelColorFilter_None},
      {PixelFormat_RGB10p, 3, UINT10p, PixelColorFilter_None},
      {PixelFormat_Coord3D_AC32f_Planar, 0, UNKNOWN, PixelColorFilter_None},
      {PixelFormat_Coord3D_AC32f, 0, FLOAT32, PixelColorFilter_None},
      {PixelFormat_YUV422Packed, 2, UINT8, PixelColorFilter_None},
      {PixelFormat_YUV411Packed, 0, UINT8, PixelColorFilter_None},
      {PixelFormat_BGRa16, 4, UINT16, PixelColorFilter_None},
      {PixelFormat_Mono8s, 1, INT8, PixelColorFilter_None},
      {PixelFormat_RGB16s, 3, INT16, PixelColorFilter_None},
      {PixelFormat_Raw8, 1, UINT8, PixelColorFilter_None},
      {PixelFormat_R12_Jpeg, 0, UNKNOWN, PixelColorFilter_None},
      {PixelFormat_Uninitialized, 0, UNKNOWN, PixelColorFilter_None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatEnumToSymbolicName(c.format));
    EXPECT_EQ(PixelFormatEnumToNumChannels(c.format), c.channels);
    EXPECT_EQ(PixelFormatEnumToIntType(c.format), c.type);
    EXPECT_EQ(PixelFormatEnumToColorFilter(c.format), c.tile);
  }
}

TEST(PixelFormatTranslator, ValueRanges) {
  float largest;
  const uint32_t bits = 0x7F7FFFFF;
  // Copies the bit pattern of the largest finite IEEE 754 float; memcpy avoids the undefined
  // behaviour of reading an integer through a float pointer.
  std::memcpy(&largest, &bits, sizeof largest);
  EXPECT_EQ(GetPixelFormatMax(PixelFormat_Mono8), 255.0f);
  EXPECT_EQ(GetPixelFormatMin(PixelFormat_Mono8s), -128.0f);
  EXPECT_EQ(GetPixelFormatMax(PixelFormat_Mono14), 16383.0f);
  // The lower bound of a float format is the negated largest value, not the smallest positive one.
  EXPECT_EQ(GetPixelFormatMin(PixelFormat_Mono32f), -largest);
  EXPECT_EQ(GetPixelFormatMax(PixelFormat_BayerRG12Packed), 4095.0f);
  for (int f : {int(PixelFormat_Mono10Packed), int(PixelFormat_LLCMono8), int(PixelFormat_R12_Jpeg),
                int(PixelFormat_Uninitialized)}) {
    try {
      GetPixelFormatMax(f);
      FAIL() << f;
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetError(), KELVORANE_ERR_NOT_IMPLEMENTED);
      // The message carries the symbolic name, so it is compared with a string built for each
      // format.
      EXPECT_EQ(std::string(e.GetErrorMessage()),
                "Cannot determine the min/max of pixel format: " + PixelFormatEnumToSymbolicName(f) + ".");
    }
  }
}

TEST(PixelFormatTranslator, ImageBytesRoundUpAndRefuseOverflow) {
  uint64_t bytes = 0;
  // Rounding applies to the whole image, not to each row: 5 x 2 pixels of 12 bits are 120 bits,
  // exactly 15 bytes, while rounding each 60-bit row up to 8 would give 16.
  ASSERT_TRUE(PixelFormatImageBytes(PixelFormat_Mono12Packed, 5, 2, &bytes));
  EXPECT_EQ(bytes, 15u);
  // 6 pixels of 10 bits are 60 bits, or 7.5 bytes, rounded up to 8.
  ASSERT_TRUE(PixelFormatImageBytes(PixelFormat_Mono10p, 6, 1, &bytes));
  EXPECT_EQ(bytes, 8u);
  // A format with 0 bits per pixel is refused instead of reported as an image of 0 bytes.
  EXPECT_FALSE(PixelFormatImageBytes(PixelFormat_RGBa10, 4, 4, &bytes));
  // The pixel count, 2^62, still fits in 64 bits; multiplying by the 48 bits of a pixel does not,
  // so the overflow must be caught at that step.
  EXPECT_FALSE(PixelFormatImageBytes(PixelFormat_RGB16, 1ull << 40, 1ull << 22, &bytes));
}

}  // namespace
