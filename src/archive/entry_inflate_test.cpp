/*
 * Tests inflateWhole, crc32Of and StreamInflater against raw deflate data made here with zlib.
 * inflateWhole is checked with exact and spare room, too little room, cut and corrupt input, and
 * never writing past the span it gets. StreamInflater is fed input in pieces of several sizes, and
 * cut or corrupt streams must never report an end.
 */
#include "archive/entry_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace zv {
namespace {

// Raw deflate, as an archive stores it.
std::string deflated(const std::string& data) {
  // -MAX_WBITS makes deflate write raw data with no header or checksum, as an archive stores it;
  // deflateBound leaves room for a single Z_FINISH call.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Text and bytes that do not repeat, so that both kinds of block appear.
std::string sample(std::size_t size) {
  std::string s;
  for (std::size_t i = 0; s.size() < size; ++i) {
    // The choice flips every 512 passes between appending the five-character word and one computed
    // byte, so text runs are 2560 characters long and byte runs 512.
    s += (i / 512) % 2 ? std::string(1, static_cast<char>((i * i * 2654435761u) >> 13)) : "card ";
  }
  s.resize(size);
  return s;
}

TEST(InflateWholeTest, FillsExactlyWhatTheStreamHoldsAndNoMore) {
  const std::string data = sample(100000);
  const std::string packed = deflated(data);
  // Dropping the last 5 bytes takes away the stream's end, so inflation cannot finish.
  std::string cut = packed.substr(0, packed.size() - 5);
  std::string halved = packed.substr(0, packed.size() / 2);
  std::string corrupt = packed;
  corrupt[0] = static_cast<char>(corrupt[0] | 0x06);  // block type 3, which does not exist
  struct Case {
    const char* what;
    std::string in;
    std::size_t room;
    InflateOutcome outcome;
    std::size_t size;
  } cases[] = {
      {"the recorded size", packed, data.size(), InflateOutcome::kDone, data.size()},
      {"more room than data", packed, data.size() + 10, InflateOutcome::kDone, data.size()},
      {"one byte too little room", packed, data.size() - 1, InflateOutcome::kTooLong, 0},
      {"no room", packed, 0, InflateOutcome::kTooLong, 0},
      {"the end cut off", cut, data.size(), InflateOutcome::kBadData, 0},
      {"half the stream", halved, data.size(), InflateOutcome::kBadData, 0},
      {"an unknown block type", corrupt, data.size(), InflateOutcome::kBadData, 0},
      {"nothing", "", data.size(), InflateOutcome::kBadData, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Eight '#' guard bytes follow the span given, so any write past its end shows in the check
    // below.
    std::string out(c.room + 8, '#');
    auto r = inflateWhole(c.in, std::span<char>(out.data(), c.room));
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(out.substr(c.room), std::string(8, '#')) << "written past the buffer";
    if (c.outcome == InflateOutcome::kDone) {
      EXPECT_EQ(r.size, c.size);
      EXPECT_TRUE(out.compare(0, data.size(), data) == 0);
    }
  }
}

TEST(InflateWholeTest, AnEmptyEntryAndTrailingBytes) {
  std::string out(4, '#');
  // An empty entry's stream must end with no output room at all.
  auto empty = inflateWhole(deflated(""), std::span<char>(out.data(), 0));
  EXPECT_EQ(empty.outcome, InflateOutcome::kDone);
  EXPECT_EQ(empty.size, 0u);
  // Four bytes of room exactly fit "abcd"; the "junk" after the stream's end must be ignored.
  auto trailed = inflateWhole(deflated("abcd") + "junk", out);
  EXPECT_EQ(trailed.outcome, InflateOutcome::kDone);
  EXPECT_EQ(out, "abcd");
}

TEST(Crc32Test, MatchesTheCheckValueWholeOrInPieces) {
  const std::string check = "123456789";
  // The standard CRC-32 check value for these nine digits.
  EXPECT_EQ(crc32Of(check), 0xCBF43926u);
  // Continuing from the CRC of the first four digits over the other five must give the same value
  // as one pass.
  EXPECT_EQ(
      crc32Of(std::string_view(check).substr(4), crc32Of(std::string_view(check).substr(0, 4))),
      0xCBF43926u);
  EXPECT_EQ(crc32Of({}), 0u);
}

TEST(StreamInflaterTest, InflatesInAnyPiecesTheCallerGives) {
  const std::string data = sample(70000);
  const std::string packed = deflated(data);
  // Input pieces of 1 byte, 977 bytes and the whole stream against a 4093-byte output buffer, so
  // steps stop both on used-up input and on full output.
  for (std::size_t inPiece : {std::size_t{1}, std::size_t{977}, packed.size()}) {
    SCOPED_TRACE(inPiece);
    StreamInflater inflater;
    std::string out;
    std::size_t at = 0;
    bool ended = false;
    char buffer[4093];
    while (!ended) {
      std::span<const char> in(packed.data() + at, std::min(inPiece, packed.size() - at));
      auto s = inflater.step(in, buffer);
      ASSERT_FALSE(s.bad);
      // A step that moves nothing and does not end would leave this loop spinning.
      ASSERT_TRUE(s.consumed > 0 || s.produced > 0 || s.ended) << "no progress at " << at;
      at += s.consumed;
      out.append(buffer, s.produced);
      ended = s.ended;
    }
    EXPECT_TRUE(out == data);
  }
}

TEST(StreamInflaterTest, ACutOrCorruptStreamNeverEnds) {
  const std::string packed = deflated(sample(50000));
  std::string corrupt = packed;
  corrupt[0] = static_cast<char>(corrupt[0] | 0x06);
  char buffer[1 << 16];
  StreamInflater cut;
  // Half the stream is not yet an error, but it cannot reach the end either.
  auto s = cut.step(std::string_view(packed).substr(0, packed.size() / 2), buffer);
  EXPECT_FALSE(s.ended);
  EXPECT_FALSE(s.bad);
  // A cut stream given no more input produces nothing and never ends; that is how a caller sees
  // the data ran out.
  auto again = cut.step({}, buffer);
  EXPECT_FALSE(again.ended);
  EXPECT_EQ(again.produced, 0u);
  StreamInflater bad;
  EXPECT_TRUE(bad.step(corrupt, buffer).bad);
}

}  // namespace
}  // namespace zv
