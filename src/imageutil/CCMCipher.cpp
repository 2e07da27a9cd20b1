/*
 * Enciphers and deciphers colour-correction texts and whole files with AES in CFB mode. Each
 * public function derives its key material anew from the two pass phrases and builds its own
 * cipher object, so no state passes between calls, and a code deciphers correctly only under the
 * pass phrases that made it. Texts are converted in memory between hexadecimal digits and bytes.
 * Files run through the library's source, filter and sink chain, except that deciphered output is
 * gathered in memory before its temporary file is created.
 */
#include "imageutil/CCMCipher.h"

#include <cryptopp/aes.h>
#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/RegularFile.h"

namespace Kelvorane {
namespace ImageUtil {

// The header's extern declarations give these two constants external linkage; without them a const
// array at namespace scope would be local to this source.
const char kCCMKeyPassPhraseVariable[] = "KELVORANE_CCM_KEY_PASSPHRASE";
const char kCCMIVPassPhraseVariable[] = "KELVORANE_CCM_IV_PASSPHRASE";

namespace {

// Defaults of the two settings; codes made with them by existing tools must keep deciphering.
constexpr char kDefaultKeyPassPhrase[] = "pKwr;tu;;MZ3140!~(%58&)+2v61hqzbuw";
constexpr char kDefaultIVPassPhrase[] = "KQ7B1MNX0P9C4V2020@71)(%5193lmnrqz";

std::string Setting(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return (value != nullptr && *value != '\0') ? std::string(value) : std::string(fallback);
}

struct KeyMaterial {
  CryptoPP::byte key[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::byte iv[CryptoPP::SHA256::DIGESTSIZE];  // the first AES block is used
};

KeyMaterial DeriveKeyMaterial() {
  KeyMaterial material;
  const std::string key = Setting(kCCMKeyPassPhraseVariable, kDefaultKeyPassPhrase);
  const std::string iv = Setting(kCCMIVPassPhraseVariable, kDefaultIVPassPhrase);
  CryptoPP::SHA256().CalculateDigest(material.key, reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
  CryptoPP::SHA256().CalculateDigest(material.iv, reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
  return material;
}

template <class Direction>
Direction MakeCipher(const KeyMaterial& material) {
  Direction cipher;
  // The key length selects the variant: the 32-byte digest gives AES-256.
  cipher.SetKeyWithIV(material.key, sizeof material.key, material.iv, CryptoPP::AES::BLOCKSIZE);
  return cipher;
}

// The size test must come first, since for a shorter text size() - n would wrap round. Case
// matters: "a.zim" matches ".zim", "a.ZIM" does not.
bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// A new file under /tmp named "ed<number>.gf", created exclusively (never an existing file or link).
int CreateTemporaryOutput(std::string& path) {
  std::random_device seed;
  std::mt19937 generator(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The product wraps modulo 2^32; as 975 is odd, different draws still give different numbers.
    const unsigned int number = static_cast<unsigned int>(generator()) * 975u;
    path = "/tmp/ed" + std::to_string(number) + ".gf";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name that is already taken leads to another draw. Any other error returns -1 at once,
    // and path keeps the last name tried, which the caller puts into its exception.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool DecryptHexText(const std::string& hexText, std::string& plainText) {
  if (hexText.size() % 2 != 0) return false;
  const size_t n = hexText.size() / 2;
  std::vector<CryptoPP::byte> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    // Each pair is read the way strtol reads it: leading blanks and a sign pass, reading stops at
    // the first character that is not a digit.
    const char pair[3] = {hexText[2 * i], hexText[2 * i + 1], '\0'};
    // The mask folds negative results into a byte: "-1" becomes 255, while "zz" has no digits and
    // becomes 0.
    bytes[i] = static_cast<CryptoPP::byte>(std::strtol(pair, nullptr, 16) & 0xff);
  }
  const KeyMaterial material = DeriveKeyMaterial();
  auto cipher = MakeCipher<CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption>(material);
  // CFB output is as long as its input, so the bytes are deciphered in place without padding.
  if (n > 0) cipher.ProcessData(bytes.data(), bytes.data(), n);
  size_t length = 0;
  while (length < n && bytes[length] != 0) ++length;
  plainText.assign(reinterpret_cast<const char*>(bytes.data()), length);
  return true;
}

bool EncryptTextToHex(const std::string& plainText, std::string& hexText) {
  // Working on a copy and swapping the result in at the end lets both arguments be the same
  // string.
  std::vector<CryptoPP::byte> bytes(plainText.begin(), plainText.end());
  const KeyMaterial material = DeriveKeyMaterial();
  auto cipher = MakeCipher<CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption>(material);
  if (!bytes.empty()) cipher.ProcessData(bytes.data(), bytes.data(), bytes.size());
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (CryptoPP::byte b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  hexText.swap(out);
  return true;
}

std::string CryptFileByExtension(const std::string& path) {
  const KeyMaterial material = DeriveKeyMaterial();
  // A pipe without a writer (or a reader) would stall the cipher's open for good: only regular
  // files are read and written.
  auto refuseNonRegular = [](const std::string& file, bool written) {
    if (!Kelvorane::detail::NamesNonRegularFile(file)) return;
    if (written) throw CryptoPP::FileSink::OpenErr(file);
    throw CryptoPP::FileStore::OpenErr(file);
  };
  if (EndsWith(path, ".zim")) {
    const std::string output = path.substr(0, path.size() - 4) + ".ez2";
    refuseNonRegular(path, false);
    refuseNonRegular(output, true);
    auto cipher = MakeCipher<CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption>(material);
    // The temporary source pumps the whole file inside its constructor and owns the filter and
    // sink, so both files are closed when this statement ends. The filter refers to cipher, which
    // must outlive it.
    CryptoPP::FileSource(path.c_str(), true,
                         new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::FileSink(output.c_str())));
    return output;
  }
  if (!EndsWith(path, ".ez2")) return "/nError : Invalid File Extension/n";
  refuseNonRegular(path, false);

  auto cipher = MakeCipher<CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption>(material);
  std::string plain;
  // Reading everything first means that an unreadable input raises before a temporary file exists.
  CryptoPP::FileSource(path.c_str(), true,
                       new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(plain)));
  std::string output;
  const int fd = CreateTemporaryOutput(output);
  if (fd < 0) throw CryptoPP::FileSink::OpenErr(output);
  size_t written = 0;
  while (written < plain.size()) {
    // A write may accept fewer bytes than asked, so the loop resumes at the first unwritten byte;
    // an interrupted call is repeated.
    const ssize_t n = ::write(fd, plain.data() + written, plain.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw CryptoPP::FileSink::WriteErr();
    }
    written += static_cast<size_t>(n);
  }
  // Some write errors surface only at close, hence the check before the path is handed out.
  if (::close(fd) != 0) throw CryptoPP::FileSink::WriteErr();
  return output;
}

}  // namespace ImageUtil
}  // namespace Kelvorane
