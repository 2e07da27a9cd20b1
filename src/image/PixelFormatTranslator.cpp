// Pixel-format tables and lookups. The tables are lists of rows turned once into ordered maps in
// which the first row of a duplicated key wins; nothing is written to them afterwards, so lookups
// take no lock.
#include "image/PixelFormatTranslator.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

// Translates the pixel-format codes a transport layer reports into the library's enum values and
// names, and answers questions about a format: bits per pixel, channels, integer class, colour
// filter, value limits and image bytes. A code lookup picks the maps of its namespace, which are
// built from the constant rows on first use and point back into those rows. The way back from an
// enum value runs through the GigE Vision rows alone, and bit depth and name are then derived from
// the code found there. Channels and integer classes come from byte tables computed at compile
// time and indexed by the enum value. Lookups answer an unknown format with a neutral value, while
// an unknown namespace or a format without value limits throws.
KELV_SOURCE_UNIT("PixelFormatTranslator");

namespace Kelvorane {

namespace {

// One row of a namespace table. The maps keep pointers to rows, so a row must have static storage
// and must not be a temporary.
struct Row {
  // Bits 16 to 23 hold the bits per pixel, which TLPixelFormatToBitsPerPixel reads straight from
  // here: 0x010A0046 carries 0x0A, so 10 bits. A wrong code therefore also gives wrong image
  // sizes.
  uint64_t code;
  const char* name;
  PixelFormatEnums format;
};

// PFNC 32-bit namespace: name, code, pixel format.
constexpr Row kPfncRows[] = {
    {0x01010037, "Mono1p", PixelFormat_Mono1p},
    {0x01020038, "Mono2p", PixelFormat_Mono2p},
    {0x01040039, "Mono4p", PixelFormat_Mono4p},
    {0x01080001, "Mono8", PixelFormat_Mono8},
    {0x01080002, "Mono8s", PixelFormat_Mono8s},
    {0x01100003, "Mono10", PixelFormat_Mono10},
    {0x010A0046, "Mono10p", PixelFormat_Mono10p},
    {0x01100005, "Mono12", PixelFormat_Mono12},
    {0x010C0047, "Mono12p", PixelFormat_Mono12p},
    {0x01100025, "Mono14", PixelFormat_Mono14},
    {0x01100007, "Mono16", PixelFormat_Mono16},
    {0x010800C9, "R8", PixelFormat_R8},
    {0x010800CD, "G8", PixelFormat_G8},
    {0x010800D1, "B8", PixelFormat_B8},
    {0x01080008, "BayerGR8", PixelFormat_BayerGR8},
    {0x01080009, "BayerRG8", PixelFormat_BayerRG8},
    {0x0108000A, "BayerGB8", PixelFormat_BayerGB8},
    {0x0108000B, "BayerBG8", PixelFormat_BayerBG8},
    {0x0110000C, "BayerGR10", PixelFormat_BayerGR10},
    {0x0110000D, "BayerRG10", PixelFormat_BayerRG10},
    {0x0110000E, "BayerGB10", PixelFormat_BayerGB10},
    {0x0110000F, "BayerBG10", PixelFormat_BayerBG10},
    {0x010A0056, "BayerGR10p", PixelFormat_BayerGR10p},
    {0x010A0058, "BayerRG10p", PixelFormat_BayerRG10p},
    {0x010A0054, "BayerGB10p", PixelFormat_BayerGB10p},
    {0x010A0052, "BayerBG10p", PixelFormat_BayerBG10p},
    {0x01100010, "BayerGR12", PixelFormat_BayerGR12},
    {0x01100011, "BayerRG12", PixelFormat_BayerRG12},
    {0x01100012, "BayerGB12", PixelFormat_BayerGB12},
    {0x01100013, "BayerBG12", PixelFormat_BayerBG12},
    {0x010C0057, "BayerGR12p", PixelFormat_BayerGR12p},
    {0x010C0059, "BayerRG12p", PixelFormat_BayerRG12p},
    {0x010C0055, "BayerGB12p", PixelFormat_BayerGB12p},
    {0x010C0053, "BayerBG12p", PixelFormat_BayerBG12p},
    {0x0110002E, "BayerGR16", PixelFormat_BayerGR16},
    {0x0110002F, "BayerRG16", PixelFormat_BayerRG16},
    {0x01100030, "BayerGB16", PixelFormat_BayerGB16},
    {0x01100031, "BayerBG16", PixelFormat_BayerBG16},
    {0x02180014, "RGB8", PixelFormat_RGB8},
    {0x02180015, "BGR8", PixelFormat_BGR8},
    {0x02200016, "RGBa8", PixelFormat_RGBa8},
    {0x02200017, "BGRa8", PixelFormat_BGRa8},
    {0x02300018, "RGB10", PixelFormat_RGB10},
    {0x02300019, "BGR10", PixelFormat_BGR10},
    {0x0230001A, "RGB12", PixelFormat_RGB12},
    {0x0230001B, "BGR12", PixelFormat_BGR12},
    {0x0230004B, "BGR16", PixelFormat_BGR16},
    {0x02300033, "RGB16", PixelFormat_RGB16},
    {0x02100035, "RGB565p", PixelFormat_RGB565p},
    {0x02100036, "BGR565p", PixelFormat_BGR565p},
    {0x020C001E, "YUV411_8_UYYVYY", PixelFormat_YUV411_8_UYYVYY},
    {0x02100032, "YUV422_8", PixelFormat_YUV422_8},
    {0x02180020, "YUV8_UYV", PixelFormat_YUV8_UYV},
    {0x02180021, "RGB8_Planar", PixelFormat_RGB8_Planar},
    {0x02300022, "RGB10_Planar", PixelFormat_RGB10_Planar},
    {0x02300023, "RGB12_Planar", PixelFormat_RGB12_Planar},
    {0x02300024, "RGB16_Planar", PixelFormat_RGB16_Planar},
    {0x0210003B, "YCbCr422_8", PixelFormat_YCbCr422_8},
    {0x020C003C, "YCbCr411_8_CbYYCrYY", PixelFormat_YCbCr411_8_CbYYCrYY},
    {0x020C005A, "YCbCr411_8", PixelFormat_YCbCr411_8},
    {0x0218005B, "YCbCr8", PixelFormat_YCbCr8},
    {0x0218003A, "YCbCr8_CbYCr", PixelFormat_YCbCr8_CbYCr},
    {0x02100043, "YCbCr422_8_CbYCrY", PixelFormat_YCbCr422_8_CbYCrY},
    {0x020C003F, "YCbCr601_411_8_CbYYCrYY", PixelFormat_YCbCr601_411_8_CbYYCrYY},
    {0x0210003E, "YCbCr601_422_8", PixelFormat_YCbCr601_422_8},
    {0x0218003D, "YCbCr601_8_CbYCr", PixelFormat_YCbCr601_8_CbYCr},
    {0x02100041, "YCbCr709_422_8", PixelFormat_YCbCr709_422_8},
};

// The GigE Vision namespace holds every PFNC row but R8, G8, B8 and YUV411_8_UYYVYY, with
// YUV444Packed placed before YUV8_UYV (so it wins their shared code), and then its own rows below
// (PixelFormat_Unknown: a name without an entry).
bool PfncRowInGev(const Row& row) {
  // These four formats come back in kGevOwnRows under the same codes but other names. If their
  // PFNC rows stayed in, they would come first and win: 0x020C001E would be named YUV411_8_UYYVYY
  // instead of YUV411_8.
  return row.format != PixelFormat_R8 && row.format != PixelFormat_G8 && row.format != PixelFormat_B8 &&
         row.format != PixelFormat_YUV411_8_UYYVYY;
}
// Kept outside the arrays because its place is in the middle of the PFNC rows. The YUV8_UYV row
// still follows it in the list, so that format keeps its way back to code 0x02180020.
constexpr Row kGevYUV444Packed{0x02180020, "YUV444Packed", PixelFormat_YUV444Packed};

// Order matters where a code occurs twice: 0x020C001E answers with the YUV411_8 row, and the
// YUV411_Packed row after it can only matter for the lookup from format to code.
constexpr Row kGevOwnRows[] = {
    {0x010C0004, "Mono10Packed", PixelFormat_Mono10Packed},
    {0x010C0006, "Mono12Packed", PixelFormat_Mono12Packed},
    {0x81100020, "Mono16s", PixelFormat_Mono16s},
    {0x81200001, "Mono32f", PixelFormat_Mono32f},
    {0x010800C9, "PixelFormat_R8", PixelFormat_R8},
    {0x010800CD, "PixelFormat_G8", PixelFormat_G8},
    {0x010800D1, "PixelFormat_B8", PixelFormat_B8},
    {0x010C0026, "BayerGR10Packed", PixelFormat_BayerGR10Packed},
    {0x010C0027, "BayerRG10Packed", PixelFormat_BayerRG10Packed},
    {0x010C0028, "BayerGB10Packed", PixelFormat_BayerGB10Packed},
    {0x010C0029, "BayerBG10Packed", PixelFormat_BayerBG10Packed},
    {0x010C002A, "BayerGR12Packed", PixelFormat_BayerGR12Packed},
    {0x010C002B, "BayerRG12Packed", PixelFormat_BayerRG12Packed},
    {0x010C002C, "BayerGB12Packed", PixelFormat_BayerGB12Packed},
    {0x010C002D, "BayerBG12Packed", PixelFormat_BayerBG12Packed},
    {0x82800001, "RGBa32f", PixelFormat_RGBa32f},
    {0x82300001, "RGB16s", PixelFormat_RGB16s},
    {0x82600001, "RGB32f", PixelFormat_RGB32f},
    {0x0220001C, "RGB10V1Packed", PixelFormat_Unknown},
    {0x0220001D, "RGB10V2Packed", PixelFormat_Unknown},
    {0x02240034, "RGB12V1Packed", PixelFormat_Unknown},
    {0x020C001E, "YUV411_8", PixelFormat_YUV411_8_UYYVYY},
    {0x020C001E, "YUV411_Packed", PixelFormat_YUV411Packed},
    {0x0210001F, "YUV422Packed", PixelFormat_YUV422Packed},
    {0x02180040, "YCbCr709_8", PixelFormat_Unknown},
    {0x02180042, "YCbCr709_411_8", PixelFormat_Unknown},
    {0x00080001, "Raw8", PixelFormat_Raw8},
    {0x00100001, "Raw16", PixelFormat_Raw16},
    {0x020C004A, "R12_Jpeg", PixelFormat_R12_Jpeg},
    {0x020C004B, "GR12_Jpeg", PixelFormat_GR12_Jpeg},
    {0x020C004C, "GB12_Jpeg", PixelFormat_GB12_Jpeg},
    {0x020C004D, "B12_Jpeg", PixelFormat_B12_Jpeg},
    {0x01080060, "Polarized8", PixelFormat_Polarized8},
    {0x010A0061, "Polarized10p", PixelFormat_Polarized10p},
    {0x010C0062, "Polarized12p", PixelFormat_Polarized12p},
    {0x01100063, "Polarized16", PixelFormat_Polarized16},
    {0x01080064, "BayerRGPolarized8", PixelFormat_BayerRGPolarized8},
    {0x010A0065, "BayerRGPolarized10p", PixelFormat_BayerRGPolarized10p},
    {0x010C0066, "BayerRGPolarized12p", PixelFormat_BayerRGPolarized12p},
    {0x01100067, "BayerRGPolarized16", PixelFormat_BayerRGPolarized16},
    {0x81080070, "LLCMono8", PixelFormat_LLCMono8},
    {0x81080071, "LLCBayerRG8", PixelFormat_LLCBayerRG8},
    {0x81080080, "JPEGMono8", PixelFormat_JPEGMono8},
    {0x81080081, "JPEGColor8", PixelFormat_JPEGColor8},
};

// The GigE Vision rows in their order.
const std::vector<const Row*>& GevRows() {
  // A function-local static is initialised once even when several threads arrive together. The
  // list holds addresses of constant rows, which stay valid for the whole run.
  static const std::vector<const Row*> rows = [] {
    std::vector<const Row*> list;
    for (const Row& row : kPfncRows) {
      if (!PfncRowInGev(row)) continue;
      if (row.format == PixelFormat_YUV8_UYV) list.push_back(&kGevYUV444Packed);
      list.push_back(&row);
    }
    // The own rows go last, so a PFNC row that stayed in the list would win over an own row of the
    // same code.
    for (const Row& row : kGevOwnRows) list.push_back(&row);
    return list;
  }();
  return rows;
}

// Lookup from code to row for one namespace. The pointers do not own the rows.
struct CodeMaps {
  std::map<uint64_t, const Row*> byCode;  // first row of each code
};

// The order of the rows passed in decides which one answers for a shared code, so callers must not
// sort or regroup them.
CodeMaps BuildCodeMap(const std::vector<const Row*>& rows) {
  CodeMaps maps;
  // emplace leaves an existing key alone, which is what makes the first row win. For 0x02180020 in
  // the GigE Vision list, YUV444Packed is stored and YUV8_UYV is then dropped; assigning through
  // the index operator would reverse that.
  for (const Row* row : rows) maps.byCode.emplace(row->code, row);
  return maps;
}

const CodeMaps& GevMaps() {
  static const CodeMaps maps = BuildCodeMap(GevRows());
  return maps;
}

// Uses the PFNC rows unfiltered, so 0x010800C9 is named R8 here and PixelFormat_R8 in the GigE
// Vision maps.
const CodeMaps& PfncMaps() {
  static const CodeMaps maps = [] {
    std::vector<const Row*> rows;
    // The loop variable must stay a reference: the address of a copy would dangle in the finished
    // map. The vector itself may go, since only the pointers in it are kept.
    for (const Row& row : kPfncRows) rows.push_back(&row);
    return BuildCodeMap(rows);
  }();
  return maps;
}

// Pixel format to GigE Vision code: every GEV row with an entry (first row of an entry wins),
// and RGB8Packed with the code of RGB8.
const std::map<int32_t, uint64_t>& EnumToCodeMap() {
  // Built from the GigE Vision rows, which still cover each format of the PFNC table, because the
  // four formats filtered out there return among the own rows.
  static const std::map<int32_t, uint64_t> map = [] {
    std::map<int32_t, uint64_t> m;
    for (const Row* row : GevRows()) {
      // Rows without an entry would all share the key PixelFormat_Unknown. The first of them,
      // 0x0220001C, would then become its code and give an unknown format 32 bits per pixel
      // instead of 0.
      if (row->format != PixelFormat_Unknown) m.emplace(row->format, row->code);
    }
    // No row carries this format, so it is added by hand. The way back is not symmetric: code
    // 0x02180014 answers PixelFormat_RGB8.
    m.emplace(PixelFormat_RGB8Packed, 0x02180014);
    return m;
  }();
  return map;
}

// PixelFormat_Unknown has two meanings here: the code is not listed, or it is listed with a name
// only, such as RGB10V1Packed. NameOf tells the two apart.
PixelFormatEnums EnumOf(const CodeMaps& maps, uint64_t code) {
  auto it = maps.byCode.find(code);
  return it == maps.byCode.end() ? PixelFormat_Unknown : it->second->format;
}

std::string NameOf(const CodeMaps& maps, uint64_t code) {
  auto it = maps.byCode.find(code);
  if (it != maps.byCode.end()) return it->second->name;
  // Room for the 16 hex digits of the largest 64-bit code and the terminator.
  char hex[24];
  // Lower-case digits without prefix or padding: an unlisted code 0x1AB gives
  // UNKNOWN_PIXELFORMAT_1ab.
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(code));
  return std::string("UNKNOWN_PIXELFORMAT_") + hex;
}

// Per-pixel-format byte tables for values 0 to 246, written as lists of inclusive ranges.
constexpr int kByteTableSize = 247;

// Both ends must lie within 0 and kByteTableSize - 1. The tables are evaluated at compile time, so
// an index outside the array stops the build instead of writing past it.
struct Range {
  int first;
  int last;
};

// Writes the value over each listed range. A position covered by two calls keeps the value of the
// later one.
template <size_t N>
constexpr void Fill(unsigned char (&table)[kByteTableSize], const Range (&ranges)[N], unsigned char value) {
  for (const Range& r : ranges) {
    for (int v = r.first; v <= r.last; ++v) table[v] = value;
  }
}

struct ByteTables {
  // Positions in no list keep 0 channels, for example 16.
  unsigned char channels[kByteTableSize] = {};
  // Holds PixelFormatIntType values narrowed to a byte, so the enumerators stored here must fit
  // into 0 to 255.
  unsigned char intType[kByteTableSize] = {};
};

// The two tables are filled independently, so a new enum value needs its place in both. Value 34
// falls into the one-channel range 30 to 55 and the uint10p range 34 to 38. Value 11 has one
// channel but no class, so asking for its limits throws.
constexpr ByteTables BuildByteTables() {
  ByteTables t;
  constexpr Range one[] = {{0, 1}, {3, 15}, {19, 23}, {30, 55}, {92, 103}, {139, 143}, {233, 237}, {245, 246}};
  constexpr Range two[] = {{17, 17}, {25, 25}, {188, 196}, {203, 212}, {219, 228}, {231, 232}};
  constexpr Range three[] = {{2, 2},   {18, 18}, {24, 24},   {27, 27},   {63, 70},   {72, 77},
                             {85, 87}, {90, 91}, {182, 186}, {197, 201}, {213, 217}, {229, 229}};
  constexpr Range four[] = {{28, 28}, {56, 62}, {78, 84}, {154, 181}};
  Fill(t.channels, one, 1);
  Fill(t.channels, two, 2);
  Fill(t.channels, three, 3);
  Fill(t.channels, four, 4);

  // Marks the whole table as unclassified first. This must come before the Fill calls below, which
  // it would otherwise wipe out.
  for (unsigned char& v : t.intType) v = UNKNOWN;
  constexpr Range uint8[] = {{0, 0},     {2, 6},     {16, 18},   {24, 28},   {56, 56},   {63, 64},
                             {92, 92},   {96, 96},   {100, 100}, {104, 105}, {114, 115}, {124, 124},
                             {129, 129}, {134, 134}, {141, 141}, {144, 144}, {149, 149}, {154, 154},
                             {161, 161}, {168, 168}, {175, 175}, {182, 182}, {187, 188}, {197, 197},
                             {202, 204}, {213, 213}, {218, 220}, {229, 233}, {237, 237}, {246, 246}};
  constexpr Range int8[] = {{42, 42}};
  constexpr Range uint10[] = {{43, 43},   {48, 48},   {50, 50},   {52, 52},   {54, 54},   {57, 57},
                              {65, 66},   {78, 78},   {85, 85},   {93, 93},   {97, 97},   {101, 101},
                              {145, 145}, {150, 150}, {155, 155}, {162, 162}, {169, 169}, {176, 176},
                              {183, 183}, {189, 190}, {198, 198}, {205, 206}, {214, 214}, {221, 222}};
  constexpr Range uint10p[] = {{34, 38},   {58, 58},   {67, 68},   {79, 79},   {86, 86},   {106, 107},
                               {116, 117}, {125, 125}, {130, 130}, {135, 135}, {146, 146}, {151, 151},
                               {156, 156}, {163, 163}, {170, 170}, {177, 177}, {184, 184}, {191, 192},
                               {199, 199}, {207, 208}, {215, 215}, {223, 224}, {234, 234}, {238, 238}};
  constexpr Range uint10packed[] = {{30, 33}};
  constexpr Range uint12[] = {{44, 44},   {49, 49},   {51, 51},   {53, 53},   {55, 55},   {59, 59},
                              {69, 70},   {80, 80},   {87, 87},   {94, 94},   {98, 98},   {102, 102},
                              {147, 147}, {152, 152}, {157, 157}, {164, 164}, {171, 171}, {178, 178},
                              {185, 185}, {193, 194}, {200, 200}, {209, 210}, {216, 216}, {225, 226}};
  constexpr Range uint12p[] = {{19, 23},   {60, 60},   {71, 71},   {81, 81},   {88, 88},   {108, 109},
                               {118, 119}, {126, 126}, {131, 131}, {136, 136}, {148, 148}, {153, 153},
                               {158, 158}, {165, 165}, {172, 172}, {179, 179}, {186, 186}, {195, 196},
                               {201, 201}, {211, 212}, {217, 217}, {227, 228}, {235, 235}, {239, 239}};
  constexpr Range uint12packed[] = {{12, 15}};
  constexpr Range uint14[] = {{45, 45},   {61, 61},   {72, 72},   {82, 82},  {89, 89},
                              {159, 159}, {166, 166}, {173, 173}, {180, 180}};
  constexpr Range uint16[] = {{1, 1},     {7, 10},    {62, 62},   {73, 73},   {76, 76},   {83, 83},
                              {90, 90},   {95, 95},   {99, 99},   {103, 103}, {110, 111}, {120, 121},
                              {127, 127}, {132, 132}, {137, 137}, {142, 142}, {160, 160}, {167, 167},
                              {174, 174}, {181, 181}, {236, 236}, {240, 240}, {245, 245}};
  constexpr Range int16[] = {{46, 46}, {74, 74}};
  constexpr Range float32[] = {{47, 47},   {75, 75},   {84, 84},   {112, 113}, {122, 122},
                               {128, 128}, {133, 133}, {138, 138}, {143, 143}};
  Fill(t.intType, uint8, UINT8);
  Fill(t.intType, int8, INT8);
  Fill(t.intType, uint10, UINT10);
  Fill(t.intType, uint10p, UINT10p);
  Fill(t.intType, uint10packed, UINT10Packed);
  Fill(t.intType, uint12, UINT12);
  Fill(t.intType, uint12p, UINT12p);
  Fill(t.intType, uint12packed, UINT12Packed);
  Fill(t.intType, uint14, UINT14);
  Fill(t.intType, uint16, UINT16);
  Fill(t.intType, int16, INT16);
  Fill(t.intType, float32, FLOAT32);
  return t;
}

constexpr ByteTables kByteTables = BuildByteTables();

// Guards each index into the byte tables. The parameter is a plain int32_t, so negative and too
// large values do reach this test.
bool InByteTable(int32_t pixelFormat) { return pixelFormat >= 0 && pixelFormat < kByteTableSize; }

// The noreturn mark lets the two namespace-dependent lookups end in this call without a return
// statement.
[[noreturn]] void RaiseNamespace(const char* function) {
  KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, function, GetPixelFormatNamespaceMessage());
}

