#include "support/launcher_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/temp_folder.h"

namespace zv::testing {
namespace {

// Writes a single record, "player:x:UID:GID:Player:HOME:/bin/sh". With userKnown false the uid is
// shifted by 4242, so a real uid of 1000 gives a record for 5242 and the real user has none. The
// gid is the chosen user's id when one is set, otherwise the test's own gid.
void writeUserDatabase(const std::string& folder, const LaunchOptions& options) {
  // A record for some other user only, when the real user is to be unknown.
  uid_t real = options.user.value_or(::getuid());
  uid_t uid = options.userKnown ? real : real + 4242;
  gid_t gid = options.user ? static_cast<gid_t>(*options.user) : ::getgid();
  writeFile(folder + "/passwd", "player:x:" + std::to_string(uid) + ":" + std::to_string(gid) +
                                    ":Player:" + options.home + ":/bin/sh\n");
  writeFile(folder + "/group", "player:x:" + std::to_string(gid) + ":\n");
}

// Each call goes to a file of its own, named by the time, and is renamed into
// place once whole, so a record that can be read is complete and the calls of
// several starts keep their order.
void writeOpenStandIn(const std::string& folder) {
  // Names sort by the epoch seconds followed by the nanoseconds from date, and the shell's pid
  // after a dash tells apart calls that share the same time.
  const std::string calls = folder + "/open-calls";
  ::mkdir(calls.c_str(), 0755);
  writeFile(folder + "/bin/open",
            "#!/bin/sh\n"
            "f='" +
                calls +
                "'/$(/bin/date +%s%N)-$$\n"
                "printf '%s\\n' \"$@\" > \"$f.part\" && /bin/mv \"$f.part\" \"$f\"\n",
            0755);
}

// With openOnPath false, PATH holds only an empty folder, so no "open" can be found. LD_PRELOAD
// makes the launcher read the passwd and group files written above. The options' own entries come
// last.
std::vector<std::string> environmentFor(const std::string& folder, const LaunchOptions& options) {
  const std::string path = options.openOnPath ? folder + "/bin:/usr/local/bin:/usr/bin:/bin"
                                              // Debian has an unrelated "open" in /usr/bin.
                                              : folder + "/empty-bin";
  std::vector<std::string> env = {
      "PATH=" + path,
      "LD_PRELOAD=" ZV_NSS_WRAPPER_LIB,
      "NSS_WRAPPER_PASSWD=" + folder + "/passwd",
      "NSS_WRAPPER_GROUP=" + folder + "/group",
      // The launcher must take its home from the user record, never from here.
      "HOME=" + folder + "/environment-home",
      "XDG_RUNTIME_DIR=" + folder + "/runtime",
      // The web view's helper processes can outlive the launcher for a moment;
      // keep their caches out of the home folder the tests inspect.
      "XDG_CACHE_HOME=" + folder + "/cache",
      "MESA_SHADER_CACHE_DISABLE=true",
      "NO_AT_BRIDGE=1",
  };
  // The test's display, unless the options name one of their own.
  bool ownDisplay = std::any_of(options.env.begin(), options.env.end(),
                                [](const std::string& e) { return e.starts_with("DISPLAY="); });
  // DISPLAY is copied only when the options do not set it, so the child never receives two DISPLAY
  // entries.
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && !ownDisplay)
    env.push_back(std::string("DISPLAY=") + display);
  env.insert(env.end(), options.env.begin(), options.env.end());
  return env;
}

}  // namespace

