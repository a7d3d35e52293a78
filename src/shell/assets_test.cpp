/*
 * Checks gunzip against gzip streams made in the test itself: UTF-8 text and a large text come
 * back byte for byte, while truncated, bit-flipped, non-gzip and empty input fail.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/result_matchers.h"

namespace zv::shell {
namespace {

std::string gzip(const std::string& text) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The buffer is sized so that one deflate call with Z_FINISH can complete the stream.
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(Assets, GzipDataComesBackWhole) {
  std::string big;
  // This text is far over 64 KiB, so gunzip must append across many buffer rounds.
  for (int i = 0; i < 50000; ++i) big += "body{color:#" + std::to_string(i) + "}\n";
  for (const std::string& text : {std::string("console.log('caff\xc3\xa8');"), big}) {
    auto back = gunzip(gzip(text));
    ASSERT_OK(back);
    EXPECT_EQ(*back, text);
  }
}

TEST(Assets, DamagedDataIsAnError) {
  std::string good = gzip("some page text that is long enough to matter");
  std::string truncated = good.substr(0, good.size() / 2);
  std::string corrupt = good;
  corrupt[12] ^= 0x55;
  for (const auto& data : {truncated, corrupt, std::string("plain text"), std::string()}) {
    EXPECT_FALSE(gunzip(data));
  }
  // Compressed empty text must come back empty; a failure would yield "x".
  EXPECT_EQ(gunzip(gzip("")).value_or("x"), "");
}

}  // namespace
}  // namespace zv::shell
