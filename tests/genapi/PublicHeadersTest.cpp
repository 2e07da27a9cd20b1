// The node-wrapper headers used the way an application uses them: against the shared library
// alone, with no engine header in reach; and what every installed header may define.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <kelvorane/KelvGenApi/CategoryNode.h>
#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/Pointer.h>

namespace {

using namespace Kelvorane::GenApi;

TEST(PublicHeaders, UnboundWrappersWorkThroughTheExportedApi) {
  CategoryNode category;
  EXPECT_TRUE(category == 0);
  EXPECT_EQ(category.GetAccessMode(), NI);
  try {
    category.GetName();
    FAIL();
  } catch (const Kelvorane::Exception& e) {
    EXPECT_EQ(e.GetError(), Kelvorane::KELVORANE_ERR_INVALID_HANDLE);
  }
  CPointer<ICategory> asCategory(static_cast<INode*>(&category));
  EXPECT_TRUE(asCategory.IsValid());  // the cast crosses the library boundary
  CPointer<IValue> asValue(static_cast<INode*>(&category));
  EXPECT_FALSE(IsAvailable(asValue));
  Deregister(42);  // ignored
}

// The preprocessor lines of a header, continuation lines joined.
std::vector<std::string> Directives(const std::filesystem::path& header) {
  std::ifstream in(header);
  std::vector<std::string> directives;
  std::string line, logical;
  static const std::regex directive(R"(^\s*#.*)");
  while (std::getline(in, line)) {
    logical += line;
    if (!logical.empty() && logical.back() == '\\') {
      logical.pop_back();
      continue;
    }
    if (std::regex_match(logical, directive)) directives.push_back(logical);
    logical.clear();
  }
  return directives;
}

// An installed header defines no macro of its own: a macro leaks into every application that includes
// it. Allowed are the export macros, the version numbers of KelvoraneVersion.h (an application tests
// them in #if) and an include guard (#ifndef X as the first directive, #define X as the second).
TEST(PublicHeaders, InstalledHeadersDefineNoMacros) {
  const std::set<std::string> allowed = {
      "KELVORANE_API",           "KELVORANE_LOCAL",         "KELVORANE_VERSION_MAJOR", "KELVORANE_VERSION_MINOR",
      "KELVORANE_VERSION_PATCH", "KELVORANE_VERSION_BUILD", "KELVORANE_VERSION_STRING"};
  static const std::regex define(R"(^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*).*)");
  static const std::regex ifndef(R"(^\s*#\s*ifndef\s+([A-Za-z_][A-Za-z0-9_]*)\s*)");
  size_t headers = 0;
  for (const char* root : {KELV_SOURCE_DIR "/include", KELV_BINARY_DIR "/include"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".h") continue;
      ++headers;
      const std::vector<std::string> directives = Directives(entry.path());
      std::string guard;
      std::smatch m;
      if (directives.size() >= 2 && std::regex_match(directives[0], m, ifndef)) guard = m[1];
      for (size_t i = 0; i < directives.size(); ++i) {
        if (!std::regex_match(directives[i], m, define)) continue;
        const bool isGuard = i == 1 && !guard.empty() && m[1] == guard;
        EXPECT_TRUE(isGuard || allowed.count(m[1]) == 1) << entry.path().string() << " defines the macro " << m[1];
      }
    }
  }
  EXPECT_GT(headers, 80u);  // both folders were read
}

}  // namespace