LauncherProcess::LauncherProcess(const std::string& folder, const LaunchOptions& options)
    : folder_(folder) {
  // The empty suffix creates the folder itself. Errors such as a folder that already exists are
  // ignored. The runtime folder is kept at 0700.
  for (const char* sub : {"", "/bin", "/empty-bin", "/cache"})
    ::mkdir((folder + sub).c_str(), 0755);
  ::mkdir((folder + "/runtime").c_str(), 0700);
  writeUserDatabase(folder, options);
  writeOpenStandIn(folder);
  const std::vector<std::string> env = environmentFor(folder, options);

  const std::string binary = ZV_TEST_LAUNCHER;
  // argument0 reaches the child only in a direct start or as "$0" in the unshare script; a plain
  // setpriv start begins argv with setpriv's own path.
  const std::string argument0 = options.argument0.empty() ? binary : options.argument0;
  // The user's own launcher writes what "open" records and keeps its runtime
  // files; root's mount comes first, the change of user just before the start.
  std::vector<std::string> asUser;
  // The change of user applies only when the test runs as root; otherwise the launcher starts as
  // the current user even when `user` is set.
  if (options.user && ::geteuid() == 0) {
    const std::string id = std::to_string(*options.user);
    for (const char* sub : {"/open-calls", "/runtime", "/cache"}) {
      if (::chown((folder + sub).c_str(), *options.user, *options.user) != 0) {
        ADD_FAILURE() << "cannot give " << folder + sub << " to user " << id;
      }
    }
    // setpriv sets the real and effective uid and gid to the chosen id, drops the supplementary
    // groups and then runs the launcher.
    asUser = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", binary};
  }
  std::vector<std::string> args;
  if (options.applications.empty() && !asUser.empty()) {
    args = asUser;
  } else if (options.applications.empty()) {
    args = {argument0};
  } else {
    ::mkdir("/Applications", 0755);
    // The mount namespace has private propagation, so binding `applications` onto /Applications is
    // seen only by this child. In the script, $0 is argument0 and $1 is the folder; shift removes
    // the folder, and exec -a runs the rest with argument0 as its argv[0]. Example: argument0,
    // "/tmp/apps", binary, "--x" mounts /tmp/apps and then runs binary --x.
    args = {"unshare",
            "--mount",
            "--propagation",
            "private",
            "/bin/bash",
            "-c",
            "/bin/mount --bind \"$1\" /Applications && shift && exec -a \"$0\" \"$@\"",
            argument0,
            options.applications};
    if (asUser.empty()) {
      args.push_back(binary);
    } else {
      args.insert(args.end(), asUser.begin(), asUser.end());
    }
  }
  // The launcher's own arguments come last in every mode, after the launcher or setpriv.
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  // posix_spawn does not search PATH, so it gets full paths even when argv[0] is just "unshare".
  const std::string program = !options.applications.empty() ? "/usr/bin/unshare"
                              : !asUser.empty()             ? asUser.front()
                                                            : binary;

  // The pointers point into args and env, which outlive the spawn call.
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // stdin reads /dev/null, and stdout and stderr are truncated, so standardOutput and
  // standardError show only this run. The child starts in workingFolder, or in the folder when
  // none is given.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = folder + "/stdout", err = folder + "/stderr";
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string cwd = options.workingFolder.empty() ? folder : options.workingFolder;
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // posix_spawn returns an error number instead of setting errno. pid_ is set to -1 on failure, so
  // signal and the destructor do nothing.
  int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << rc;
    pid_ = -1;
  }
}

// Kills and reaps only a child that has not been reaped yet, which leaves no zombie behind.
LauncherProcess::~LauncherProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Once the exit has been reaped, no signal is sent, so a pid that has been reused is never
// signalled.
void LauncherProcess::signal(int number) {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

// Polls with WNOHANG every 20 ms until the deadline. The saved status is the exit code, or 128
// plus the signal number, so a child killed by SIGKILL (9) gives 137. Later calls return the saved
// value at once.
std::optional<int> LauncherProcess::waitExit(std::chrono::milliseconds limit) {
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool LauncherProcess::running() {
  return !waitExit(std::chrono::milliseconds(0));
}

std::string LauncherProcess::standardOutput() const {
  return readFile(folder_ + "/stdout");
}

std::string LauncherProcess::standardError() const {
  return readFile(folder_ + "/stderr");
}

// Labels both streams so that a failure message shows them together.
std::string LauncherProcess::output() const {
  return "standard output:\n" + standardOutput() + "standard error:\n" + standardError();
}

// Skips ".part" files, which are still being written, and sorts the names so the calls come back
// in time order. Each line of a file is one argument of that call. A missing folder gives no
// calls.
OpenCalls openCalls(const std::string& folder) {
  std::vector<std::string> names;
  const std::string calls = folder + "/open-calls";
  if (DIR* d = ::opendir(calls.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && !name.ends_with(".part")) names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  OpenCalls result;
  for (const auto& name : names) {
    std::istringstream in(readFile(calls + "/" + name));
    auto& call = result.emplace_back();
    for (std::string line; std::getline(in, line);) call.push_back(line);
  }
  return result;
}

// Polls every 50 ms until at least `count` calls exist or the limit passes, and returns whatever
// was found, which can be fewer or more than `count`.
OpenCalls waitForOpenCalls(const std::string& folder, size_t count,
                           std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  OpenCalls calls = openCalls(folder);
  while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    calls = openCalls(folder);
  }
  return calls;
}

// Needs root and a trial unshare of a private mount namespace that succeeds, the same setup used
// when `applications` is set.
bool canIsolateApplications() {
  return ::geteuid() == 0 &&
         std::system("unshare --mount --propagation private true >/dev/null 2>&1") == 0;
}

}  // namespace zv::testing
