/*
 * Builds a double-quoted fragment from at most kQuotedPrefix bytes of the text. Quote and
 * backslash get a backslash before them, and every other byte outside printable ASCII becomes
 * \xHH.
 */
#include "base/error.h"

#include <cstdio>

namespace zv {

std::string quoted(std::string_view text) {
  const bool cut = text.size() > kQuotedPrefix;
  if (cut) text = text.substr(0, kQuotedPrefix);
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  if (cut) out += "\u2026";
  return out;
}

}  // namespace zv
