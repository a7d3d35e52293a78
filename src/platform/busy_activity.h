// Telling the system that the process is doing work the user is waiting
// for, while it may be hidden: on macOS an application whose window is
// covered or minimised is otherwise napped, its timers and I/O throttled.
#pragma once

#include <memory>
#include <string>

namespace zv {

// Held from construction to destruction: the system neither naps the
// process nor lets the computer sleep while it is idle. Elsewhere than on
// macOS it does nothing.
class BusyActivity {
 public:
  // `reason` is what the system shows of it (in its power diagnostics).
  explicit BusyActivity(const std::string& reason);
  ~BusyActivity();
  BusyActivity(const BusyActivity&) = delete;
  BusyActivity& operator=(const BusyActivity&) = delete;

 private:
  struct Token;
  std::unique_ptr<Token> token_;
};

}  // namespace zv
