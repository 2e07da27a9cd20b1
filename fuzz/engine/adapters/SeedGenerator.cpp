// Writes the committed seed corpora: a few small valid inputs per fuzz target, built with the tests'
// buffer builders where they exist, so that fuzzing starts past the format's checks.
//   fuzz_seedgen <fuzz folder>     writes <fuzz folder>/<folder>/seeds/<target>/<name>
// Rerun it and commit the result when an input format changes.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "FuzzSupport.h"
#include "PayloadEncoders.h"
#include "gcengine/adapters/ChunkLayout.h"
#include "gcengine/adapters/EventPackets.h"
#include "gcengine/adapters/FeatureBag.h"

using namespace kvfuzz;
namespace fs = std::filesystem;

namespace {

// Set by main before the first Seed call; every output path starts from it.
fs::path g_root;

// Creates missing folders and replaces a file of the same name, so a rerun refreshes the seeds but
// leaves files behind whose names are no longer used. Binary mode keeps newline bytes as they are.
void Seed(const char* folder, const char* target, const char* name, const Bytes& bytes) {
  const fs::path dir = g_root / folder / "seeds" / target;
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Copies the characters without a terminating zero; zero bytes inside the string are kept, which
// the descriptionurl seeds rely on.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) Append(out, p);
  return out;
}

// A ZIP archive with one member, stored or deflated.
Bytes Zip(const std::string& name, const std::string& content, bool deflated) {
  // Stays as it is for a stored member (method 0), so both size fields then hold the same number.
  // Deflating replaces it and sets method 8.
  Bytes data(content.begin(), content.end());
  uint16_t method = 0;
  if (deflated) {
    // Room for the worst case, so that a single deflate call with Z_FINISH can complete the
    // stream. The buffer is cut to total_out afterwards.
    uLongf length = compressBound(uLong(content.size()));
    Bytes packed(length);
    z_stream z{};
    // Negative window bits give a raw deflate stream without the zlib header and checksum, which
    // is the form a ZIP member holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = uInt(content.size());
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    data = packed;
    method = 8;
  }
  // Taken over the uncompressed content for both methods, as ZIP requires.
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
  auto le16 = [](Bytes& b, uint16_t v) { Put<ByteOrder::Little>(b, v); };
  auto le32 = [](Bytes& b, uint32_t v) { Put<ByteOrder::Little>(b, v); };
  Bytes out;
  // Local file header: version, flags, method, time and date, then checksum, packed size and full
  // size, then the lengths of the name and the extra field. All fields are little-endian, and
  // their order and widths are fixed by the format.
  le32(out, 0x04034b50);
  le16(out, 20), le16(out, 0), le16(out, method), le16(out, 0), le16(out, 0);
  le32(out, crc), le32(out, uint32_t(data.size())), le32(out, uint32_t(content.size()));
  le16(out, uint16_t(name.size())), le16(out, 0);
  Append(out, Text(name));
  Append(out, data);
  // Offset of the central directory, which the end record needs. It has to be taken after the
  // member's data and before the directory entry is appended.
  const uint32_t central = uint32_t(out.size());
  le32(out, 0x02014b50);
  le16(out, 20), le16(out, 20), le16(out, 0), le16(out, method), le16(out, 0), le16(out, 0);
  le32(out, crc), le32(out, uint32_t(data.size())), le32(out, uint32_t(content.size()));
  le16(out, uint16_t(name.size())), le16(out, 0), le16(out, 0), le16(out, 0), le16(out, 0);
  // External attributes, then the offset of the local header, which is 0 because the archive
  // starts with its only member.
  le32(out, 0), le32(out, 0);
  Append(out, Text(name));
  // Covers the directory entry with its name, so it is taken before the end record is started.
  const uint32_t centralSize = uint32_t(out.size()) - central;
  le32(out, 0x06054b50);
  // Two disk numbers of 0, then the entry count for this disk and in total, both 1.
  le16(out, 0), le16(out, 0), le16(out, 1), le16(out, 1);
  le32(out, centralSize), le32(out, central), le16(out, 0);
  return out;
}

void EngineSeeds() {
  const std::string chunkEvent = ChunkEventDescription(), values = ValueDescription();
  Seed("engine", "fuzz_engine_xml", "chunk_event.xml", Text(chunkEvent));
  Seed("engine", "fuzz_engine_xml", "values.xml", Text(values));
  for (const char* target : {"fuzz_engine_zip", "fuzz_engine_zipdata"}) {
    Seed("engine", target, "stored.zip", Zip("Camera.xml", values, false));
    Seed("engine", target, "deflated.zip", Zip("Camera.xml", chunkEvent, true));
  }
  // Sixteen bytes of values stand before the text of each formula. The seeds are named formula0 to
  // formula5.
  const Bytes vars = Cat({Le64(7), Le64(3)});
  int n = 0;
  for (const char* formula : {"A + B.Max * 2", "(A > 3) ? A : -B.Max", "A % 4 = 1 && B.Max <> 0",
                              "SQRT(A) + ABS(-2.5) * PI", "(A << 2) | (B.Max >> 1) ^ ~0x0F", "TRUNC(A / 3.0) + E"})
    Seed("engine", "fuzz_engine_formula", ("formula" + std::to_string(n++)).c_str(), Cat({vars, Text(formula)}));
}

void AdapterSeeds() {
  const char* f = "engine/adapters";
  // Two events in one packet, one event with its data, and one with extended IDs.
  const Bytes item1 = GevItemWithData(0x9001, 0x1122334455667788, 41, 20), item2 = GevItemWithData(0x9002, 8, 2, 20);
  Seed(f, "fuzz_engine_adapters_gevevent", "event", GevPacket(GvcpEventCmd, Cat({item1, item2})));
  Seed(f, "fuzz_engine_adapters_gevevent", "eventdata", GevPacket(GvcpEventDataCmd, GevItemWithData(0x9001, 9, 3)));
  // The first field is the item's own length: 2 + 2 + 4 + 8 + 8 + 4 = 28 bytes. Adding or removing
  // a field means changing that 28.
  Bytes extended;
  Put<ByteOrder::Big>(extended, uint16_t(28));
  Put<ByteOrder::Big>(extended, uint16_t(0x9001));
  Put<ByteOrder::Big>(extended, uint32_t(0));
  Put<ByteOrder::Big>(extended, uint64_t(17));
  Put<ByteOrder::Big>(extended, uint64_t(99));
  Put<ByteOrder::Big>(extended, uint32_t(5));
  Seed(f, "fuzz_engine_adapters_gevevent", "extended", GevPacket(GvcpEventCmd, extended, 0x11));
  Seed(f, "fuzz_engine_adapters_u3vevent", "event", U3vEventMessage(0x9002, 5, 314));
  Seed(f, "fuzz_engine_adapters_ieee1394event", "event",
       Bytes{0x90, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 77});
  // The 1 selects a text ID and the 6 is the length of "0x9001"; item1 follows as event data.
  Seed(f, "fuzz_engine_adapters_genericevent", "text_id", Cat({Bytes{1, 6}, Text("0x9001"), item1}));
  // The 0 selects a number ID, read from the next eight bytes.
  Seed(f, "fuzz_engine_adapters_genericevent", "number_id", Cat({Bytes{0}, Le64(0x9002), item2}));

  // The data are 8, 12 and 4 bytes long. The mask keeps the low 32 bits of the last ID,
  // 0x90ABCDEF.
  const std::vector<Chunk> chunks{{0xA001, Le64(41)},
                                  {0xA002, Cat({LeDouble(1.5), LeFloat(2.0f)})},
                                  {0x1234567890ABCDEFull & 0xFFFFFFFF, Le32(640)}};
  const Bytes gev = WordTrailerBuffer<ByteOrder::Big>(chunks), u3v = WordTrailerBuffer<ByteOrder::Little>(chunks);
  // Bit 0 of the first byte picks the GigE Vision adapter, so 3 goes with the big-endian trailer
  // and 2 below with the little-endian one. Bit 1 is set in both.
  Seed(f, "fuzz_engine_adapters_trailer", "gev", Cat({Bytes{3}, gev}));
  Seed(f, "fuzz_engine_adapters_trailer", "u3v", Cat({Bytes{2}, u3v}));
  // Bit 0 is clear in both this and the next seed, which selects trailer mode; they differ in bit
  // 1, the caching choice.
  Seed(f, "fuzz_engine_adapters_genericchunk", "gev_trailer", Cat({Bytes{2}, gev}));
  Seed(f, "fuzz_engine_adapters_genericchunk", "u3v_trailer", Cat({Bytes{0}, u3v}));
  // Mode byte 3 (records, cached), then 3 records. The number before each text is its length: 4,
  // 16 and 4. The records cover offset 0 length 8, offset 8 length 4 and offset 12 length 12,
  // together the 24 data bytes at the end, so the target's modulo steps leave them unchanged.
  Seed(f, "fuzz_engine_adapters_genericchunk", "text_ids",
       Cat({Bytes{3, 3, 4}, Text("A001"), Bytes{0, 0, 8, 0, 16}, Text("1234567890ABCDEF"), Bytes{8, 0, 4, 0, 4},
            Text("0xA2"), Bytes{12, 0, 12, 0}, Le64(41), Le32(640), LeDouble(1.5), LeFloat(2.0f)}));
  Bytes records{2, 3};
  // The records are copied in the memory layout of the building machine, with any padding. Their
  // ranges, 0 to 7 and 8 to 19, match the 20 data bytes appended below.
  for (const SingleChunkData_t& r : {SingleChunkData_t{0xA001, 0, 8}, SingleChunkData_t{0xA002, 8, 12}})
    Append(records, Bytes(reinterpret_cast<const uint8_t*>(&r), reinterpret_cast<const uint8_t*>(&r) + sizeof r));
  Seed(f, "fuzz_engine_adapters_chunkrecord", "records", Cat({records, Le64(41), LeDouble(1.5), LeFloat(2.0f)}));
  const DcamChunk guid{0x01234567, 0x89AB, 0xCDEF, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, Le32(9)};
  // The same chunk goes into both seeds, so they differ only in the checksum argument.
  Seed(f, "fuzz_engine_adapters_dcam", "with_crc", DcamBuffer({guid}, true));
  Seed(f, "fuzz_engine_adapters_dcam", "without_crc", DcamBuffer({guid}, false));

  // Each entry is a feature name, a tab and the value on one line. The names come from
  // ValueDescription, so renaming a feature there means changing this text too.
  const std::string bag = std::string("# ") + FeatureBagGuid +
                          "\n# GenApi persistence file (version 3.0.0)\n# seed\n"
                          "PlainValue\t42\nIpValue\t192.168.1.20\nMacValue\t00:11:22:33:44:55\nHexValue\t0x1F\n"
                          "FloatValue\t3.25\nBoolValue\t1\nEnumValue\tAuto\nStringValue\thello\nMaskedValue\t9\n";
  Seed(f, "fuzz_engine_adapters_featurebag", "bag", Text(bag));
  Seed(f, "fuzz_engine_adapters_bagapply", "verified", Cat({Bytes{1}, Text(bag)}));
  Seed(f, "fuzz_engine_adapters_bagapply", "unverified", Cat({Bytes{0}, Text(bag)}));
  const auto& names = ValueNames();
  // The loop below indexes this array with the positions of ValueNames, so it needs at least as
  // many entries; both have 14.
  const char* texts[] = {"42",   "0x1F", "192.168.0.1", "00:11:22:33:44:55", "15", "9", "3.5e2", "0.25",
                         "true", "Auto", "hello",       "0102030405060708",  "1",  "-7"};
  for (size_t i = 0; i < names.size(); ++i)
    Seed(f, "fuzz_engine_adapters_valuetext", names[i], Cat({Bytes{uint8_t(i | 0x80)}, Text(texts[i])}));
  // Extra is a new node, BoundedValue replaces the value 10 of the fixed description with 20, and
  // the category adds to a feature list. 20 fits the existing limits of -100 to 100 in steps of 5.
  Seed(f, "fuzz_engine_adapters_injection", "new_and_replaced",
       Text(kvsupport::Describe("<Integer Name=\"Extra\"><Value>5</Value><Max>9</Max></Integer>\n"
                                "<Integer Name=\"BoundedValue\"><Value>20</Value></Integer>\n"
                                "<Category Name=\"Root\"><pFeature>Extra</pFeature></Category>")));
  // Buffer of 64 bytes, length limit 64, a request of 91 bytes: open, read 64 + 27, write 64 + 27, close.
  Seed(f, "fuzz_engine_adapters_fileaccess", "transfers",
       Bytes{63, 64, 0, 30, 0, 0, 0, 0, 0,  0, 0, 64, 0, 0, 0, 0, 27, 0,
             0,  0,  0, 64, 0, 0, 0, 0, 27, 0, 0, 0,  0, 0, 0, 0, 0});
  // Buffer of 16 bytes, length limit 256, a request of 7 bytes at offset 5. The answers are
  // success with 0, success with 200 (far more than requested), failure with 3, and success with
  // -1.
  Seed(f, "fuzz_engine_adapters_fileaccess", "short_and_failed",
       Bytes{15, 0, 1, 2, 5, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
}

void ProducerSeeds() {
  // Used inside the configuration seed and alone as a camera seed. The final newline matters:
  // "camera = right" is appended directly and must start its own line.
  const char* camera =
      "transport = GEV\nvendor = NORQ\nmodel = NORQ-L640\nserial = 500\nversion = 1.0\n"
      "width = 640\nheight = 480\npixel_formats = Mono8, Mono16, 0x01080009\nframe_rate = 60\n";
  Seed("producer", "fuzz_producer_config", "cameras",
       Text(std::string("# options\nkill_latch = 1\ninterface = EXTRA U3V\ncamera = left\n") + camera +
            "camera = right\ntransport = U3V\nmodel = NORQ-C\nserial = 501\ninterface = EXTRA\nplugged = 0\n"));
  Seed("producer", "fuzz_producer_camera", "lines", Text(camera));
  Seed("producer", "fuzz_producer_camera", "semicolons",
       Text("transport = GEV; model = NORQ-X; serial = 5; width = 16"));
}

// Compressed payloads from the producer's encoders, behind the targets' geometry bytes.
void ConvertSeeds() {
  // 16 x 8 pixels of three bytes are 384 bytes, enough for the RGB picture; the grey JPEG needs
  // only 128 of them.
  Bytes pixels(16 * 8 * 3);
  // Neighbouring bytes differ by 7 and each row of 48 bytes gets 3 more, wrapping at 256. Byte 48
  // is 336 + 3 = 339, stored as 83.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + (i / 48) * 3);
  using namespace norq::payload;
  // The geometry bytes hold each side less one: 15 and 7 for 16 x 8. They have to agree with the
  // sizes given to the encoder.
  Seed("convert", "fuzz_convert_zemb", "mono_16x8", Cat({Bytes{15, 7}, EncodeLossless(pixels.data(), 16, 8, true)}));
  Seed("convert", "fuzz_convert_zemb", "bayer_16x8", Cat({Bytes{15, 7}, EncodeLossless(pixels.data(), 16, 8, false)}));
  // Colour byte: 1 grey, 5 RGB (bit 7: two bytes per sample).
  Seed("convert", "fuzz_convert_jpeg", "grey_16x8",
       Cat({Bytes{1, 15, 7}, EncodeJpeg(pixels.data(), 16, 8, JpegKind::Mono8)}));
  Seed("convert", "fuzz_convert_jpeg", "rgb_16x8",
       Cat({Bytes{5, 15, 7}, EncodeJpeg(pixels.data(), 16, 8, JpegKind::Color8FromRgb8, 80, Subsampling::Chroma422)}));
}

void LibrarySeeds() {
  // The 3 and the 18 match the number of boxes appended below and the bytes in each, so they
  // change together with the loop.
  Bytes boxes{1, 3, 0, 18};
  for (uint8_t type = 0; type < 3; ++type) {
    Bytes box{type, 0, 7, 0};
    Append(box, LeFloat(0.75f));
    // The first eight bytes are the four above and the float; the other ten are filled with type +
    // 1, so each box has its own filler.
    box.resize(18, type + 1);
    Append(boxes, box);
  }
  Seed("image", "fuzz_image_chunkdata", "three_boxes", boxes);
  Seed("events", "fuzz_events_eventpayload", "inference", Cat({Le32(2), Le32(40000), Le64(12)}));
  Seed("events", "fuzz_events_eventpayload", "exposure_end", Le64(12));
  // The leading zero byte is built by count, because a literal starting with \0 would convert to
  // an empty string. The same holds for the next seed.
  Seed("transport", "fuzz_transport_descriptionurl", "local",
       Text(std::string(1, '\0') + "local:///Camera.zip;8000;1a2B?SchemaVersion=1.1.0"));
  Seed("transport", "fuzz_transport_descriptionurl", "file", Text(std::string(1, '\0') + "file:///tmp/Camera.xml"));
  Seed("transport", "fuzz_transport_descriptionurl", "zip",
       Cat({Bytes{1}, Zip("Camera.xml", ChunkEventDescription(), true)}));
  // The zero between the two texts is added as a single character, since a zero inside the literal
  // would cut the string short there.
  Seed("transport", "fuzz_transport_descriptionurl", "cache_name",
       Text(std::string("\2NORQ-C1920") + '\0' + "21000002"));
  Seed("foundation", "fuzz_foundation_logconfig", "console",
       Text("log4cpp.rootCategory=DEBUG, A1\nlog4cpp.appender.A1=ConsoleAppender\n"
            "log4cpp.appender.A1.layout=PatternLayout\nlog4cpp.appender.A1.layout.ConversionPattern=%d %p %m%n\n"
            "log4cpp.category.Kelvorane=INFO, A1\n"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seedgen <fuzz folder>\n";
    return 2;
  }
  // Must come before the seed functions, whose order among themselves does not matter because each
  // writes its own files.
  g_root = argv[1];
  EngineSeeds();
  AdapterSeeds();
  ProducerSeeds();
  ConvertSeeds();
  LibrarySeeds();
  return 0;
}
