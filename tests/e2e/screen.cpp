/*
 * Inspects the launcher window on the test X server by running xdotool and ImageMagick through the
 * shell. run captures a command's output, and quote makes a path into one shell word.
 */
#include "e2e/screen.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zv::testing {
namespace {

// Reads the whole output, which is empty if popen fails, and trims trailing newlines and spaces so
// that a single id or hex value compares as is.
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

std::string quote(const std::string& s) {
  std::string q = "'";
  // Each embedded quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

std::string findLauncherWindow(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string ids = run("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                          " --name 'Zentivarollo - Launcher' 2>/dev/null");
    // xdotool prints one window id per line; only the first is kept.
    if (!ids.empty()) return ids.substr(0, ids.find('\n'));
    // The deadline is checked after a search, so even a zero limit searches once.
    if (std::chrono::steady_clock::now() > deadline) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool screenshot(const std::string& window, const std::string& png) {
  return std::system(("import -window " + window + " " + quote(png) + " 2>/dev/null").c_str()) == 0;
}

std::string pixelAt(const std::string& png, int x, int y) {
  std::string hex = run("convert " + quote(png) + " -format '%[hex:p{" + std::to_string(x) + "," +
                        std::to_string(y) + "}]' info:- 2>/dev/null");
  // Keeps the first six hex digits. A failed convert leaves hex empty, giving just "#".
  std::string rgb = "#" + hex.substr(0, 6);
  for (char& ch : rgb) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return rgb;
}

}  // namespace zv::testing