// Range of one integer class, or false for UNKNOWN.
bool ClassRange(PixelFormatIntType type, float* largest, float* smallest) {
  float maxFloat;
  // The bit pattern of the largest finite 32-bit IEEE float, about 3.4e38. It is copied bytewise
  // because reading an integer through a float pointer is undefined behaviour.
  const uint32_t maxBits = 0x7F7FFFFF;
  std::memcpy(&maxFloat, &maxBits, sizeof maxFloat);
  switch (type) {
    case UINT8:
      *largest = 255.0f;
      *smallest = 0.0f;
      return true;
    case INT8:
      *largest = 127.0f;
      *smallest = -128.0f;
      return true;
    // How samples are packed in memory does not change their range: ten bits give 2^10 - 1 = 1023
    // in each of the three layouts.
    case UINT10:
    case UINT10p:
    case UINT10Packed:
      *largest = 1023.0f;
      *smallest = 0.0f;
      return true;
    case UINT12:
    case UINT12p:
    case UINT12Packed:
      *largest = 4095.0f;
      *smallest = 0.0f;
      return true;
    case UINT14:
      *largest = 16383.0f;
      *smallest = 0.0f;
      return true;
    case UINT16:
      *largest = 65535.0f;
      *smallest = 0.0f;
      return true;
    case INT16:
      *largest = 32767.0f;
      *smallest = -32768.0f;
      return true;
    case FLOAT32:
      *largest = maxFloat;
      *smallest = -maxFloat;
      return true;
    // Takes UNKNOWN, and would also take a class added to the enum without limits here, which then
    // raises the error in RangeLimit.
    default:
      return false;
  }
}

