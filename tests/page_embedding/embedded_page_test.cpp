#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "shell/assets.h"
#include "support/result_matchers.h"

namespace zv::shell {
namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::string(ZV_PAGE_FIXTURE) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedPage, GeneratedFunctionsGiveTheFilesBackExactly) {
  struct Case {
    const char* file;
    std::string_view compressed;
  } cases[] = {{"app.js", compressedPageScript()},
               {"app.css", compressedPageStyle()},
               {"first-frame.html", compressedFirstFrame()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_GE(c.compressed.size(), 2u);
    EXPECT_EQ(c.compressed.substr(0, 2), "\x1f\x8b") << "kept gzip-compressed in the program";
    auto text = gunzip(c.compressed);
    ASSERT_OK(text);
    EXPECT_EQ(*text, fixture(c.file));
  }
  EXPECT_FALSE(fixture("app.js").empty());
}

}  // namespace
}  // namespace zv::shell
