// Streams whose samples have more than 8 bits, through the 12-bit build of the IJG library
// (libgdcmjpeg12, whose exported names carry the gdcmjpeg12_ prefix; its headers map the plain names).
// The codec reports failures by calling error_exit, which jumps back here; the functions that set the
// jump point hold no object with a destructor, and every buffer lives in the codec's own pools, so
// jpeg_destroy_decompress releases everything on every path.
#include "convert/JpegPayloadDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <gdcmjpeg/12/jpeglib.h>
// after jpeglib.h
#include <gdcmjpeg/12/jerror.h>
}

namespace Kelvorane {
namespace JpegPayload {
namespace {

static_assert(sizeof(JSAMPLE) == 2, "the 12-bit codec build keeps a sample in 16 bits");

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void ExitOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

// Warnings (corrupt or truncated data) end the decode as errors do, as the 8-bit path's codec is told to.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) ExitOnError(cinfo);
}

void OutputNothing(j_common_ptr) {}

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

// The whole stream is handed over at once: a request for more means the data ended early.
boolean FillInput(j_decompress_ptr cinfo) {
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kEndOfImage;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& src = *cinfo->src;
  if (static_cast<unsigned long>(count) > src.bytes_in_buffer) {
    FillInput(cinfo);
    return;
  }
  src.next_input_byte += count;
  src.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// One RGB channel (0 red, 1 green, 2 blue) of a 12-bit YCbCr sample, in the JFIF fixed-point arithmetic
// (16 fraction bits, rounded) and clamped to 0..4095.
uint16_t YccToRgb(int y, int cb, int cr, int channel) {
  constexpr int kCentre = 2048, kMax = 4095;
  constexpr int64_t kHalf = int64_t{1} << 15;
  auto fix = [](double v) { return static_cast<int64_t>(v * 65536.0 + 0.5); };
  cb -= kCentre;
  cr -= kCentre;
  int64_t v = y;
  if (channel == 0) v += (fix(1.40200) * cr + kHalf) >> 16;
  if (channel == 1) v += (-fix(0.34414) * cb + kHalf - fix(0.71414) * cr) >> 16;
  if (channel == 2) v += (fix(1.77200) * cb + kHalf) >> 16;
  return static_cast<uint16_t>(v < 0 ? 0 : v > kMax ? kMax : v);
}

// Runs the codec; `stage` tells the caller which step failed when the codec jumps out.
int32_t Run(jpeg_decompress_struct& cinfo, ErrorManager& errors, jpeg_source_mgr& source, const uint8_t* src,
            uint64_t srcBytes, const JpegTarget& target, volatile int32_t& stage) {
  if (setjmp(errors.jump) != 0) return stage;
  stage = kJpegCodec;
  jpeg_create_decompress(&cinfo);
  source.next_input_byte = src;
  source.bytes_in_buffer = static_cast<size_t>(srcBytes);
  source.init_source = InitSource;
  source.fill_input_buffer = FillInput;
  source.skip_input_data = SkipInput;
  source.resync_to_restart = jpeg_resync_to_restart;
  source.term_source = TermSource;
  cinfo.src = &source;

  stage = kJpegStream;
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.num_components != 1 && cinfo.num_components != 3) return kJpegCodec;
  if (target.colour == JpegColour::None) return kJpegCodec;
  // Only 16-bit grey and red-green-blue destinations take more than 8 bits per sample.
  if (target.bytesPerSample != 2 || (target.colour != JpegColour::Gray && target.colour != JpegColour::RGB))
    return kJpegParameters;
  if (cinfo.image_width != target.width || cinfo.image_height != target.height) return kJpegParameters;
  const uint64_t channels = target.colour == JpegColour::Gray ? 1 : 3;
  const uint64_t rowBytes = uint64_t(target.width) * channels * 2;
  if (target.data == nullptr || rowBytes * target.height > target.bytes) return kJpegParameters;

  // A grey stream is decoded as grey and repeated into every channel.
  // A colour stream in YCbCr is taken as YCbCr and turned into RGB here: the codec's own 12-bit
  // conversion reads outside its tables on some damaged streams. Same arithmetic, clamped the same way.
  const bool ycc = channels == 3 && cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr;
  cinfo.out_color_space = cinfo.num_components == 1 || channels == 1 ? JCS_GRAYSCALE : ycc ? JCS_YCbCr : JCS_RGB;
  stage = kJpegParameters;
  jpeg_start_decompress(&cinfo);
  const int decoded = cinfo.output_components;
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              cinfo.output_width * JDIMENSION(decoded), 1);
  stage = kJpegData;
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION y = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) return kJpegData;
    uint8_t* out = target.data + uint64_t(y) * rowBytes;
    const JSAMPLE* in = row[0];
    if (ycc) {
      for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
        const uint16_t rgb[3] = {YccToRgb(in[x * 3], in[x * 3 + 1], in[x * 3 + 2], 0),
                                 YccToRgb(in[x * 3], in[x * 3 + 1], in[x * 3 + 2], 1),
                                 YccToRgb(in[x * 3], in[x * 3 + 1], in[x * 3 + 2], 2)};
        std::memcpy(out + uint64_t(x) * 6, rgb, 6);
      }
      continue;
    }
    for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
      for (uint64_t c = 0; c < channels; ++c) {
        const uint16_t v = static_cast<uint16_t>(in[decoded == 1 ? x : x * 3 + c]);
        std::memcpy(out + (x * channels + c) * 2, &v, 2);
      }
    }
  }
  stage = kJpegCodec;
  jpeg_finish_decompress(&cinfo);
  return kJpegOk;
}

}  // namespace

int32_t Decode12(const uint8_t* src, uint64_t srcBytes, const JpegTarget& target) {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  jpeg_source_mgr source;
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&source, 0, sizeof source);
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = ExitOnError;
  errors.pub.emit_message = EmitMessage;
  errors.pub.output_message = OutputNothing;
  volatile int32_t stage = kJpegCodec;
  const int32_t status = Run(cinfo, errors, source, src, srcBytes, target, stage);
  jpeg_destroy_decompress(&cinfo);
  return status;
}

}  // namespace JpegPayload
}  // namespace Kelvorane