// Shared body of GetPixelFormatMax and GetPixelFormatMin; the function argument names the public
// caller in the exception.
float RangeLimit(int32_t pixelFormat, bool largest, const char* function) {
  float high = 0.0f;
  float low = 0.0f;
  // A value outside the tables and a value without a class end in the same error. If the format
  // also has no code, the message names it UNKNOWN_PIXELFORMAT_0.
  if (!InByteTable(pixelFormat) || !ClassRange(PixelFormatEnumToIntType(pixelFormat), &high, &low)) {
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, function,
               GetPixelFormatMinMaxMessage(PixelFormatEnumToSymbolicName(pixelFormat)));
  }
  return largest ? high : low;
}

}  // namespace

// The four lookups by code never reject a code: the enum forms answer PixelFormat_Unknown and the
// name forms a text containing the code.
PixelFormatEnums GEVPixelFormatToEnum(uint64_t code) { return EnumOf(GevMaps(), code); }
PixelFormatEnums PFNCPixelFormatToEnum(uint64_t code) { return EnumOf(PfncMaps(), code); }
std::string GEVPixelFormatToSymbolicName(uint64_t code) { return NameOf(GevMaps(), code); }
std::string PFNCPixelFormatToSymbolicName(uint64_t code) { return NameOf(PfncMaps(), code); }

