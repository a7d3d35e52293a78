// The launcher executable under the test X server: its start-up, its window
// and the ways it ends. Nothing serves its status address here, so the
// page's update check fails at once and the page goes on to start the game.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <regex>

#include "support/launcher_process.h"
#include "support/temp_folder.h"
#include "x_display.h"

namespace zv::testing {
namespace {

using namespace std::chrono_literals;

const Rgb8 kGreen{0x22, 0x54, 0x00};
const Rgb8 kWhite{0xff, 0xff, 0xff};

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

LaunchOptions options(std::string home, std::vector<std::string> arguments = {},
                      std::string workingFolder = "") {
  LaunchOptions o;
  o.home = std::move(home);
  o.arguments = std::move(arguments);
  o.workingFolder = std::move(workingFolder);
  return o;
}

// One line of the standard log: "YYYY/MM/DD HH:MM:SS message".
bool isOneLogLine(const std::string& text) {
  static const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [^\n]+\n)");
  return std::regex_match(text, line);
}

class LauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (displayName().empty()) GTEST_SKIP() << "DISPLAY is not set: no X server to test on";
    x_ = XDisplayConnection::open();
    ASSERT_TRUE(x_) << "cannot reach the X server " << displayName();
  }

  // A home folder whose Library/Application Support exists.
  std::string makeHome(const std::string& path) {
    writeFile(path + "/Library/Application Support/.keep", "");
    return path;
  }

  // The window once the page has mounted, which shows the white status line
  // at the bottom. By then the shell also watches SIGINT and SIGTERM.
  std::optional<WindowInfo> waitForPage(const LauncherProcess& launcher) {
    auto window = x_->waitForWindow(launcher.pid());
    if (!window) {
      ADD_FAILURE() << "no window; standard error: " << launcher.standardError();
      return std::nullopt;
    }
    if (!x_->waitForPixel(*window, 600, window->height - 6, kWhite)) {
      ADD_FAILURE() << "the page did not mount: "
                    << describe(x_->pixel(*window, 600, window->height - 6));
      return std::nullopt;
    }
    return window;
  }

  // The page fills the window below the menu bar.
  static int pageTop(const WindowInfo& window) { return window.height - 480; }

  TempFolder folder_;
  std::optional<XDisplayConnection> x_;
};

TEST_F(LauncherWindow, ShowsThePageOnGreenAndEndsWithZeroOnSigterm) {
  std::string home = makeHome(folder_ / "home");
  LauncherProcess launcher(folder_.path(), options(home, {"--help", "-v"}));
  auto window = x_->waitForWindow(launcher.pid());
  ASSERT_TRUE(window) << launcher.standardError();

  EXPECT_EQ(window->title, "Zentivarollo - Launcher");
  EXPECT_EQ(window->width, 640);
  int top = pageTop(*window);
  EXPECT_GT(top, 10) << "the menu bar sits above the 480 pixels of the page";
  EXPECT_LT(top, 60);
  EXPECT_TRUE(window->fixedSize) << "the window must not be resizable";
  EXPECT_EQ(window->x, (x_->screenWidth() - 640) / 2);
  EXPECT_EQ(window->y, (x_->screenHeight() - window->height) / 2);

  ASSERT_TRUE(waitForPage(launcher));
  for (auto [x, y] : {std::pair{620, 0}, {620, 60}, {320, 80}, {20, 300}, {630, 400}}) {
    EXPECT_EQ(x_->pixel(*window, x, top + y), kGreen)
        << "at " << x << "," << y << " of the page: " << describe(x_->pixel(*window, x, top + y));
  }
  EXPECT_EQ(x_->pixel(*window, 620, top + 479), kWhite) << "the status line ends the page";
  // The bar shows the window's colour behind the menu titles.
  int titlePixels = 0;
  for (int y = 0; y < top; y += 2) {
    for (int x = 0; x < 160; x += 2) titlePixels += x_->pixel(*window, x, y) != kGreen;
  }
  EXPECT_GT(titlePixels, 20) << "no menu titles in the bar";

  launcher.signal(SIGTERM);
  EXPECT_EQ(launcher.waitExit(30s), 0);
  EXPECT_TRUE(isFolder(home + "/Library/Application Support/Zentivarollo"));
  EXPECT_FALSE(isFolder(folder_ / "environment-home/Library"));
  EXPECT_TRUE(openCalls(folder_.path()).empty()) << "no game is installed";
  EXPECT_EQ(launcher.standardError(), "");
  EXPECT_EQ(launcher.standardOutput(), "");
}

TEST_F(LauncherWindow, ClosingTheWindowEndsWithZero) {
  LauncherProcess launcher(folder_.path(), options(makeHome(folder_ / "home")));
  auto window = x_->waitForWindow(launcher.pid());
  ASSERT_TRUE(window);
  x_->requestClose(*window);
  EXPECT_EQ(launcher.waitExit(30s), 0);
}

TEST_F(LauncherWindow, SigintEndsWithZero) {
  LauncherProcess launcher(folder_.path(), options(makeHome(folder_ / "home")));
  ASSERT_TRUE(waitForPage(launcher));
  launcher.signal(SIGINT);
  EXPECT_EQ(launcher.waitExit(30s), 0);
}

