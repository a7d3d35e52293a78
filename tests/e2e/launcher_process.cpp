/*
 * Starts the launcher binary under a made-up user record and follows it until it ends, plus
 * helpers that drive X and image tools through the shell. The constructor writes passwd and group
 * files into a folder beside the home, builds the environment, and spawns the binary directly or
 * through unshare, with all output going to one log. waitExit reaps the child once and caches its
 * status; running, signal and the destructor read that cache, so a pid is never signalled or
 * reaped after it has been reaped.
 */
#include "e2e/launcher_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zv::testing {
namespace {

// Runs `command` through the shell and returns its standard output with trailing newlines and
// blanks stripped; when popen fails the result is empty.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Single-quotes `s` for the shell, turning each embedded quote into '\'' so that it's becomes
// 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
}

}  // namespace

LauncherProcess::LauncherProcess(const std::string& binary, const LaunchOptions& o) {
  // The folder sits beside the home (home + ".proc"), so the log, user files and caches stay out
  // of the tree the tests inspect; mkdir failing because the folder exists is ignored.
  std::string folder = o.home + ".proc";
  ::mkdir(folder.c_str(), 0755);
  logPath_ = folder + "/output.log";
  // A passwd line with the test's own uid and gid, so that nss_wrapper gives the launcher this
  // home for its uid.
  writeText(folder + "/passwd", "player:x:" + std::to_string(::getuid()) + ":" +
                                    std::to_string(::getgid()) + ":Player:" + o.home +
                                    ":/bin/sh\n");
  writeText(folder + "/group", "player:x:" + std::to_string(::getgid()) + ":\n");

  // With systemPath and prefix "/p", PATH is "/p:/usr/local/bin:/usr/bin:/bin"; with no prefix it
  // is only the system folders; with systemPath false it is the prefix alone, which may be empty.
  std::vector<std::string> env = {
      "PATH=" + (o.systemPath ? (o.pathPrefix.empty() ? "" : o.pathPrefix + ":") +
                                    "/usr/local/bin:/usr/bin:/bin"
                              : o.pathPrefix),
      "LD_PRELOAD=libnss_wrapper.so",
      "NSS_WRAPPER_PASSWD=" + folder + "/passwd",
      "NSS_WRAPPER_GROUP=" + folder + "/group",
      // The launcher must take its home from the user record, never from here.
      "HOME=/nonexistent",
      "XDG_RUNTIME_DIR=" + folder,
      // The web view's helper processes can outlive the launcher for a moment;
      // keep their caches out of the home folder the test inspects.
      "XDG_CACHE_HOME=" + folder + "/cache",
      "MESA_SHADER_CACHE_DISABLE=true",
  };
  if (const char* display = std::getenv("DISPLAY"))
    env.push_back(std::string("DISPLAY=") + display);
  env.insert(env.end(), o.env.begin(), o.env.end());

  std::string argument0 = o.argument0.empty() ? binary : o.argument0;
  std::vector<std::string> argv;
  if (o.applications.empty()) {
    argv = {argument0};
  } else {
    ::mkdir("/Applications", 0755);
    // unshare makes a private mount namespace so the bind of `applications` over /Applications is
    // not seen outside; in the script "bash" is $0, and exec -a makes argument0 the launcher's
    // argv[0] while `binary` is what actually runs.
    argv = {"unshare",
            "--mount",
            "--propagation",
            "private",
            "/bin/bash",
            "-c",
            "mount --bind \"$1\" /Applications && exec -a \"$2\" \"$3\"",
            "bash",
            o.applications,
            argument0,
            binary};
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, and standard error is a copy of the truncated log on 1, so
  // output() returns both streams interleaved.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  // posix_spawn does not search PATH, so unshare is given by its full path.
  const std::string program = o.applications.empty() ? binary : "/usr/bin/unshare";
  // A failed spawn leaves pid_ at -1, and then signal and the destructor do nothing.
  if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, cargv.data(), cenv.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

// A child that was never reaped is killed and waited for, so it does not outlive the test as a
// running or zombie process.
LauncherProcess::~LauncherProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Polls waitpid every 20 ms; the deadline is checked after each poll, so a zero limit still checks
// once. An exit of 3 gives 3, a SIGKILL gives 128 + 9 = 137.
std::optional<int> LauncherProcess::waitExit(std::chrono::milliseconds limit) {
  if (status_ || pid_ <= 0) return status_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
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

void LauncherProcess::signal(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::string LauncherProcess::output() const {
  std::ifstream in(logPath_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool canIsolateApplications() {
  return ::geteuid() == 0 &&
         std::system("unshare --mount --propagation private true >/dev/null 2>&1") == 0;
}

// Polls xdotool every 100 ms for visible windows of `pid` with this exact title and returns the
// first id.
std::string findLauncherWindow(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string ids = run("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                          " --name 'Zentivarollo - Launcher' 2>/dev/null");
    if (!ids.empty()) return ids.substr(0, ids.find('\n'));
    if (std::chrono::steady_clock::now() > deadline) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool screenshot(const std::string& window, const std::string& png) {
  return std::system(("import -window " + window + " " + quote(png) + " 2>/dev/null").c_str()) == 0;
}

// Asks convert for the pixel's hex value and keeps its first six digits in lower case, so "FFFFFF"
// becomes "#ffffff".
std::string pixelAt(const std::string& png, int x, int y) {
  std::string hex = run("convert " + quote(png) + " -format '%[hex:p{" + std::to_string(x) + "," +
                        std::to_string(y) + "}]' info:- 2>/dev/null");
  std::string rgb = "#" + hex.substr(0, 6);
  for (char& ch : rgb) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return rgb;
}

}  // namespace zv::testing