// Unlike an unknown code, a namespace other than these two is an error, since the same code can
// mean different rows in each.
PixelFormatEnums TLPixelFormatToEnum(uint64_t code, uint64_t pixelFormatNamespace) {
  if (pixelFormatNamespace == kPixelFormatNamespaceGEV) return GEVPixelFormatToEnum(code);
  if (pixelFormatNamespace == kPixelFormatNamespacePFNC) return PFNCPixelFormatToEnum(code);
  RaiseNamespace("TLPixelFormatToEnum");
}

std::string TLPixelFormatToSymbolicName(uint64_t code, uint64_t pixelFormatNamespace) {
  if (pixelFormatNamespace == kPixelFormatNamespaceGEV) return GEVPixelFormatToSymbolicName(code);
  if (pixelFormatNamespace == kPixelFormatNamespacePFNC) return PFNCPixelFormatToSymbolicName(code);
  RaiseNamespace("TLPixelFormatToSymbolicName");
}

// Returns 0 for a format without a code. No row uses code 0, so the answer is unambiguous, and the
// functions below pass it on as 0 bits or an unknown name.
uint64_t PixelFormatEnumToTLPixelFormat(int32_t pixelFormat) {
  const auto& map = EnumToCodeMap();
  auto it = map.find(pixelFormat);
  return it == map.end() ? 0 : it->second;
}