// F10 opens the first menu of the bar, as a keyboard user reaches it; the
// arrow keys walk the menus.
TEST_F(LauncherWindow, QuitEndsAtOnceWithZeroFromTheMenuAndItsShortcut) {
  struct Case {
    const char* what;
    std::initializer_list<std::string_view> keys;
  };
  for (const Case& c : {Case{"Quit in the application menu", {"F10", "Up", "Return"}},
                        Case{"its shortcut", {"ctrl+q"}}}) {
    SCOPED_TRACE(c.what);
    TempFolder run;
    LauncherProcess launcher(run.path(), options(makeHome(run / "home")));
    auto window = waitForPage(launcher);
    ASSERT_TRUE(window);
    x_->pressKeys(*window, c.keys);
    EXPECT_EQ(launcher.waitExit(30s), 0);
    EXPECT_EQ(launcher.standardError(), "");
  }
}

TEST_F(LauncherWindow, CopyFromTheEditMenuPutsThePagesSelectionOnTheClipboard) {
  LauncherProcess launcher(folder_.path(), options(makeHome(folder_ / "home")));
  auto window = waitForPage(launcher);
  ASSERT_TRUE(window);
  // Edit > Select All, then Edit > Copy; again while the page has not yet
  // painted its texts, which a busy machine can hold back for seconds.
  std::optional<std::string> text;
  for (int attempt = 0; attempt < 10; ++attempt) {
    x_->pressKeys(*window, {"F10", "Right", "Up", "Return"});
    x_->pressKeys(*window, {"F10", "Right", "Down", "Down", "Return"});
    text = x_->clipboardText();
    if (text && text->find("Controllo aggiornamenti...") != std::string::npos) break;
  }
  ASSERT_TRUE(text) << "nothing on the clipboard";
  EXPECT_NE(text->find("Controllo aggiornamenti..."), std::string::npos) << *text;
  launcher.signal(SIGTERM);
  EXPECT_EQ(launcher.waitExit(30s), 0);
}

TEST_F(LauncherWindow, PageStartsTheInstalledGameAfterTheFailedCheck) {
  std::string home = makeHome(folder_ / "home");
  std::string base = home + "/Library/Application Support/Zentivarollo";
  writeFile(base + "/Zentivarollo Game.app/Contents/Info.plist", "");
  LauncherProcess launcher(folder_.path(), options(home));
  EXPECT_EQ(launcher.waitExit(30s), 0);
  EXPECT_EQ(waitForOpenCalls(folder_.path(), 1, 20s),
            (OpenCalls{{"-a", base + "/Zentivarollo Game.app"}}));
}

TEST_F(LauncherWindow, InstallationFolderFollowsTheUserRecordsHome) {
  struct Case {
    const char* what;
    std::string home;           // of the user record
    std::string workingFolder;  // where the launcher starts
    std::string expected;       // the installation folder it makes
  };
  TempFolder cases;
  const Case table[] = {
      {"home with a trailing slash", makeHome(cases / "a") + "/", "",
       cases / "a/Library/Application Support/Zentivarollo"},
      {"empty home: relative to the working folder", "", makeHome(cases / "b"),
       cases / "b/Library/Application Support/Zentivarollo"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    TempFolder run;
    LauncherProcess launcher(run.path(), options(c.home, {}, c.workingFolder));
    ASSERT_TRUE(waitForPage(launcher));
    launcher.signal(SIGTERM);
    EXPECT_EQ(launcher.waitExit(30s), 0);
    EXPECT_TRUE(isFolder(c.expected)) << launcher.standardError();
  }
}

TEST_F(LauncherWindow, FailedSelfInstallationIsLoggedAndTheWindowStillOpens) {
  // No Library/Application Support: the installation folder cannot be made.
  std::string home = folder_ / "bare-home";
  writeFile(home + "/.keep", "");
  LauncherProcess launcher(folder_.path(), options(home));
  ASSERT_TRUE(waitForPage(launcher));
  launcher.signal(SIGTERM);
  EXPECT_EQ(launcher.waitExit(30s), 0);
  std::string err = launcher.standardError();
  EXPECT_TRUE(isOneLogLine(err)) << err;
  EXPECT_NE(err.find(home + "/Library/Application Support/Zentivarollo"), std::string::npos) << err;
}

TEST(LauncherStart, UnknownUserEndsWithOneLogLineAndNoWindow) {
  // Needs no display: the launcher ends before it would open one.
  TempFolder dir;
  LaunchOptions unknownUser = options(dir / "home");
  unknownUser.userKnown = false;
  LauncherProcess launcher(dir.path(), unknownUser);
  EXPECT_EQ(launcher.waitExit(30s), 1);
  std::string err = launcher.standardError();
  EXPECT_TRUE(isOneLogLine(err)) << err;
  EXPECT_EQ(launcher.standardOutput(), "");
  EXPECT_TRUE(openCalls(dir.path()).empty());
}

TEST(LauncherStart, AWindowThatCannotOpenEndsWithOne) {
  // A display that does not exist: the shell cannot start.
  TempFolder dir;
  LaunchOptions noDisplay = options(dir / "home");
  noDisplay.env.push_back("DISPLAY=:9876");
  LauncherProcess launcher(dir.path(), noDisplay);
  EXPECT_EQ(launcher.waitExit(30s), 1) << launcher.output();
  EXPECT_NE(launcher.standardOutput().find("start failed: cannot open the display"),
            std::string::npos)
      << launcher.output();
  EXPECT_TRUE(openCalls(dir.path()).empty());
}

}  // namespace
}  // namespace zv::testing
