/*
 * Drives decideUpdate with the built launcher version fixed at "1.0.7" and checks the case number
 * it reports along with the plan's action, URL and updatesDone flag. A table covers the nine cases
 * in decision order. Further tests check that a version-file error and the first failing parse
 * reach the plan unchanged, and that an unrecordable CurrentVersion fails a fresh install. They
 * also check how the LauncherUpdateMade callback turns a launcher update into a game check, and
 * that the two game-fact callbacks run lazily and game first.
 */
#include "update/update_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/result_matchers.h"

namespace zv {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using zv::testing::HasErrorMessage;
using Action = UpdatePlan::Action;
// The decision fails the update check.
constexpr std::optional<Action> kFails;

struct Case {
  const char* name;
  const char* loaderVersion;
  const char* appUrl;
  // nullptr: version.txt cannot be read
  const char* localVersion;
  const char* currentVersion;
  bool gameMissing;
  int wantCase;
  // Empty (kFails) expects an error plan, and then only a non-empty message is checked.
  std::optional<Action> wantAction;
  const char* wantUrl;
  bool wantUpdatesDone;
};

constexpr char kApp[] = "https://h/Game.zip";
// Set on every table row, so a launcher update's plan carries this URL.
constexpr char kLoader[] = "https://h/Launcher.zip";

TEST(DecideUpdate, DecisionTable) {
  // Against the built "1.0.7", "1.0.7+mac" counts as equal and falls through to case 3 for want of
  // a game archive, while "1.0.7-beta" and "1.0.6" differ and update the launcher; an empty
  // loaderVersion skips the launcher step altogether.
  const Case cases[] = {
      {"invalid launcher version", "v1.0.8", kApp, "1.0.0", "1.0.0", false, 1, kFails, "", false},
      {"newer launcher", "1.0.8", kApp, "1.0.0", "1.0.0", false, 2, Action::kUpdateLauncher,
       kLoader, false},
      {"older launcher also updates", "1.0.6", kApp, "1.0.0", "1.0.0", false, 2,
       Action::kUpdateLauncher, kLoader, false},
      {"pre-release launcher differs", "1.0.7-beta", "", "", "", true, 2, Action::kUpdateLauncher,
       kLoader, false},
      {"build metadata is ignored", "1.0.7+mac", "", "", "", true, 3, Action::kNothing, "", false},
      {"no game archive", "", "", "", "", true, 3, Action::kNothing, "", false},
      {"version file unreadable", "1.0.7", kApp, nullptr, "2.0.0", false, 4, kFails, "", false},
      {"first start", "", kApp, "", "2.0.0", true, 5, Action::kUpdateGame, kApp, true},
      // The empty text records no version, so the next start updates again.
      {"first start, no version published", "", kApp, "", "", true, 5, Action::kUpdateGame, kApp,
       true},
      {"empty local: the version to record is checked first", "", kApp, "", "not a version", false,
       5, kFails, "", false},
      {"local version with a line end", "", kApp, "1.2.3\n", "1.2.3", true, 6, kFails, "", false},
      {"current version malformed", "", kApp, "1.2.3", "1.2", false, 6, kFails, "", false},
      {"older published game", "1.0.7", kApp, "2.0.0", "1.9.0", false, 7, Action::kUpdateGame, kApp,
       true},
      {"same version, game missing", "", kApp, "2.0.0", "2.0.0", true, 8, Action::kUpdateGame, kApp,
       true},
      {"up to date", "1.0.7", kApp, "2.0.0", "2.0.0+build", false, 9, Action::kNothing, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Platform s;
    s.LoaderCurrentVersion = c.loaderVersion;
    s.LoaderDownloadFileApp = c.appUrl;
    s.LoaderDownloadFileLoader = kLoader;
    s.CurrentVersion = c.currentVersion;
    // Both callbacks capture the row by reference; they are only called inside decideUpdate, while
    // c is alive.
    LocalGameState local{[&] { return c.gameMissing; },
                         [&]() -> Result<std::string> {
                           // A nullptr row makes the read fail, which decideUpdate returns as case
                           // 4.
                           if (c.localVersion == nullptr) return fail("read version.txt: denied");
                           return std::string(c.localVersion);
                         }};
    UpdateDecision d = decideUpdate(s, "1.0.7", local);
    EXPECT_EQ(d.caseNumber, c.wantCase);
    if (!c.wantAction) {
      EXPECT_THAT(d.plan, HasErrorMessage(Not(IsEmpty())));
      continue;
    }
    // ASSERT_OK returns from the whole test, so a row that unexpectedly fails hides the rows after
    // it.
    ASSERT_OK(d.plan);
    EXPECT_EQ(d.plan->action, *c.wantAction);
    EXPECT_EQ(d.plan->url, c.wantUrl);
    EXPECT_EQ(d.plan->updatesDone, c.wantUpdatesDone);
  }
}

TEST(DecideUpdate, ReadErrorAndFirstParseErrorPassThrough) {
  Platform s;
  s.LoaderDownloadFileApp = kApp;
  // Parsed only after the local record, so when that is bad this text must not appear in the
  // error.
  s.CurrentVersion = "01.0.0";
  LocalGameState unreadable{
      [] { return false; },
      []() -> Result<std::string> { return fail("read version.txt: denied"); }};
  // No LoaderCurrentVersion, so the launcher step is skipped and the read error comes back as case
  // 4 with its message intact.
  UpdateDecision unread = decideUpdate(s, "1.0.7", unreadable);
  ASSERT_FALSE(unread.plan);
  EXPECT_EQ(unread.plan.error().message, "read version.txt: denied");

  // Both versions bad: the local one is reported.
  LocalGameState badLocal{[] { return false; },
                          []() -> Result<std::string> { return std::string("x.y.z"); }};
  UpdateDecision d = decideUpdate(s, "1.0.7", badLocal);
  EXPECT_THAT(d.plan, HasErrorMessage(AllOf(HasSubstr("x"), Not(HasSubstr("01")))));
}

// A game update ends by recording "CurrentVersion", which every later start
// parses: one that is not a version is refused before anything is touched,
// also where no recorded version is compared with it.
TEST(DecideUpdate, AVersionThatCannotBeRecordedFailsEveryGameUpdate) {
  struct Row {
    const char* name;
    std::string current;
    std::string wantError;
  } rows[] = {
      {"leading v", "v2.0.0",
       R"(CurrentVersion "v2.0.0" is not a valid version: invalid major number "v2")"},
      {"no patch number", "2.0",
       R"(CurrentVersion "2.0" is not a valid version: missing patch number in "2.0")"},
      {"a NUL inside", std::string("2.0.0\0", 6),
       R"(CurrentVersion "2.0.0\x00" is not a valid version: invalid patch number "0\x00")"},
      {"a lone surrogate", "2.0.0-\xED\xA0\x80",
       R"(CurrentVersion "2.0.0-\xed\xa0\x80" is not a valid version: invalid pre-release identifier "\xed\xa0\x80")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Platform s;
    s.LoaderDownloadFileApp = kApp;
    s.CurrentVersion = row.current;
    // No version recorded, game present or missing: a fresh install.
    for (bool missing : {true, false}) {
      LocalGameState local{[&] { return missing; },
                           []() -> Result<std::string> { return std::string(); }};
      UpdateDecision d = decideUpdate(s, "1.0.7", local);
      EXPECT_EQ(d.caseNumber, 5);
      EXPECT_THAT(d.plan, HasErrorMessage(row.wantError));
    }
  }
}

TEST(DecideUpdate, ALauncherUpdateAlreadyMadeGoesOnToTheGame) {
  struct Row {
    const char* name;
    const char* loaderVersion;
    const char* madeFor;  // the published version the launcher was updated to; nullptr: none
    int wantCase;
    Action wantAction;
  } rows[] = {
      {"no update made yet", "1.0.8", nullptr, 2, Action::kUpdateLauncher},
      {"made for this version", "1.0.8", "1.0.8", 9, Action::kNothing},
      {"made for an earlier version", "1.0.9", "1.0.8", 2, Action::kUpdateLauncher},
      {"same version, other build", "1.0.8+b2", "1.0.8+b1", 2, Action::kUpdateLauncher},
      {"an older launcher, made", "1.0.6", "1.0.6", 9, Action::kNothing},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Platform s;
    s.LoaderCurrentVersion = row.loaderVersion;
    s.LoaderDownloadFileLoader = kLoader;
    s.LoaderDownloadFileApp = kApp;
    s.CurrentVersion = "2.0.0";
    LocalGameState local{[] { return false; },
                         []() -> Result<std::string> { return std::string("2.0.0"); }};
    std::vector<std::string> asked;
    // Compares the published string as text, so an update made for "1.0.8+b1" does not cover a
    // published "1.0.8+b2".
    LauncherUpdateMade made = [&](std::string_view published) {
      asked.emplace_back(published);
      return row.madeFor != nullptr && published == row.madeFor;
    };
    // Once made, the row goes on to the game: local and published "2.0.0" match with the game
    // present, giving case 9.
    UpdateDecision d = decideUpdate(s, "1.0.7", local, made);
    EXPECT_EQ(d.caseNumber, row.wantCase);
    ASSERT_OK(d.plan);
    EXPECT_EQ(d.plan->action, row.wantAction);
    // The built "1.0.7" differs from every row's launcher, so the callback is asked exactly once,
    // with the published text.
    EXPECT_EQ(asked, std::vector<std::string>{row.loaderVersion});
  }

  // A current launcher never asks.
  Platform s;
  s.LoaderCurrentVersion = "1.0.7+mac";
  bool asked = false;
  // No app URL, so the default LocalGameState is never called; "1.0.7+mac" equals the built
  // version and the callback is skipped. The lambda returns true by assigning.
  decideUpdate(s, "1.0.7", {}, [&](std::string_view) { return asked = true; });
  EXPECT_FALSE(asked);
}

TEST(DecideUpdate, AsksTheGameFactsOnlyWhenNeededAndInOrder) {
  std::vector<std::string> asked;
  LocalGameState local{[&] {
                         asked.push_back("game");
                         return false;
                       },
                       [&]() -> Result<std::string> {
                         asked.push_back("version");
                         return std::string("1.0.0");
                       }};
  Platform s;
  // Differs from "1.0.7": case 2 returns before any game fact.
  s.LoaderCurrentVersion = "2.0.0";
  s.LoaderDownloadFileApp = kApp;
  decideUpdate(s, "1.0.7", local);
  EXPECT_TRUE(asked.empty()) << "a launcher update never looks at the game";

  // Both cleared: case 3 returns before the game is looked at.
  s.LoaderCurrentVersion = "";
  s.LoaderDownloadFileApp = "";
  decideUpdate(s, "1.0.7", local);
  EXPECT_TRUE(asked.empty()) << "no game archive, no game lookup";

  s.LoaderDownloadFileApp = kApp;
  // Matches the local "1.0.0" with the game present, so both facts are asked and the result is
  // case 9.
  s.CurrentVersion = "1.0.0";
  decideUpdate(s, "1.0.7", local);
  EXPECT_EQ(asked, (std::vector<std::string>{"game", "version"}));
}

}  // namespace
}  // namespace zv
