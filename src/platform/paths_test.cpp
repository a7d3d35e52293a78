#include "platform/paths.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"a//b", "a/b"},
      {"a/./b/.", "a/b"},
      {"a/b/", "a/b"},
      {"a/b/../c", "a/c"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"..", ".."},
      {"../../a", "../../a"},
      {"a/../..", ".."},
      {"a/..", "."},
      {"./", "."},
      {"/Users/player/Library/Application Support/Zentivarollo/", "/Users/player/Library/Application Support/Zentivarollo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in), c.want);
  }
}

TEST(JoinPath, SkipsEmptyElementsAndCleans) {
  EXPECT_EQ(joinPath({"", "Library", "Application Support", "Zentivarollo"}),
            "Library/Application Support/Zentivarollo");
  EXPECT_EQ(joinPath({"/home/p/", "Library"}), "/home/p/Library");
  EXPECT_EQ(joinPath({"/base", "../x"}), "/x");
  EXPECT_EQ(joinPath({"/base", "/abs"}), "/base/abs");
  EXPECT_EQ(joinPath({"", ""}), "");
}

TEST(BaseName, UrlElements) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"https://h/game.zip", "game.zip"},
      {"https://h/dl/game.zip?token=1#frag", "game.zip?token=1#frag"},
      {"https://h/dl/game.zip/", "game.zip"},
      {"https://h/dl/game.zip///", "game.zip"},
      {"", "."},
      {"///", "/"},
      {"game.zip", "game.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(baseName(c.in), c.want);
  }
}

TEST(IsWithin, RootsAndSiblings) {
  EXPECT_TRUE(isWithin("/t", "/t"));
  EXPECT_TRUE(isWithin("/t/a", "/t"));
  EXPECT_FALSE(isWithin("/tx", "/t"));
  EXPECT_FALSE(isWithin("/", "/t"));
  EXPECT_TRUE(isWithin("/a", "/"));
  EXPECT_TRUE(isWithin("a/b", "."));
  EXPECT_FALSE(isWithin("../a", "."));
  EXPECT_FALSE(isWithin("..", "."));
}

}  // namespace
}  // namespace zv
