// 12-bit JPEG payloads (R12_Jpeg to B12_Jpeg) through the 12-bit build of the IJG library
// (libgdcmjpeg12). The codec reports failures by calling error_exit, which jumps back into Compress;
// Compress holds no object with a destructor, and the output grows in a malloc'ed block that the caller
// frees on every path.
#include "PayloadEncoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <gdcmjpeg/12/jpeglib.h>
// after jpeglib.h
#include <gdcmjpeg/12/jerror.h>
}

namespace norq::payload {
namespace {

static_assert(sizeof(JSAMPLE) == 2, "the 12-bit codec build keeps a sample in 16 bits");

constexpr uint32_t kMaxJpegSide = 65500;

// pub must stay the first member: cinfo->err points at it, and ExitOnError casts that pointer back
// to the whole struct.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The library requires error_exit not to return. The text is formatted into message before the
// jump, so EncodeJpeg12 can still read it once Compress has returned false.
void ExitOnError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  errors->pub.format_message(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

void OutputNothing(j_common_ptr) {}

// pub comes first for the cast from cinfo->dest in Grow. data and capacity describe the whole
// block, pub only its unused part.
struct Output {
  jpeg_destination_mgr pub;
  JOCTET* data;
  size_t capacity;
};

void InitOutput(j_compress_ptr) {}

// The library calls this when the block is full, so all old bytes are kept and writing goes on
// right behind them: 65536 bytes become 131072, with 65536 free. If realloc fails, out->data still
// holds the old block for the caller to free, and ERREXIT1 leaves through error_exit.
boolean Grow(j_compress_ptr cinfo) {
  auto* out = reinterpret_cast<Output*>(cinfo->dest);
  const size_t grown = out->capacity * 2;
  auto* data = static_cast<JOCTET*>(std::realloc(out->data, grown));
  if (data == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  out->data = data;
  out->pub.next_output_byte = data + out->capacity;
  out->pub.free_in_buffer = grown - out->capacity;
  out->capacity = grown;
  return TRUE;
}

void TermOutput(j_compress_ptr) {}

bool Compress(jpeg_compress_struct& cinfo, ErrorManager& errors, Output& out, const uint16_t* samples, uint32_t width,
              uint32_t height, int components, int quality, JSAMPLE* row) {
  // Has to precede the first library call, since an error in any call below lands here with a
  // nonzero value.
  if (setjmp(errors.jump) != 0) return false;
  jpeg_create_compress(&cinfo);
  out.pub.next_output_byte = out.data;
  out.pub.free_in_buffer = out.capacity;
  out.pub.init_destination = InitOutput;
  out.pub.empty_output_buffer = Grow;
  out.pub.term_destination = TermOutput;
  cinfo.dest = &out.pub;
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Reads in_color_space and input_components, so both are set above; it also resets quality and
  // sampling, so those are set below.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // The defaults subsample the chroma of colour images; factors of 1 keep every component at full
  // resolution.
  for (int c = 0; c < cinfo.num_components; ++c) {  // 4:4:4
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowSamples = size_t(width) * components;
  while (cinfo.next_scanline < height) {
    const uint16_t* in = samples + size_t(cinfo.next_scanline) * rowSamples;
    for (size_t i = 0; i < rowSamples; ++i) row[i] = static_cast<JSAMPLE>(in[i]);
    JSAMPROW rows[1] = {row};
    // Advances next_scanline, which moves the loop to the next row and finally ends it.
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

struct Freer {
  void* block;
  ~Freer() { std::free(block); }
};

}  // namespace

std::vector<uint8_t> EncodeJpeg12(const uint16_t* samples, uint32_t width, uint32_t height, int components,
                                  int quality) {
  if (width == 0 || height == 0 || width > kMaxJpegSide || height > kMaxJpegSide)
    throw PayloadError("EncodeJpeg12: image size " + std::to_string(width) + "x" + std::to_string(height) +
                       " is outside 1..65500 per side");
  if (samples == nullptr) throw PayloadError("EncodeJpeg12: samples are null");
  if (components != 1 && components != 3)
    throw PayloadError("EncodeJpeg12: " + std::to_string(components) + " components (1 or 3 are encoded)");
  if (quality < 1 || quality > 100)
    throw PayloadError("EncodeJpeg12: quality " + std::to_string(quality) + " is outside 1..100");
  // Widened before multiplying: 65500 x 65500 x 3 is about 12.9 billion, beyond 32 bits.
  const size_t count = size_t(width) * height * components;
  for (size_t i = 0; i < count; ++i)
    if (samples[i] > 4095) throw PayloadError("EncodeJpeg12: sample " + std::to_string(i) + " exceeds 12 bits");

  jpeg_compress_struct cinfo;
  ErrorManager errors;
  Output out;
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&out, 0, sizeof out);
  out.capacity = 65536;
  out.data = static_cast<JOCTET*>(std::malloc(out.capacity));
  // Left empty until Compress returns, because Grow may move the block. The out-of-memory branch
  // therefore frees out.data by hand, while the row is released by its own Freer.
  Freer data{nullptr};
  Freer row{std::malloc(size_t(width) * components * sizeof(JSAMPLE))};
  if (out.data == nullptr || row.block == nullptr) {
    std::free(out.data);
    throw PayloadError("EncodeJpeg12: out of memory");
  }
  // jpeg_std_error fills in every handler, so the two replacements must come after it.
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = ExitOnError;
  errors.pub.output_message = OutputNothing;
  errors.message[0] = '\0';
  const bool done =
      Compress(cinfo, errors, out, samples, width, height, components, quality, static_cast<JSAMPLE*>(row.block));
  data.block = out.data;  // after the codec's last realloc
  // Runs after success and failure alike, ahead of the throw, to release the codec's own memory.
  jpeg_destroy_compress(&cinfo);
  if (!done) throw PayloadError(std::string("EncodeJpeg12: compression failed: ") + errors.message);
  const uint8_t* begin = out.data;
  // free_in_buffer is the unused tail: a capacity of 131072 with 31072 free gives a payload of
  // 100000 bytes.
  return std::vector<uint8_t>(begin, begin + (out.capacity - out.pub.free_in_buffer));
}

}  // namespace norq::payload
