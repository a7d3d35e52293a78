// A stand-in for a program found along PATH (such as "open"): a shell script
// that writes its arguments, one a line, to a record file and exits.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zv::testing {

class FakeProgram {
 public:
  // Writes `folder`/bin/`name`. Lines printed by `extraShell` are recorded
  // after the arguments, below a line "--".
  FakeProgram(const std::string& folder, const std::string& name,
              const std::string& extraShell = "");

  const std::string& binFolder() const { return binFolder_; }
  // Waits, at most `limit`, for the record; none when the program never ran.
  std::optional<std::vector<std::string>> waitForRecord(
      std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Whether the program has run so far, without waiting.
  bool ran() const;

 private:
  std::string binFolder_;
  std::string record_;
};

// Sets PATH for the life of the object and puts the old value back after.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value);
  ~ScopedPath();
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace zv::testing
