// Entry point of the launcher: the start-up, in the order it happens.
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "app/app.h"
#include "base/error.h"
#include "platform/home_folder.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "shell/application.h"
#include "shell/assets.h"
#include "shell/binding.h"

namespace {

// One line of the standard log on standard error: local date and time, then
// the message.
void logLine(const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
}

zv::shell::Config windowConfig(std::string pageScript, std::string pageStyle,
                               std::string firstFrame) {
  zv::shell::Config config;
  config.window.width = 640;
  config.window.height = 480;
  config.window.title = "Zentivarollo - Launcher";
  config.window.applicationName = "Zentivarollo";
  config.window.colour = "#225400";
  config.window.resizable = false;
  config.window.inspector = false;
  config.pageScript = std::move(pageScript);
  config.pageStyle = std::move(pageStyle);
  config.firstFrame = std::move(firstFrame);
  config.logLevel = zv::shell::LogLevel::Error;
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  auto home = zv::homeFolder();
  if (!home) {
    logLine(home.error().message);
    return 1;
  }
  std::string basePath = zv::joinPath({*home, "Library", "Application Support", "Zentivarollo"});

  auto pageScript = zv::shell::gunzip(zv::shell::compressedPageScript());
  auto pageStyle = zv::shell::gunzip(zv::shell::compressedPageStyle());
  // A page without a first frame (the stand-in page) starts from an empty
  // document.
  auto firstFrame = zv::shell::compressedFirstFrame().empty()
                        ? zv::Result<std::string>()
                        : zv::shell::gunzip(zv::shell::compressedFirstFrame());
  if (!pageScript || !pageStyle || !firstFrame) {
    // All are built in; only a broken build gets here.
    logLine((!pageScript ? pageScript : !pageStyle ? pageStyle : firstFrame).error().message);
    return 1;
  }

  // Never freed: page calls still running when the window closes go on using
  // it until the process has ended.
  auto& app = *new zv::App(zv::productSettings(basePath));

  std::optional<std::string> argument0;
  if (argc > 0 && argv[0] != nullptr) argument0 = argv[0];
  if (auto r = app.checkInstallationFolder(argument0); !r) logLine(r.error().message);

  zv::shell::Config config =
      windowConfig(std::move(*pageScript), std::move(*pageStyle), std::move(*firstFrame));
  // The page starts the game after its check, whether the check succeeded or
  // not; with no page left to do it, the launcher does the same. A game that
  // cannot be started leaves the window open, as the page would.
  config.withoutPage = [&app] {
    if (auto r = app.startGameAfterCheck(); !r) logLine(r.error().message);
  };
  zv::shell::Application shell(std::move(config), zv::shell::createWindow);
  using zv::App;
  using zv::shell::method;
  shell.bind(zv::shell::bindObject("App", app, method<"CheckIfGameExists">(&App::CheckIfGameExists),
                                   method<"CheckUpdates">(&App::CheckUpdates),
                                   method<"InitRuntime">(&App::InitRuntime),
                                   method<"StartGame">(&App::StartGame)));
  // A window that cannot be opened is a failed start, whatever the shell
  // has logged of it.
  int status = shell.run() ? 0 : 1;
  // The shell has shut down. Page calls may still be running (a download
  // goes on until the process ends), and so may the web view's own threads:
  // the process ends here, without the exit-time teardown of the window and
  // of the libraries those threads are still using.
  std::fflush(nullptr);
  zv::exitProcess(status);
}
