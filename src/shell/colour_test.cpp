/*
 * Checks the parsing of #rrggbb texts and the brightness threshold, using greys on either side of
 * it.
 */
#include "shell/colour.h"

#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace zv::shell {
namespace {

TEST(Colour, BrightnessDecidesTheAppearance) {
  struct Case {
    const char* colour;
    bool dark;
  };
  const Case cases[] = {
      {"#225400", true},  {"#000000", true},  {"#ffffff", false},
      {"#FFFFFF", false}, {"#808080", false},  // 128/255 is just above one half
      {"#7f7f7f", true},  {"#00ff00", false},  // green weighs most
      {"#ff0000", true},  {"#0000ff", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour);
    auto rgb = parseColour(c.colour);
    ASSERT_OK(rgb);
    EXPECT_EQ(prefersDarkAppearance(*rgb), c.dark);
  }
  auto green = parseColour("#225400");
  EXPECT_DOUBLE_EQ(green->red, 0x22 / 255.0);
  EXPECT_DOUBLE_EQ(green->green, 0x54 / 255.0);
  EXPECT_DOUBLE_EQ(green->blue, 0.0);
}

TEST(Colour, OtherFormsAreRefused) {
  // Empty, no '#', too short, a non-hex digit, too long, and a different syntax.
  for (const char* text : {"", "225400", "#2254", "#22540g", "#2254000", "rgb(1,2,3)"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseColour(text));
  }
}

}  // namespace
}  // namespace zv::shell
