// The window colour of the configuration and the appearance it asks for.
#pragma once

#include <string_view>

#include "base/error.h"

namespace zv::shell {

struct Rgb {
  double red = 0;  // each 0 to 1
  double green = 0;
  double blue = 0;
};

// "#rrggbb" in hexadecimal digits of either case.
Result<Rgb> parseColour(std::string_view text);

// Dark when the perceived brightness, 0.299 red + 0.587 green + 0.114 blue,
// is 0.5 or less.
bool prefersDarkAppearance(const Rgb& colour);

}  // namespace zv::shell
