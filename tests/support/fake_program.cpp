#include "support/fake_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_folder.h"

namespace zv::testing {

FakeProgram::FakeProgram(const std::string& folder, const std::string& name,
                         const std::string& extraShell)
    : binFolder_(folder + "/bin"), record_(folder + "/" + name + ".record") {
  // The record is written under another name and renamed, so a record that
  // exists is whole.
  // The extra lines run first, while the script's own streams are still the
  // ones it was started with.
  std::string script = "#!/bin/sh\n";
  if (!extraShell.empty()) script += "extra=$(" + extraShell + ")\n";
  script += "{\n  for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n";
  if (!extraShell.empty()) script += "  echo --\n  printf '%s\\n' \"$extra\"\n";
  script += "} > '" + record_ + ".part' && /bin/mv '" + record_ + ".part' '" + record_ + "'\n";
  writeFile(binFolder_ + "/" + name, script, 0755);
}

bool FakeProgram::ran() const {
  return ::access(record_.c_str(), F_OK) == 0;
}

std::optional<std::vector<std::string>> FakeProgram::waitForRecord(
    std::chrono::milliseconds limit) const {
  // The program runs detached from whoever started it, so its record shows
  // up some time after the start returned.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ran()) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ScopedPath::ScopedPath(const std::string& value) {
  if (const char* old = std::getenv("PATH")) old_ = old;
  ::setenv("PATH", value.c_str(), 1);
}

ScopedPath::~ScopedPath() {
  if (old_) {
    ::setenv("PATH", old_->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

}  // namespace zv::testing
