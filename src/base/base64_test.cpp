#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "support/result_matchers.h"

namespace zv {
namespace {

using testing::IsOk;
using ::testing::Not;

TEST(Base64, KnownTextsBothWays) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encodeBase64(c.bytes), c.text);
    auto decoded = decodeBase64(c.text);
    ASSERT_OK(decoded);
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(255 - i);
  for (size_t len = 0; len <= 7; ++len) {
    for (size_t start = 0; start + len <= bytes.size(); start += 7) {
      std::string piece = bytes.substr(start, len);
      auto back = decodeBase64(encodeBase64(piece));
      ASSERT_OK(back);
      ASSERT_EQ(*back, piece);
    }
  }
}

TEST(Base64, RefusesEveryOtherSpelling) {
  const std::string cases[] = {
      "Zg=",                    // length not a multiple of 4
      "Zg",                     // padding left out
      "Zm9vY",                  //
      "Zh==",                   // unused bits set: would also read as "f"
      "Zm9=",                   // likewise, as "fo"
      "Zm9v\n",                 // line end
      " Zm9v",                  // white space
      "Zm9v Zm9v",              //
      "Zm=v",                   // padding inside
      "Z===",                   // too much padding
      "====",                   //
      "Zm9v====",               //
      "Zm-_",                   // the URL-safe alphabet
      std::string("Zm\0v", 4),  // a NUL byte
      "Zm9v\xc3\xa9",           // a non-ASCII character
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto decoded = decodeBase64(text);
    EXPECT_THAT(decoded, Not(IsOk()));
  }
}

}  // namespace
}  // namespace zv
