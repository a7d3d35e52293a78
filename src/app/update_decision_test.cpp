/*
 * Tests decideUpdate with a table of platform facts and local states, each row giving the case
 * number, action, URL and updatesDone it expects, or kFails for an error. The local state is built
 * from two lambdas that read the row, and a nullptr version makes the read fail. Two more tests
 * check that errors pass through unchanged and that the game facts are asked only when needed and
 * in order.
 */
#include "app/update_decision.h"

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

// A row of the decision table; wantUrl and wantUpdatesDone are checked only when wantAction holds
// an action.
struct Case {
  const char* name;
  const char* loaderVersion;
  const char* appUrl;
  // nullptr: version.txt cannot be read
  const char* localVersion;
  const char* currentVersion;
  bool gameMissing;
  int wantCase;
  std::optional<Action> wantAction;
  const char* wantUrl;
  bool wantUpdatesDone;
};

// kLoader is always set as the launcher URL, so every launcher update must return it.
constexpr char kApp[] = "https://h/Game.zip";
constexpr char kLoader[] = "https://h/Launcher.zip";

TEST(DecideUpdate, DecisionTable) {
  // The launcher's own version is fixed at 1.0.7 in the call below. A published "1.0.7+mac" equals
  // it and falls to case 3, while "1.0.7-beta" differs and gives case 2.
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
      {"empty local skips parsing", "", kApp, "", "not a version", false, 5, Action::kUpdateGame,
       kApp, true},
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
    // Both lambdas capture the row by reference and run only inside decideUpdate, while c is
    // alive.
    LocalGameState local{[&] { return c.gameMissing; },
                         [&]() -> Result<std::string> {
                           if (c.localVersion == nullptr) return fail("read version.txt: denied");
                           return std::string(c.localVersion);
                         }};
    UpdateDecision d = decideUpdate(s, "1.0.7", local);
    EXPECT_EQ(d.caseNumber, c.wantCase);
    // For kFails rows only a non-empty error message is required; the case number was already
    // checked above.
    if (!c.wantAction) {
      EXPECT_THAT(d.plan, HasErrorMessage(Not(IsEmpty())));
      continue;
    }
    ASSERT_OK(d.plan);
    EXPECT_EQ(d.plan->action, *c.wantAction);
    EXPECT_EQ(d.plan->url, c.wantUrl);
    EXPECT_EQ(d.plan->updatesDone, c.wantUpdatesDone);
  }
}

TEST(DecideUpdate, ReadErrorAndFirstParseErrorPassThrough) {
  Platform s;
  s.LoaderDownloadFileApp = kApp;
  // In the first call the read fails before CurrentVersion is parsed, so the read's message comes
  // back verbatim.
  s.CurrentVersion = "01.0.0";
  LocalGameState unreadable{
      [] { return false; },
      []() -> Result<std::string> { return fail("read version.txt: denied"); }};
  UpdateDecision unread = decideUpdate(s, "1.0.7", unreadable);
  ASSERT_FALSE(unread.plan);
  EXPECT_EQ(unread.plan.error().message, "read version.txt: denied");

  // Both versions bad: the local one is reported.
  LocalGameState badLocal{[] { return false; },
                          []() -> Result<std::string> { return std::string("x.y.z"); }};
  UpdateDecision d = decideUpdate(s, "1.0.7", badLocal);
  // The installed version is parsed first, so the message names "x.y.z" and not "01.0.0".
  EXPECT_THAT(d.plan, HasErrorMessage(AllOf(HasSubstr("x"), Not(HasSubstr("01")))));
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
  s.LoaderCurrentVersion = "2.0.0";
  s.LoaderDownloadFileApp = kApp;
  // The published launcher 2.0.0 differs from 1.0.7, so the decision stops at case 2 before any
  // lookup.
  decideUpdate(s, "1.0.7", local);
  EXPECT_TRUE(asked.empty()) << "a launcher update never looks at the game";

  s.LoaderCurrentVersion = "";
  s.LoaderDownloadFileApp = "";
  decideUpdate(s, "1.0.7", local);
  EXPECT_TRUE(asked.empty()) << "no game archive, no game lookup";

  s.LoaderDownloadFileApp = kApp;
  s.CurrentVersion = "1.0.0";
  // Both facts are asked here, game first; the version 1.0.0 equals CurrentVersion and the game is
  // not missing, so this is case 9.
  decideUpdate(s, "1.0.7", local);
  EXPECT_EQ(asked, (std::vector<std::string>{"game", "version"}));
}

}  // namespace
}  // namespace zv
