// The launcher run as a user would start it, but with a user record of the
// test's making (through nss_wrapper), a stand-in "open" first on PATH and
// its output kept in files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zv::testing {

struct LaunchOptions {
  std::string home;        // home folder of the user record
  bool userKnown = true;   // false: the user database has no record for the real user ID
  std::string workingDir;  // empty: the test's folder
  std::vector<std::string> arguments;  // after argument 0
};

class LauncherProcess {
 public:
  // `dir` holds the user database files, the stand-in "open", the output.
  LauncherProcess(const std::string& dir, const LaunchOptions& options);
  ~LauncherProcess();
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number);
  // The exit status; -1 when a signal ended the process or it had to be
  // killed after a generous bound.
  int waitForExit();

  std::string standardOutput() const;
  std::string standardError() const;
  // What the stand-in "open" was called with, one argument a line; empty
  // when it was not called within `wait`.
  std::string openArguments(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Where the X server tests run; empty text when DISPLAY is unset.
std::string displayName();

}  // namespace zv::testing
