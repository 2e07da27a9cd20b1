/*
 * Collects the helpers for environment variables, folder settings, URL text, tokens and file
 * search. A folder getter prefers the value stored by its setter, then falls back to the setting's
 * environment variable, and throws when neither is there. File search first expands $(NAME)
 * references in its pattern, and that expansion uses the throwing variable lookup. The three
 * folder settings are process-wide, each guarded by its own lock; the other helpers keep no state
 * of their own.
 */
#include <kelvorane/KelvGenApi/GCUtilities.h>

#include <dlfcn.h>
#include <glob.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <kelvorane/KelvGenApi/Lock.h>
#include "foundation/Lockable.h"
#include "foundation/StdErrorGuard.h"

KELV_SOURCE_UNIT("GenApi/GCUtilities");

namespace Kelvorane::GenICam {

namespace {

std::string ToStd(const gcstring& text) { return std::string(text.c_str(), text.size()); }

// Removes one separator at most, of either kind: "/a/b/" becomes "/a/b", while "/a/b//" keeps one
// slash.
gcstring StripTrailingSeparator(const gcstring& text) {
  if (text.empty()) return text;
  const char last = text.c_str()[text.size() - 1];
  if (last == '/' || last == '\\') return text.substr(0, text.size() - 1);
  return text;
}

// One process-wide folder setting with its own lock.
struct FolderSetting {
  const char* variable;
  const char* kindText;
  const char* getter;
  GenApi::CLock lock;
  gcstring value;
};

// The values index the array in Setting(), so their order must match its initializers, and a new
// entry needs a larger array there.
enum SettingIndex { kCacheFolder, kLogConfig, kCLProtocolFolder };

FolderSetting& Setting(SettingIndex index) {
  // Never destroyed: the settings stay usable while the process exits.
  static FolderSetting* settings =
      new FolderSetting[3]{{"GENICAM_CACHE_V3_0",
                            "RuntimeException. GenICam cache folder not set. Call SetGenICamCacheFolder(path) or set "
                            "the environment variable",
                            "GetGenICamCacheFolder",
                            {},
                            {}},
                           {"GENICAM_LOG_CONFIG_V3_0",
                            "RuntimeException. GenICam log config not set. Call SetGenICamLogConfig(path) or set the "
                            "environment variable",
                            "GetGenICamLogConfig",
                            {},
                            {}},
                           {"GENICAM_CLPROTOCOL",
                            "RuntimeException. GenICam CLProtocol folder not set. Call "
                            "SetGenICamCLProtocolFolder(path) or set the environment variable",
                            "GetGenICamCLProtocolFolder",
                            {},
                            {}}};
  return settings[index];
}

void SetFolder(SettingIndex index, const gcstring& path) {
  FolderSetting& setting = Setting(index);
  const gcstring stripped = StripTrailingSeparator(path);
  detail::ScopedLock lock(setting.lock);
  setting.value = stripped;
}

// Setting an empty path makes the environment variable count again, since an empty value is
// treated as not set.
gcstring GetFolder(SettingIndex index) {
  FolderSetting& setting = Setting(index);
  {
    detail::ScopedLock lock(setting.lock);
    // The returned copy is made before the lock is released, so another thread's SetFolder cannot
    // change it halfway.
    if (!setting.value.empty()) return setting.value;
  }
  gcstring value;
  // The result is not stored, so a later call sees a changed environment variable.
  if (GetValueOfEnvironmentVariable(setting.variable, value)) return StripTrailingSeparator(value);
  KELV_THROW(GENICAM_ERR_RUN_TIME, setting.getter,
             std::string("GenICam::") + setting.kindText + "= " + setting.variable);
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that IsHexDigit accepts; anything else would fall into the last line and
// give a meaningless number.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// Appends to tokens without clearing it. Runs of delimiters count as one, so no empty tokens
// arise: "a;;b" with ";" gives "a" from positions 0 to 1, then "b" from position 3 to the end.
void Tokenize(const gcstring& text, gcstring_vector& tokens, const gcstring& delimiters) {
  const std::string s = ToStd(text);
  const std::string delims = delimiters.c_str();
  size_t start = s.find_first_not_of(delims, 0);
  size_t end = s.find_first_of(delims, start);
  while (start != std::string::npos) {
    const std::string token = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    tokens.push_back(gcstring(token.data(), token.size()));
    // After the last token end is npos; searching from there gives npos again, which ends the
    // loop.
    start = s.find_first_not_of(delims, end);
    end = s.find_first_of(delims, start);
  }
}

bool DoesEnvironmentVariableExist(const gcstring& name) { return std::getenv(name.c_str()) != nullptr; }

// On false, value is left untouched. A variable that is set but empty counts as found.
bool GetValueOfEnvironmentVariable(const gcstring& name, gcstring& value) {
  const char* found = std::getenv(name.c_str());
  if (found == nullptr) return false;
  value = gcstring(found);
  return true;
}

gcstring GetValueOfEnvironmentVariable(const gcstring& name) {
  gcstring value;
  if (!GetValueOfEnvironmentVariable(name, value)) {
    KELV_THROW(GENICAM_ERR_RUN_TIME, "GetValueOfEnvironmentVariable",
               std::string("GenICam::RuntimeException Environment variable not found= ") + name.c_str());
  }
  return value;
}

// Works on a copy and writes text only at the end, so an unset variable, which throws, leaves the
// caller's string unchanged.
void ReplaceEnvironmentVariables(gcstring& text, bool replaceBlanks) {
  std::string work;
  KELV_GUARD_BAD_ALLOC("ReplaceEnvironmentVariables", {
    work = ToStd(text);
    size_t pos = work.find("$(");
    while (pos != std::string::npos) {
      const size_t close = work.find(')', pos);
      // A "$(" without a closing bracket stays in the text as it is.
      if (close == std::string::npos) break;
      const std::string name = work.substr(pos + 2, close - pos - 2);
      const gcstring value = GetValueOfEnvironmentVariable(gcstring(name.data(), name.size()));
      // For "$(HOME)/x", pos is 0 and close is 6: the name has 6 - 0 - 2 = 4 characters and 7 are
      // replaced.
      work.replace(pos, close - pos + 1, value.c_str(), value.size());
      // Continues behind the inserted value, so references inside a value are not expanded and a
      // variable that mentions itself cannot loop forever.
      pos = work.find("$(", pos + value.size());
    }
    if (replaceBlanks) {
      // Runs after the expansion, so blanks that came from variable values are replaced too.
      for (size_t blank = work.find(' '); blank != std::string::npos; blank = work.find(' ', blank + 3)) {
        work.replace(blank, 1, "%20");
      }
    }
  });
  text = gcstring(work.c_str());
}

gcstring GetModulePathFromFunction(void* address) {
  if (address == nullptr) return gcstring();
  // Clears any earlier error of this thread, so the dlerror() check below sees only what dladdr
  // leaves.
  dlerror();
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || dlerror() != nullptr) {
    return gcstring();
  }
  char resolved[4096];
  if (realpath(info.dli_fname, resolved) == nullptr) return gcstring();
  return gcstring(resolved);
}

gcstring UrlEncode(const gcstring& text) {
  static const char kReserved[] = "?#[]@!$&'()*+,;=";
  std::string out;
  KELV_GUARD_BAD_ALLOC("UrlEncode", {
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text.c_str()[i];
      if (c == '\\') c = '/';
      // Bytes from 0x80 up are negative as signed char, so they are escaped along with codes 0 to
      // 32. '%' is not in the list and passes unchanged. With the backslash step above, "C:\my
      // dir" becomes "C:/my%20dir".
      if (static_cast<signed char>(c) > 32 && std::strchr(kReserved, c) == nullptr) {
        out += c;
      } else {
        // Room for '%', two digits and the terminator; the unsigned cast keeps the number within
        // two digits.
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02x", static_cast<unsigned char>(c));
        out += escaped;
      }
    }
  });
  return gcstring(out.data(), out.size());
}

gcstring UrlDecode(const gcstring& text) {
  std::string out;
  KELV_GUARD_BAD_ALLOC("UrlDecode", {
    const std::string s = ToStd(text);
    size_t i = 0;
    while (i < s.size()) {
      // An incomplete or non-hexadecimal escape is copied as plain text, one character at a time.
      if (s[i] == '%' && i + 2 < s.size() && IsHexDigit(s[i + 1]) && IsHexDigit(s[i + 2])) {
        // For "%2f" this is 2 * 16 + 15 = 47, the slash.
        out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
        i += 3;
      } else {
        out += s[i];
        i += 1;
      }
    }
  });
  return gcstring(out.data(), out.size());
}

void SetGenICamCacheFolder(const gcstring& path) { SetFolder(kCacheFolder, path); }
gcstring GetGenICamCacheFolder() { return GetFolder(kCacheFolder); }
void SetGenICamLogConfig(const gcstring& path) { SetFolder(kLogConfig, path); }
gcstring GetGenICamLogConfig() { return GetFolder(kLogConfig); }
void SetGenICamCLProtocolFolder(const gcstring& path) { SetFolder(kCLProtocolFolder, path); }
gcstring GetGenICamCLProtocolFolder() { return GetFolder(kCLProtocolFolder); }

// Appends bare names without their directory, so "/tmp/a.xml" is added as "a.xml". No match is not
// an error and leaves files as it was.
void GetFiles(const gcstring& pattern, gcstring_vector& files, bool directoriesOnly) {
  gcstring expanded(pattern);
  ReplaceEnvironmentVariables(expanded, false);
  glob_t matches{};
  const int rc = glob(expanded.c_str(), directoriesOnly ? GLOB_ONLYDIR : 0, nullptr, &matches);
  if (rc == GLOB_NOMATCH) {
    globfree(&matches);
    return;
  }
  if (rc != 0) {
    globfree(&matches);
    KELV_THROW(GENICAM_ERR_RUN_TIME, "GetFiles",
               std::string("GenICam::RuntimeException CCLPort::GetFiles= ") + expanded.c_str());
  }
  // Frees the glob result on each way out from here, also when push_back throws.
  struct Free {
    glob_t* g;
    ~Free() { globfree(g); }
  } release{&matches};
  for (size_t i = 0; i < matches.gl_pathc; ++i) {
    const char* match = matches.gl_pathv[i];
    const char* slash = std::strrchr(match, '/');
    const char* name = slash ? slash + 1 : match;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    files.push_back(gcstring(name));
  }
}

}  // namespace Kelvorane::GenICam
