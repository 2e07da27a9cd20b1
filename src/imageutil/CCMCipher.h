// The cipher behind custom colour-correction codes: AES-256 in CFB mode (full-block feedback), key and
// initialisation vector derived with SHA-256 from two pass phrases. A custom code is the enciphered text
// written as two hexadecimal digits per byte.
#pragma once

#include <string>

namespace Kelvorane {
namespace ImageUtil {

// Pass phrases: the environment variables KELVORANE_CCM_KEY_PASSPHRASE and KELVORANE_CCM_IV_PASSPHRASE,
// read at every call; unset or empty means the built-in default. Their values are never logged.
extern const char kCCMKeyPassPhraseVariable[];
extern const char kCCMIVPassPhraseVariable[];

// false for a text of odd length (plain left untouched); otherwise the deciphered bytes up to the
// first zero byte.
bool DecryptHexText(const std::string& hexText, std::string& plainText);

// Enciphers every byte of plainText; hexText becomes two lower-case digits per byte. Always true.
bool EncryptTextToHex(const std::string& plainText, std::string& hexText);

// "<name>.zim" is enciphered into "<name>.ez2" (created or truncated) and that path returned; "<name>.ez2"
// is deciphered into a new file under /tmp, created exclusively with mode 0600, whose path is returned;
// any other name gives the text "/nError : Invalid File Extension/n". A file that cannot be read or
// written raises the cipher library's file error.
std::string CryptFileByExtension(const std::string& path);

}  // namespace ImageUtil
}  // namespace Kelvorane