// Works on the code alone, so it also answers for codes in no table. The mask removes the top
// byte: 0x81200001 shifts to 0x8120 and leaves 0x20, so 32 bits.
uint64_t TLPixelFormatToBitsPerPixel(uint64_t code) { return (code >> 16) & 0xFF; }

// Gives 0 for a format without a code, which PixelFormatImageBytes relies on to refuse it.
uint64_t PixelFormatEnumToBitsPerPixel(int32_t pixelFormat) {
  return TLPixelFormatToBitsPerPixel(PixelFormatEnumToTLPixelFormat(pixelFormat));
}

// The detour through the code means formats sharing one also share its name:
// PixelFormat_RGB8Packed is reported as RGB8 and PixelFormat_YUV8_UYV as YUV444Packed.
std::string PixelFormatEnumToSymbolicName(int32_t pixelFormat) {
  return GEVPixelFormatToSymbolicName(PixelFormatEnumToTLPixelFormat(pixelFormat));
}

// 0 means that the number of channels is not known, either because the value is outside the table
// or because no range lists it.
uint32_t PixelFormatEnumToNumChannels(int32_t pixelFormat) {
  return InByteTable(pixelFormat) ? kByteTables.channels[pixelFormat] : 0;
}

PixelFormatIntType PixelFormatEnumToIntType(int32_t pixelFormat) {
  return InByteTable(pixelFormat) ? static_cast<PixelFormatIntType>(kByteTables.intType[pixelFormat]) : UNKNOWN;
}

