#pragma once
// Value types of images: integer class of a pixel format, image status, colour processing,
// payload types, image-file formats and the save option records.

#include "PixelFormatEnums.h"

namespace Kelvorane {

// Integer class of a pixel format; decides an image's largest and smallest value.
enum PixelFormatIntType {
  UINT8 = 0,
  INT8 = 1,
  UINT10 = 2,
  UINT10p = 3,
  UINT10Packed = 4,
  UINT12 = 5,
  UINT12p = 6,
  UINT12Packed = 7,
  UINT14 = 8,
  UINT16 = 9,
  INT16 = 10,
  FLOAT32 = 11,
  UNKNOWN = 12
};

// Status of an acquired image; Image::GetImageStatusDescription gives the text of each.
enum ImageStatus {
  IMAGE_UNKNOWN_ERROR = -1,
  IMAGE_NO_ERROR = 0,
  IMAGE_CRC_CHECK_FAILED = 1,
  IMAGE_DATA_OVERFLOW = 2,
  IMAGE_MISSING_PACKETS = 3,
  IMAGE_LEADER_INCOMPLETE = 4,
  IMAGE_TRAILER_INCOMPLETE = 5,
  IMAGE_INCONSISTENT_PACKET_ID = 6,
  IMAGE_LEADER_MISSING = 7,
  IMAGE_TRAILER_MISSING = 8,
  IMAGE_DATA_INCOMPLETE = 9,
  IMAGE_INFO_CORRUPTED = 10,
  IMAGE_CHUNK_DATA_INVALID = 11,
  IMAGE_NO_SYSTEM_RESOURCES = 12
};

// How a Bayer image is turned into colour. 0 stands for the process-wide default
// (Image::GetDefaultColorProcessing); values above 10 are refused by the conversion.
enum ColorProcessingAlgorithm {
  COLOR_PROCESSING_DEFAULT = 0,
  COLOR_PROCESSING_NONE = 1,
  COLOR_PROCESSING_BLOCK = 2,
  COLOR_PROCESSING_NEAREST_NEIGHBOUR = 3,
  COLOR_PROCESSING_BILINEAR = 4,
  COLOR_PROCESSING_EDGE_SENSING = 5,
  COLOR_PROCESSING_HIGH_QUALITY_LINEAR = 6,
  COLOR_PROCESSING_CFA_INTERPOLATION = 7,
  COLOR_PROCESSING_DIRECTIONAL_FILTER = 8,
  COLOR_PROCESSING_GRADIENTS = 9,
  COLOR_PROCESSING_WEIGHTED_DIRECTIONAL_FILTER = 10
};

// Payload type of a buffer or of a reset: the transport layer's types, and the producer's own
// compressed payloads from 1002 on.
enum PayloadTypeInfoIDs {
  PAYLOADTYPE_UNKNOWN = 0,
  PAYLOADTYPE_IMAGE = 1,
  PAYLOADTYPE_RAW_DATA = 2,
  PAYLOADTYPE_FILE = 3,
  PAYLOADTYPE_CHUNK_DATA = 4,
  PAYLOADTYPE_JPEG = 5,
  PAYLOADTYPE_JPEG2000 = 6,
  PAYLOADTYPE_H264 = 7,
  PAYLOADTYPE_CHUNK_ONLY = 8,
  PAYLOADTYPE_DEVICE_SPECIFIC = 9,
  PAYLOADTYPE_MULTI_PART = 10,
  PAYLOADTYPE_GENDC = 11,
  PAYLOADTYPE_CUSTOM_ID = 1000,
  PAYLOADTYPE_LOSSLESS_COMPRESSED = 1002,
  PAYLOADTYPE_LOSSY_COMPRESSED = 1003,
  PAYLOADTYPE_LOSSLESS_COMPRESSED_CHUNK = 1004,
  PAYLOADTYPE_LOSSLESS_COMPRESSED_EXTENDED = 1005,
  PAYLOADTYPE_LOSSY_COMPRESSED_CHUNK = 1006
};

// File format of Image::Save. FROM_EXTENSION takes it from the path; JPEG12_C writes a camera's
// 12-bit JPEG payload as it came.
enum ImageFileFormat {
  FROM_EXTENSION = -1,
  PGM = 0,
  PPM = 1,
  BMP = 2,
  JPEG = 3,
  JPEG2000 = 4,
  TIFF = 5,
  PNG = 6,
  RAW = 7,
  JPEG12_C = 8
};

// Option records of Image::Save; each selects its file format.
struct PGMOption {
  bool binary = true;  // false: ASCII file
};

struct PPMOption {
  bool binary = true;
};

struct BMPOption {
  bool indexed8Bit = false;  // true: quantised to a 256-colour palette
};

struct JPEGOption {
  bool progressive = false;
  unsigned int quality = 75;
};

struct JPG2Option {
  unsigned int rate = 0;  // compression rate; 0 is the file library's default, 1 lossless
};

struct TIFFOption {
  enum TIFFCompression {
    NONE = 1,
    PACKBITS = 2,
    DEFLATE = 3,
    ADOBE_DEFLATE = 4,
    CCITTFAX3 = 5,
    CCITTFAX4 = 6,
    LZW = 7,
    JPEG = 8
  };
  TIFFCompression compression = LZW;
};

struct PNGOption {
  bool interlaced = false;
  unsigned int level = 6;  // 0-9
};

}  // namespace Kelvorane
