/*
 * Table-driven checks of the lexical path helpers. SCOPED_TRACE names the input of each failing
 * case. The cases pin down the edges the header promises: empty and slash-only input, ".." at the
 * root versus in a relative path, URLs treated as plain slash-separated text, containment only at
 * element boundaries, and which spellings fold to one name.
 */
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
      {"/Users/player/Library/Application Support/Zentivarollo/",
       "/Users/player/Library/Application Support/Zentivarollo"},
  };
  // All cases share one EXPECT, so the trace is what tells which input failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in), c.want);
  }
}

TEST(JoinPath, SkipsEmptyElementsAndCleans) {
  // The leading empty element is skipped, so the result stays relative instead of gaining a
  // leading slash.
  EXPECT_EQ(joinPath({"", "Library", "Application Support", "Zentivarollo"}),
            "Library/Application Support/Zentivarollo");
  EXPECT_EQ(joinPath({"/home/p/", "Library"}), "/home/p/Library");
  // The ".." in the second element climbs out of the first: "/base/../x" cleans to "/x".
  EXPECT_EQ(joinPath({"/base", "../x"}), "/x");
  EXPECT_EQ(joinPath({"/base", "/abs"}), "/base/abs");
  // Input that is all empty returns the empty text before cleanPath could turn it into ".".
  EXPECT_EQ(joinPath({"", ""}), "");
}

// baseName knows nothing of URLs: "https:" and the empty element after it are just more path
// elements, and the query stays in the name.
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
  // The root lies above "/t", not within it.
  EXPECT_FALSE(isWithin("/", "/t"));
  EXPECT_TRUE(isWithin("/a", "/"));
  EXPECT_TRUE(isWithin("a/b", "."));
  // A leading ".." leaves ".", so it is not within it.
  EXPECT_FALSE(isWithin("../a", "."));
  EXPECT_FALSE(isWithin("..", "."));
}

TEST(FoldedName, NamesACaseInsensitiveFolderTakesForOne) {
  struct Case {
    std::string a, b;
    // Whether the two names must fold alike, that is, would meet in one entry.
    bool same;
  } cases[] = {
      {"version.txt", "VERSION.TXT", true},
      {"version.txt", "Version.Txt", true},
      {"version.txt", "ver\xc5\xbfion.txt", true},       // long s
      {"version.txt", "versi\xe2\x80\x8don.txt", true},  // zero-width joiner
      {"version.txt", "\xef\xbb\xbfversion.txt", true},  // byte order mark
      {"version.txt", "version.txt\xe2\x81\xaf", true},  // U+206F
      {"last.zip", "la\xef\xac\x86.zip", true},          // st ligature
      {"fix.zip", "\xef\xac\x81x.zip", true},            // fi ligature
      {"pass.zip", "pa\xc3\x9f.zip", true},              // sharp s
      {"kit.zip", "\xe2\x84\xaait.zip", true},           // Kelvin sign
      {"version.txt", "version.txt.", false},
      {"version.txt", "versi\xc3\xb3n.txt", false},
      {"version.txt", "version_txt", false},
      {"\xc3\x89t\xc3\xa9.zip", "\xc3\x89t\xc3\xa9.zip", true},  // other bytes as they are
      {"a\xe2\x80", "a\xe2\x80", true},                          // a cut sequence is kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.b);
    // Only equality of the folded forms is checked, not their exact spelling.
    EXPECT_EQ(foldedName(c.a) == foldedName(c.b), c.same);
  }
  // Pins the exact output for plain ASCII.
  EXPECT_EQ(foldedName("Game.ZIP"), "game.zip");
}

}  // namespace
}  // namespace zv
