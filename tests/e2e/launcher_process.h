// Starts the real launcher binary as a user would meet it, but isolated: its
// user record comes from nss_wrapper (so its home is a test folder), a
// stand-in "open" is first on PATH, and, when asked, a private mount namespace
// puts a test folder at "/Applications".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zv::testing {

struct LaunchOptions {
  std::string home;              // the user record's home folder
  std::string argument0;         // empty: the binary's own path
  std::string pathPrefix;        // folders put before the system's PATH
  bool systemPath = true;        // false: PATH is pathPrefix alone
  std::string applications;      // non-empty: bound at /Applications in a private namespace
  std::vector<std::string> env;  // extra NAME=VALUE pairs
};

class LauncherProcess {
 public:
  LauncherProcess(const std::string& binary, const LaunchOptions& options);
  ~LauncherProcess();
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once the process has ended within `limit`; none while it
  // still runs. A death by signal gives 128 + the signal.
  std::optional<int> waitExit(std::chrono::milliseconds limit);
  bool running();
  void signal(int sig);
  std::string output() const;  // what it wrote to standard output and error

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string logPath_;
};

// Whether this process may make mount namespaces (root, and unshare works).
bool canIsolateApplications();

// The window of `pid` titled "Zentivarollo - Launcher", waiting at most
// `limit`; empty when none appeared.
std::string findLauncherWindow(pid_t pid, std::chrono::milliseconds limit);
// Saves a picture of the window as PNG; false when that failed.
bool screenshot(const std::string& window, const std::string& png);
// The colour at (x, y) of a PNG as "#rrggbb".
std::string pixelAt(const std::string& png, int x, int y);

}  // namespace zv::testing
