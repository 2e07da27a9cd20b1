// The node-wrapper headers used the way an application uses them: against the shared library
// alone, with no engine header in reach; and what every installed header may define.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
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

// One preprocessor line of a header: the directive ("define", "ifndef", ...) and the name after it.
struct Directive {
  std::string keyword;
  std::string name;
};

// The preprocessor lines of a header, continuation lines joined.
std::vector<Directive> Directives(const std::filesystem::path& header) {
  auto word = [](const std::string& text, size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const size_t begin = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
    return text.substr(begin, at - begin);
  };
  std::ifstream in(header);
  std::vector<Directive> directives;
  std::string line, logical;
  while (std::getline(in, line)) {
    logical += line;
    if (!logical.empty() && logical.back() == '\\') {
      logical.pop_back();
      continue;
    }
    size_t at = logical.find_first_not_of(" \t");
    if (at != std::string::npos && logical[at] == '#') {
      ++at;
      Directive directive;
      directive.keyword = word(logical, at);
      directive.name = word(logical, at);
      directives.push_back(directive);
    }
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
  size_t headers = 0;
  for (const char* root : {KELV_SOURCE_DIR "/include", KELV_BINARY_DIR "/include"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".h") continue;
      ++headers;
      const std::vector<Directive> directives = Directives(entry.path());
      const bool guarded = directives.size() >= 2 && directives[0].keyword == "ifndef";
      for (size_t i = 0; i < directives.size(); ++i) {
        if (directives[i].keyword != "define") continue;
        const bool isGuard = guarded && i == 1 && directives[i].name == directives[0].name;
        EXPECT_TRUE(isGuard || allowed.count(directives[i].name) == 1)
            << entry.path().string() << " defines the macro " << directives[i].name;
      }
    }
  }
  EXPECT_GT(headers, 80u);  // both folders were read
}

}  // namespace
