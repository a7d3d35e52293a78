/*
 * Starts the launcher executable with posix_spawn in an environment the test controls, and tracks
 * it until it is reaped. The constructor writes passwd and group files for nss_wrapper, which
 * LD_PRELOAD loads, and an "open" script first on PATH. It then spawns the launcher with stdout
 * and stderr sent to files in the test's folder. Later calls read those files, signal the child or
 * poll for its exit, and reaped_ keeps signal and the destructor away from a pid already waited
 * for.
 */
#include "launcher_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace zv::testing {

namespace {

void writeUserDatabase(const std::string& dir, const LaunchOptions& options) {
  // A record for some other user only, when the real user is to be unknown.
  uid_t uid = options.userKnown ? getuid() : getuid() + 4242;
  gid_t gid = getgid();
  // The passwd fields are name, password placeholder, uid, gid, full name, home folder and shell;
  // the home comes from options.home.
  writeFile(dir + "/passwd", "player:x:" + std::to_string(uid) + ":" + std::to_string(gid) +
                                 ":Player:" + options.home + ":/bin/sh\n");
  writeFile(dir + "/group", "player:x:" + std::to_string(gid) + ":\n");
}

bool keptFromParent(const std::string& entry) {
  // These are set anew below, so dropping the parent's copies leaves one entry each; every
  // NSS_WRAPPER_ variable goes, whatever follows the prefix.
  for (const char* name : {"HOME=", "PATH=", "LD_PRELOAD=", "NSS_WRAPPER_"}) {
    if (entry.rfind(name, 0) == 0) return false;
  }
  return true;
}

}  // namespace

std::string displayName() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr ? display : "";
}

LauncherProcess::LauncherProcess(const std::string& dir, const LaunchOptions& options) : dir_(dir) {
  writeUserDatabase(dir, options);
  // The record is written under another name and renamed, so a record that
  // exists is whole.
  writeFile(dir + "/bin/open",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir + "/open-arguments.part' && mv '" + dir +
                "/open-arguments.part' '" + dir + "/open-arguments'\n",
            0755);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (keptFromParent(*e)) env.emplace_back(*e);
  }
  const char* path = std::getenv("PATH");
  // The test's bin folder comes first, so "open" resolves to the script written above.
  env.push_back("PATH=" + dir + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin"));
  env.push_back("LD_PRELOAD=" ZV_NSS_WRAPPER_LIB);
  env.push_back("NSS_WRAPPER_PASSWD=" + dir + "/passwd");
  env.push_back("NSS_WRAPPER_GROUP=" + dir + "/group");
  // The launcher takes its home from the user database, never from here.
  env.push_back("HOME=" + dir + "/environment-home");
  env.push_back("NO_AT_BRIDGE=1");

  std::vector<std::string> args{ZV_LAUNCHER};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());

  std::vector<char*> argv, envp;
  // argv and envp point into `args` and `env`, which outlive the posix_spawn call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = dir + "/stdout", err = dir + "/stderr";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string cwd = options.workingDir.empty() ? dir : options.workingDir;
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // posix_spawn returns an error number instead of setting errno; pid_ = -1 then makes signal,
  // waitForExit and the destructor do nothing.
  int rc = posix_spawn(&pid_, ZV_LAUNCHER, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << ZV_LAUNCHER << ": " << rc;
    pid_ = -1;
  }
}

LauncherProcess::~LauncherProcess() {
  // An unreaped child is killed and waited for, so no zombie or running launcher is left after the
  // test.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void LauncherProcess::signal(int number) {
  // Skipped after reaping, when the pid may already belong to another process.
  if (pid_ > 0 && !reaped_) kill(pid_, number);
}

int LauncherProcess::waitForExit() {
  if (pid_ <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  for (;;) {
    // waitpid has no timeout, so it is polled with WNOHANG every 20 ms for up to 30 seconds.
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "the launcher did not end";
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      reaped_ = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reaped_ = true;
  // exit(1) gives 1; a process ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string LauncherProcess::standardOutput() const {
  return readFile(dir_ + "/stdout");
}

std::string LauncherProcess::standardError() const {
  return readFile(dir_ + "/stderr");
}

std::string LauncherProcess::openArguments(std::chrono::milliseconds wait) const {
  // "open" runs detached, so its record may appear after the launcher ended.
  auto deadline = std::chrono::steady_clock::now() + wait;
  // With the default wait of zero the file is checked once, because the deadline has already
  // passed when it is missing.
  while (access((dir_ + "/open-arguments").c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return readFile(dir_ + "/open-arguments");
}

}  // namespace zv::testing
