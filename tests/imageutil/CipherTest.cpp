// Custom colour-correction codes: known answers made with an independent AES-256-CFB implementation
// from the same two pass phrases, round trips, and the file operation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <cryptopp/files.h>

#include "imageutil/CCMCipher.h"
#include "support/Fifo.h"

using Kelvorane::ImageUtil::CryptFileByExtension;
using Kelvorane::ImageUtil::DecryptHexText;
using Kelvorane::ImageUtil::EncryptTextToHex;

namespace {

// The hex holds two digits per byte, with nothing added in front or behind. With the default pass
// phrases the first byte of each non-empty row is XORed with 7d: '1' (31) gives 4c and 'x' (78)
// gives 05.
struct KnownAnswer {
  const char* plain;
  const char* hex;
};

const KnownAnswer kKnownAnswers[] = {
    {"1,0,0,0,1,0,0,0,1", "4c3b1c620185311f7d58998c6b0c451aff"},
    {",1,0,0,,0,1,0,0,0,1,", "5126007e1d992d1f7c58988c6b0c451a5961a968"},
    {"0.5,0,0,0,1,0,0,0,1", "4d3919620185311f7c58988c6b0c451a812c65"},
    {"abc,def", "1c754f6255cc67"},
    {"x", "05"},
    {"", ""},
};

// The cast to unsigned char matters because toupper is undefined for negative values other than
// EOF.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Binary mode keeps zero and ff bytes as they are. A file that can't be opened reads as an empty
// string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(CCMCipher, KnownAnswersBothWaysAndEitherCase) {
  for (const auto& k : kKnownAnswers) {
    // Starting from "stale" lets the empty row prove that deciphering overwrites its output
    // instead of leaving it alone.
    std::string hex, plain = "stale";
    EXPECT_TRUE(EncryptTextToHex(k.plain, hex));
    EXPECT_EQ(hex, k.hex) << k.plain;
    EXPECT_TRUE(DecryptHexText(k.hex, plain));
    EXPECT_EQ(plain, k.plain);
    EXPECT_TRUE(DecryptHexText(Upper(k.hex), plain));
    EXPECT_EQ(plain, k.plain);
  }
}

TEST(CCMCipher, OddLengthRefusedAndZeroByteCutsThePlainText) {
  std::string plain = "kept";
  EXPECT_FALSE(DecryptHexText("4c3b1", plain));
  EXPECT_EQ(plain, "kept");

  std::string hex;
  // The explicit length carries the zero byte into the string. All five bytes are enciphered,
  // hence ten digits; the cut after "ab" happens only on deciphering.
  EncryptTextToHex(std::string("ab\0cd", 5), hex);
  EXPECT_EQ(hex.size(), 10u);
  EXPECT_TRUE(DecryptHexText(hex, plain));
  EXPECT_EQ(plain, "ab");
}

TEST(CCMCipher, PassPhrasesAreSettingsReadAtEachCall) {
  ASSERT_EQ(setenv("KELVORANE_CCM_KEY_PASSPHRASE", "another-key-pass-phrase-34-chars!!", 1), 0);
  std::string hex, plain;
  EncryptTextToHex("1,0,0,0,1,0,0,0,1", hex);
  EXPECT_EQ(hex, "85677e1ef66cb8d4d5aaebbb156dc0962c");
  EXPECT_TRUE(DecryptHexText(hex, plain));
  EXPECT_EQ(plain, "1,0,0,0,1,0,0,0,1");
  // Later tests in this process count on the default pass phrases, so the variable must go again.
  ASSERT_EQ(unsetenv("KELVORANE_CCM_KEY_PASSPHRASE"), 0);
  EncryptTextToHex("1,0,0,0,1,0,0,0,1", hex);
  EXPECT_EQ(hex, kKnownAnswers[0].hex);
}

TEST(CCMCipher, FilesByExtension) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char folder[] = "/tmp/kelv-cipher-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string input = std::string(folder) + "/matrix.zim";
  // Fifteen counts the literal's 14 characters plus its closing zero, so zero bytes sit both in
  // the middle and at the end.
  const std::string content("1,0,0,\0binary\xff", 15);
  // The temporary stream closes at the end of this statement, so the content is on disk before it
  // is read.
  std::ofstream(input, std::ios::binary) << content;

  const std::string enciphered = CryptFileByExtension(input);
  EXPECT_EQ(enciphered, std::string(folder) + "/matrix.ez2");
  EXPECT_EQ(ReadFile(enciphered).size(), content.size());
  EXPECT_NE(ReadFile(enciphered), content);

  const std::string deciphered = CryptFileByExtension(enciphered);
  // rfind at position 0 is a prefix check: the deciphered file lands in /tmp, not beside its
  // input.
  EXPECT_EQ(deciphered.rfind("/tmp/ed", 0), 0u) << deciphered;
  EXPECT_EQ(ReadFile(deciphered), content);
  struct stat info {};
  ASSERT_EQ(stat(deciphered.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::remove(deciphered.c_str());

  // Only the file name's ending counts; an unrelated ".zim" inside a folder name touches nothing.
  EXPECT_EQ(CryptFileByExtension(std::string(folder) + "/a.zim.txt"), "/nError : Invalid File Extension/n");
  // rmdir removes only an empty folder, so both files go first.
  std::remove(enciphered.c_str());
  std::remove(input.c_str());
  rmdir(folder);
}

// A FIFO nobody writes to (or reads from), as the file to read or the one to write, raises the cipher
// library's file error at once.
TEST(CCMCipher, FifosAreRefusedAtOnce) {
  kvsupport::ScopedFifo in("matrix_in.ez2"), out("matrix_out.ez2");
  // The result is written beside the input with the ending .ez2, so this name must match the out
  // FIFO's path up to the ending.
  const std::string plain = ::testing::TempDir() + "kelv_" + std::to_string(::getpid()) + "_matrix_out.zim";
  std::ofstream(plain, std::ios::binary) << "1,0,0";
  for (const std::string* path : {&in.Path(), &plain}) {
    SCOPED_TRACE(*path);
    bool raised = false;
    // Comparing addresses tells the rounds apart and picks the FIFO that round would hang on.
    EXPECT_FALSE(kvsupport::BlockedOnFifo(path == &plain ? out.Path() : in.Path(), [&] {
      try {
        CryptFileByExtension(*path);
      } catch (const CryptoPP::FileStore::OpenErr&) {
        raised = true;  // reading
      } catch (const CryptoPP::FileSink::OpenErr&) {
        raised = true;  // writing
      }
    }));
    EXPECT_TRUE(raised);
  }
  std::remove(plain.c_str());
}
