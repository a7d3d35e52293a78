/*
 * Checks quoted against exact expected strings, including escapes and the cut at 64 bytes. Also
 * checks that the size of its output is bounded however long the input is.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

TEST(Quoted, EscapesAndCutsLongTextAfterSixtyFourBytes) {
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"empty", "", "\"\""},
      {"printable", "1.0.7", "\"1.0.7\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"control and high bytes", std::string("\0\n\x7f\xff", 4), "\"\\x00\\x0a\\x7f\\xff\""},
      {"exactly the limit", std::string(64, 'a'), "\"" + std::string(64, 'a') + "\""},
      {"one byte over", std::string(65, 'a'), "\"" + std::string(64, 'a') + "\"" + ellipsis},
      {"cut counts bytes, not their escapes", std::string(70, '\0'),
       "\"" +
           [] {
             // Seventy NUL bytes: the cut counts raw bytes, so 64 are kept, and each one is
             // written as the four characters \x00.
             std::string s;
             for (int i = 0; i < 64; ++i) s += "\\x00";
             return s;
           }() +
           "\"" + ellipsis},
      {"an ellipsis in the text stays escaped", "a" + ellipsis, "\"a\\xe2\\x80\\xa6\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zv::quoted(c.text), c.want);
  }
}

TEST(Quoted, LengthDoesNotDependOnTheTextBeyondThePrefix) {
  const std::string big(1 << 20, '\0');
  EXPECT_EQ(zv::quoted(big), zv::quoted(std::string(65, '\0')));
  // The bound is 2 quotes, plus 4 characters for each of the 64 escaped bytes, plus 3 bytes for
  // the UTF-8 ellipsis: 261.
  EXPECT_LE(zv::quoted(big).size(), 2 + 4 * kQuotedPrefix + 3);
}

}  // namespace
}  // namespace zv
