/*
 * Runs archiveNameFor, launcherFileNamed and isLeftoverArchiveName over tables of cases, each
 * under SCOPED_TRACE so that a failure names the input that caused it. Accepted URLs must yield
 * their last path element unchanged, keeping any query, fragment and percent escape. Refused ones
 * must fail with the exact message, naming the quoted name and what it would replace. The folding
 * test takes its spellings from a shared support table, so the lookup, foldedName and the refusal
 * are all held to one folding.
 */
#include "archive/archive_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "support/folded_names.h"
#include "support/result_matchers.h"

namespace zv {
namespace {

using testing::HasErrorMessage;

TEST(ArchiveName, IsTheLastElementOfTheUrlAsWritten) {
  struct Case {
    std::string url, want;
  } cases[] = {
      {"https://h/dl/game.zip", "game.zip"},
      {"https://h/dl/game.zip/", "game.zip"},
      {"https://h/dl/game.zip?token=1", "game.zip?token=1"},
      {"https://h/dl/game.zip#part", "game.zip#part"},
      // Nothing is decoded: an escaped slash or dot stays part of the name.
      {"https://h/dl/..%2Fversion.txt", "..%2Fversion.txt"},
      {"https://h/dl/%2E%2E", "%2E%2E"},
      {"https://h/version.txt?x=1", "version.txt?x=1"},
      {"https://h/version.txt.zip", "version.txt.zip"},
      {"https://h/Game.app.zip", "Game.app.zip"},
      {"https://h/Game.app?download=1", "Game.app?download=1"},
      {"https://h/...", "..."},
      {"https://h/.zip", ".zip"},
      {"game.zip", "game.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = archiveNameFor(c.url);
    // ASSERT_OK leaves the test when a name is refused, so the dereference below never reads a
    // failed result.
    ASSERT_OK(r);
    EXPECT_EQ(*r, c.want);
  }
}

TEST(ArchiveName, RefusesNamesThatWouldReplaceWhatTheLauncherKeeps) {
  struct Case {
    // Messages are compared whole, so any change to the wording of a refusal in archiveNameFor
    // must be made in these strings too.
    std::string url, error;
  } cases[] = {
      {"", "archive URL \"\" names no file"},
      {"/", "archive URL \"/\" names no file"},
      {"https://h/dl/.", "archive URL \"https://h/dl/.\" names no file"},
      {"https://h/dl/..", "archive URL \"https://h/dl/..\" names no file"},
      {"https://h/dl/../", "archive URL \"https://h/dl/../\" names no file"},
      {"https://h/version.txt", "archive name \"version.txt\" would replace the version record"},
      {"https://h/VERSION.TXT", "archive name \"VERSION.TXT\" would replace the version record"},
      {"https://h/Version.Txt/", "archive name \"Version.Txt\" would replace the version record"},
      {"https://h/get?f=/version.txt",
       "archive name \"version.txt\" would replace the version record"},
      // U+017F LATIN SMALL LETTER LONG S folds to s.
      {"https://h/ver\xC5\xBFion.txt",
       "archive name \"ver\\xc5\\xbfion.txt\" would replace the version record"},
      {"https://h/Game.app", "archive name \"Game.app\" would be taken for an application bundle"},
      {"https://h/Game.APP", "archive name \"Game.APP\" would be taken for an application bundle"},
      {"https://h/.app", "archive name \".app\" would be taken for an application bundle"},
      {"https://h/g.zip?f=x.app",
       "archive name \"g.zip?f=x.app\" would be taken for an application bundle"},
      {std::string("https://h/version.txt\0.zip", 26),
       "archive name \"version.txt\\x00.zip\" holds a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = archiveNameFor(c.url);
    // The first URL that is accepted, or refused for another reason, ends the test.
    ASSERT_THAT(r, HasErrorMessage(c.error));
  }
}

// Every name the launcher writes in the installation folder, with the
// temporary names it writes them under, whatever the letter case.
TEST(ArchiveName, RefusesEveryNameOfTheLaunchersOwnFiles) {
  struct Case {
    std::string name, what;
  } cases[] = {
      {"update.lock", "the update lock"},
      {"UPDATE.LOCK", "the update lock"},
      {"update.lock.new", "the update lock"},
      {".update.lock.Xy12Ab", "the update lock"},
      {"launcher-update.json", "the launcher-update record"},
      {"launcher-update.json.new", "the launcher-update record"},
      {".launcher-update.json.Q1w2E3", "the launcher-update record"},
      {"version.txt.new", "the version record"},
      {".version.txt.abcdef", "the version record"},
      {".zentivarollo-staging-Ab12Cd", "a staging folder"},
      {".Zentivarollo-Staging-", "a staging folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal text is built from the same description that launcherFileNamed returns, so both
    // must agree on each name.
    EXPECT_EQ(launcherFileNamed(c.name), std::optional<std::string_view>(c.what));
    EXPECT_THAT(archiveNameFor("https://h/dl/" + c.name),
                HasErrorMessage("archive name " + zv::quoted(c.name) + " would replace " + c.what));
  }
  // These names only resemble an own name: an added ".zip", a leading dot with no dot after the
  // name, or a staging-like name with no leading dot. Each must be free to both functions.
  for (const char* free : {"update.lock.zip", "launcher-update.json.zip", "game.zip", "lock",
                           ".update.lock", "zentivarollo-staging-x.zip"}) {
    SCOPED_TRACE(free);
    EXPECT_EQ(launcherFileNamed(free), std::nullopt);
    EXPECT_OK(archiveNameFor(std::string("https://h/dl/") + free));
  }
}

// One folding for every comparison with the launcher's own names.
TEST(ArchiveName, FoldsNamesAsEveryOtherCheckDoes) {
  for (const auto& c : testing::foldedNames()) {
    SCOPED_TRACE(c.what);
    // Each spelling is judged three ways that must agree. The lookup matches, the two folded forms
    // are equal, and archiveNameFor refuses exactly when the spelling is the same as the own name.
    EXPECT_EQ(launcherFileNamed(c.spelling).has_value(), c.same);
    EXPECT_EQ(foldedName(c.spelling) == foldedName(c.own), c.same);
    EXPECT_EQ(archiveNameFor("https://h/" + c.spelling).has_value(), !c.same);
  }
}

// What the clean-up takes for an archive a failed update left: the name of
// any archive URL, its query or fragment included.
TEST(LeftoverArchiveName, EndsInZipWholeOrBeforeItsFirstQueryOrFragment) {
  struct Case {
    const char* name;
    bool leftover;
  } cases[] = {
      {"game.zip", true},
      {".zip", true},
      {"game.zip?token=abc", true},
      {"game.zip#part", true},
      {"game.zip?a=1#b", true},
      {"game.zip?a=x.zip", true},
      {"f?x.zip", true},  // ends in ".zip" as a whole
      {"game.zip.part", false},
      {"game.ZIP", false},
      {"token?x.zipx", false},
      {"notes#zip", false},
      {"game?t=1.zip.old", false},
      {"version.txt", false},
      {"Game.app", false},
      {"", false},
  };
  // "f?x.zip" passes on the whole name before any cut. "game?t=1.zip.old" fails both tests,
  // because cutting at its "?" leaves "game".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isLeftoverArchiveName(c.name), c.leftover);
  }
}

}  // namespace
}  // namespace zv
