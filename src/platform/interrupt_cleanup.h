// Files a program must not leave behind however it ends: while an
// InterruptCleanup lives, SIGINT, SIGTERM and SIGHUP first remove the paths
// it holds and then end the process as the signal would have.
#pragma once

#include <memory>
#include <string>

namespace zv {

class InterruptCleanup {
 public:
  // Takes the three signals over for the whole process until it is destroyed.
  // Only for a program that has started no threads of its own, which would
  // otherwise be ended by a signal before anything is removed.
  InterruptCleanup();
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

  // Removes `path`, whatever it holds, should a signal end the process.
  void add(const std::string& path);
  // Keeps `path` after all: it has been removed, or has become a result.
  void forget(const std::string& path);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zv
