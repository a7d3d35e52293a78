// The launcher binary as the tests build it, started as a user would start
// it but isolated: its user record comes from nss_wrapper (so its home is a
// test folder), a stand-in "open" records each call instead of starting
// anything, its environment holds nothing of the test's, and, when asked, a
// private mount namespace puts a test folder at "/Applications".
//
// Its status address is https://127.0.0.1:kLauncherStatusPort with the test
// authority trusted: a test that serves nothing there sees the update check
// fail at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zv::testing {

inline constexpr int kLauncherStatusPort = ZV_TEST_LAUNCHER_PORT;

struct LaunchOptions {
  std::string home;                    // the user record's home folder
  bool userKnown = true;               // false: no record for the real user ID
  std::string argument0;               // empty: the binary's own path
  std::vector<std::string> arguments;  // after argument 0
  std::string workingFolder;           // empty: the process folder
  bool openOnPath = true;              // false: PATH is one empty folder
  std::string applications;            // non-empty: bound at /Applications
  std::vector<std::string> env;        // extra NAME=VALUE pairs
  // When the test runs as root: the launcher runs as this user and the group
  // of the same number, with argument 0 the binary's path, and its user
  // record has this ID. The folders it is to write must be given to it.
  std::optional<uid_t> user;
};

// `folder` holds what the process is given and what it leaves: the user
// database, the stand-in "open", its standard output and error, and the
// record of "open" calls. Starts that share a folder share that record, as a
// launcher that restarts itself shares it with its successor.
class LauncherProcess {
 public:
  LauncherProcess(const std::string& folder, const LaunchOptions& options);
  ~LauncherProcess();  // kills a process still running
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number);
  // The exit status once the process has ended within `limit`; none while
  // it still runs. A death by signal gives 128 + the signal.
  std::optional<int> waitExit(std::chrono::milliseconds limit);
  bool running();

  std::string standardOutput() const;
  std::string standardError() const;
  std::string output() const;  // both, for failure messages

 private:
  std::string folder_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The calls "open" got from every start in `folder`, oldest first, each as
// its arguments.
using OpenCalls = std::vector<std::vector<std::string>>;
OpenCalls openCalls(const std::string& folder);
// "open" runs detached and may record its call after the launcher has ended:
// the calls once there are `count` of them, or those there after `limit`.
OpenCalls waitForOpenCalls(const std::string& folder, size_t count,
                           std::chrono::milliseconds limit);

// Whether this process may make mount namespaces (root, and unshare works).
bool canIsolateApplications();

}  // namespace zv::testing
