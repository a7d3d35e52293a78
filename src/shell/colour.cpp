/*
 * Reads a #rrggbb text into three channels from 0 to 1, then judges from their weighted brightness
 * whether the colour asks for a dark appearance.
 */
#include "shell/colour.h"

#include <cctype>
#include <string>

namespace zv::shell {

Result<Rgb> parseColour(std::string_view text) {
  auto bad = [&] {
    return fail("colour \"" + std::string(text) + "\" is not of the form #rrggbb");
  };
  if (text.size() != 7 || text[0] != '#') return bad();
  double channels[3];
  for (int i = 0; i < 3; ++i) {
    int value = 0;
    for (char c : text.substr(1 + 2 * i, 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return bad();
      // A letter digit counts from 10, so 'F' and 'f' both give 15, and "ff" gives 255, which
      // divides to 1.
      value = value * 16 + (std::isdigit(static_cast<unsigned char>(c))
                                ? c - '0'
                                : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    channels[i] = value / 255.0;
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

bool prefersDarkAppearance(const Rgb& colour) {
  return 0.299 * colour.red + 0.587 * colour.green + 0.114 * colour.blue <= 0.5;
}

}  // namespace zv::shell