// Only the formats listed here answer with a filter. Bayer formats with the suffix p or Packed,
// such as BayerRG10p, get PixelColorFilter_None.
PixelColorFilterEnums PixelFormatEnumToColorFilter(int32_t pixelFormat) {
  switch (pixelFormat) {
    case PixelFormat_BayerRG8:
    case PixelFormat_BayerRG16:
    case PixelFormat_BayerRG10:
    case PixelFormat_BayerRG12:
    case PixelFormat_BayerRGPolarized16:
      return PixelColorFilter_BayerRG;
    case PixelFormat_BayerGB8:
    case PixelFormat_BayerGB16:
    case PixelFormat_BayerGB10:
    case PixelFormat_BayerGB12:
      return PixelColorFilter_BayerGB;
    case PixelFormat_BayerGR8:
    case PixelFormat_BayerGR16:
    case PixelFormat_BayerGR10:
    case PixelFormat_BayerGR12:
      return PixelColorFilter_BayerGR;
    case PixelFormat_BayerBG8:
    case PixelFormat_BayerBG16:
    case PixelFormat_BayerBG10:
    case PixelFormat_BayerBG12:
      return PixelColorFilter_BayerBG;
    default:
      return PixelColorFilter_None;
  }
}

// Both limits throw for a format without an integer class. They follow the class and not the
// container: a 10-bit format stored in 16 bits still ends at 1023.
float GetPixelFormatMax(int32_t pixelFormat) { return RangeLimit(pixelFormat, true, "GetPixelFormatMax"); }
float GetPixelFormatMin(int32_t pixelFormat) { return RangeLimit(pixelFormat, false, "GetPixelFormatMin"); }

// Rounds up once for the whole image, not per row: 5 x 3 pixels of 12 bits are 180 bits, so 23
// bytes, where rows rounded singly would need 3 x 8 = 24. A zero width or height succeeds with 0
// bytes. On overflow the answer is false and the output is left untouched.
bool BitStreamBytes(uint64_t bitsPerPixel, uint64_t width, uint64_t height, uint64_t* bytes) {
  uint64_t pixels = 0;
  uint64_t totalBits = 0;
  // The second product is formed only when the first one fitted. Both are checked because the
  // sizes can come from a device, and a wrapped product would pass for a small image.
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, bitsPerPixel, &totalBits)) {
    return false;
  }
  *bytes = totalBits / 8 + (totalBits % 8 != 0 ? 1 : 0);
  return true;
}

// False means an unknown format or an overflow, and the output is then not written.
bool PixelFormatImageBytes(int32_t pixelFormat, uint64_t width, uint64_t height, uint64_t* bytes) {
  const uint64_t bits = PixelFormatEnumToBitsPerPixel(pixelFormat);
  // Without the test for 0 bits, an unknown format would succeed with an image size of 0 bytes.
  return bits != 0 && BitStreamBytes(bits, width, height, bytes);
}

}  // namespace Kelvorane
