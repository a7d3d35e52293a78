/*
 * Encodes bytes three at a time into four alphabet characters and pads the last group with "=".
 * Decodes through a 256-entry lookup table, accepting only the one spelling that the encoder would
 * produce.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace zv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time: each byte maps to its 6-bit value, and every byte outside the alphabet,
// "=" included, maps to -1.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}();

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  // Each started group of three bytes takes four characters, so 4 bytes reserve (4 + 2) / 3 * 4 =
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16 |
                      static_cast<unsigned char>(bytes[i + 1]) << 8 |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  // rest is 0, 1 or 2. For "f" (0x66), n is 0x660000, which gives indices 25 ('Z') and 32 ('g')
  // and then "==", so the text is "Zg==".
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) {
    return fail("base64 text of " + std::to_string(text.size()) +
                " characters is not a multiple of 4");
  }
  size_t padding = 0;
  // At most two "=" are stripped; a third, or one inside the text, stays among the digits and is
  // refused as a character outside the alphabet.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  std::string_view digits = text.substr(0, text.size() - padding);
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    std::int8_t v = kValues[static_cast<unsigned char>(digits[i])];
    if (v < 0) {
      return fail("invalid base64 character " + quoted(digits.substr(i, 1)) + " at offset " +
                  std::to_string(i));
    }
    // Each character adds 6 bits, and once 8 are held the top 8 of them become a byte. In "Zm8=",
    // the three characters give 18 bits, two bytes are written, and 2 bits are left over.
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>(bits >> held & 0xff);
    }
  }
  // What padding leaves over must be zero, or two texts would give the same bytes.
  if (held > 0 && (bits & ((1u << held) - 1)) != 0) {
    return fail("base64 text has non-zero bits in its last character");
  }
  return out;
}

}  // namespace zv
