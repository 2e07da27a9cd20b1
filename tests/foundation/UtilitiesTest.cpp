/*
 * Exercises the GenICam helper functions for splitting text, expanding $(NAME) references, URL
 * escaping, folder settings, file listing and module paths. Most tests run a table of inputs
 * through one function and compare plain strings, with Items converting the library's string
 * vectors. Tests that depend on environment variables change them through EnvGuard. The folder
 * settings outlast the call that makes them, so the order of steps in that test matters.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <kelvorane/KelvGenApi/GCUtilities.h>
#include "TestSupport.h"

using namespace Kelvorane;
using namespace Kelvorane::GenICam;

namespace {

std::vector<std::string> Items(const gcstring_vector& v) {
  std::vector<std::string> out;
  // Copying by size rather than up to the first NUL keeps embedded zero bytes visible to the
  // comparison.
  for (size_t i = 0; i < v.size(); ++i) out.emplace_back(v[i].c_str(), v[i].size());
  return out;
}
using Strings = std::vector<std::string>;

// Sets or clears environment variables for one test and restores them.
class EnvGuard {
 public:
  // A null value removes the variable, which is different from setting it to an empty text.
  void Set(const char* name, const char* value) {
    Remember(name);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    for (auto& [name, value] : m_saved) {
      if (value.first) {
        ::setenv(name.c_str(), value.second.c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // Has to run before the change. The old value is copied because setenv may invalidate the
  // pointer from getenv, and the flag tells an unset variable from an empty one.
  void Remember(const char* name) {
    const char* old = std::getenv(name);
    m_saved.push_back({name, {old != nullptr, old ? old : ""}});
  }
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

TEST(Utilities, Tokenize) {
  // Delimiters at the ends or in a row produce no empty tokens: ",,a,,b," gives just a and b. Each
  // character of the delimiter text separates on its own, so " \t" splits at a space and at a tab.
  struct Case {
    const char* text;
    const char* delimiters;
    Strings tokens;
  } cases[] = {
      {",,a,,b,", ",", {"a", "b"}}, {",,,", ",", {}}, {"one two\tthree", " \t", {"one", "two", "three"}},
      {"a,b", "", {"a,b"}},         {"", ",", {}},
  };
  for (const auto& c : cases) {
    gcstring_vector tokens;
    // An element already present shows that Tokenize appends and does not clear the vector.
    tokens.push_back("kept");
    Tokenize(c.text, tokens, c.delimiters);
    Strings expected{"kept"};
    expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
    EXPECT_EQ(Items(tokens), expected) << c.text;
  }
}

TEST(Utilities, EnvironmentSubstitution) {
  EnvGuard env;
  env.Set("KELV_T_HOME", "/home/me");
  env.Set("KELV_T_EMPTY", "");
  // Expansion is a single pass: the inserted text $(KELV_T_HOME) must stay as it is and not be
  // expanded again.
  env.Set("KELV_T_NESTED", "$(KELV_T_HOME)");
  env.Set("KELV_T_MISSING", nullptr);
  // An unclosed reference is left untouched. With blanks set, each space becomes %20, so "a b
  // $(KELV_T_HOME)" gives "a%20b%20/home/me".
  struct Case {
    const char* text;
    bool blanks;
    const char* result;
  } cases[] = {
      {"$(KELV_T_HOME)/file", false, "/home/me/file"},  {"$(KELV_T_EMPTY)$(KELV_T_EMPTY)", false, ""},
      {"$(KELV_T_NESTED)", false, "$(KELV_T_HOME)"},    {"x $(KELV_T_HOME", false, "x $(KELV_T_HOME"},
      {"a b $(KELV_T_HOME)", true, "a%20b%20/home/me"},
  };
  for (const auto& c : cases) {
    gcstring text(c.text);
    ReplaceEnvironmentVariables(text, c.blanks);
    EXPECT_EQ(std::string(text.c_str()), c.result);
  }
  // A missing variable raises an error that names the lookup function, and the caller's text must
  // keep its old content.
  gcstring text("a $(KELV_T_MISSING) b");
  auto e = kelvtest::ExpectRaise([&] { ReplaceEnvironmentVariables(text); }, GENICAM_ERR_RUN_TIME,
                                 "GetValueOfEnvironmentVariable");
  EXPECT_STREQ(e.GetErrorMessage(), "GenICam::RuntimeException Environment variable not found= KELV_T_MISSING");
  EXPECT_EQ(text, "a $(KELV_T_MISSING) b");
  // Called directly, the lookup reports a missing variable by returning false and leaves the
  // output alone.
  gcstring value("unchanged");
  EXPECT_FALSE(GetValueOfEnvironmentVariable("KELV_T_MISSING", value));
  EXPECT_EQ(value, "unchanged");
  EXPECT_TRUE(DoesEnvironmentVariableExist("KELV_T_EMPTY"));
}

TEST(Utilities, UrlEncodingAndDecoding) {
  // A backslash turns into a slash, ~ passes through and hex digits are lower case. The byte 0xE9
  // is negative where char is signed, yet must still give %e9.
  EXPECT_EQ(UrlEncode("a b?c\\d%~\xE9"), "a%20b%3fc/d%~%e9");
  // Only % followed by two hex digits is decoded. In "%%41" the first % stays and %41 becomes A,
  // giving "%A". The result is a std::string because "x%00y" decodes to three bytes with a NUL in
  // the middle.
  struct Case {
    const char* text;
    std::string decoded;
  } cases[] = {
      {"%20", " "},
      {"%7e%7E", "~~"},
      {"%4g", "%4g"},
      {"ab%4", "ab%4"},
      {"ab%", "ab%"},
      {"%%41", "%A"},
      {"x%00y", std::string("x\0y", 3)},
  };
  for (const auto& c : cases) {
    const gcstring decoded = UrlDecode(c.text);
    EXPECT_EQ(std::string(decoded.c_str(), decoded.size()), c.decoded) << c.text;
  }
}

TEST(Utilities, FolderSettings) {
  EnvGuard env;
  env.Set("GENICAM_CACHE_V3_0", nullptr);
  SetGenICamCacheFolder("");
  auto e = kelvtest::ExpectRaise([] { GetGenICamCacheFolder(); }, GENICAM_ERR_RUN_TIME, "GetGenICamCacheFolder");
  EXPECT_STREQ(e.GetErrorMessage(),
               "GenICam::RuntimeException. GenICam cache folder not set. Call "
               "SetGenICamCacheFolder(path) or set the environment variable= GENICAM_CACHE_V3_0");
  // The variable is read at the time of the call, so the getter that just threw now succeeds, with
  // the trailing backslash removed.
  env.Set("GENICAM_CACHE_V3_0", "/env/cache\\");
  EXPECT_EQ(GetGenICamCacheFolder(), "/env/cache");
  // The variable is still set here, which proves that an explicitly set folder takes precedence.
  SetGenICamCacheFolder("/set/cache/");
  EXPECT_EQ(GetGenICamCacheFolder(), "/set/cache");
  env.Set("GENICAM_CLPROTOCOL", "/env/cl");
  // A lone "/" does not count as a folder, so the getter falls back to the variable.
  SetGenICamCLProtocolFolder("/");
  EXPECT_EQ(GetGenICamCLProtocolFolder(), "/env/cl");
  SetGenICamLogConfig("/log.cfg");
  EXPECT_EQ(GetGenICamLogConfig(), "/log.cfg");
}

TEST(Utilities, GetFilesListsBareNames) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  char dirTemplate[] = "/tmp/kelv-files-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  // Each temporary stream closes at the end of its statement, so the files exist before the
  // listing.
  std::ofstream(dir + "/a.cfg") << "x";
  std::ofstream(dir + "/b.cfg") << "x";
  std::ofstream(dir + "/c.txt") << "x";
  std::filesystem::create_directory(dir + "/sub");
  EnvGuard env;
  env.Set("KELV_T_DIR", dir.c_str());
  gcstring_vector files;
  // The pattern's variable is expanded first, and the results carry no directory part.
  GetFiles("$(KELV_T_DIR)/*.cfg", files, false);
  EXPECT_EQ(Items(files), (Strings{"a.cfg", "b.cfg"}));
  gcstring_vector none;
  GetFiles((dir + "/*.none").c_str(), none, false);
  EXPECT_TRUE(none.empty());
  gcstring_vector dirs;
  GetFiles((dir + "/.*").c_str(), dirs, true);  // "." and ".." are skipped
  EXPECT_TRUE(Items(dirs).empty());
  std::filesystem::remove_all(dir);
}

TEST(Utilities, ModulePath) {
  // /proc/self/exe is a link to the running program; resolving it gives the path to compare with.
  char resolved[PATH_MAX];
  ASSERT_NE(::realpath("/proc/self/exe", resolved), nullptr);
  // The tests link the library statically: its functions live in the test executable.
  EXPECT_EQ(GetModulePathFromFunction(reinterpret_cast<void*>(&UrlEncode)), resolved);
  EXPECT_EQ(GetModulePathFromFunction(nullptr), "");
}

}  // namespace
