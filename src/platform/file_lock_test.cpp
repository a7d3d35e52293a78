#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <optional>

#include "platform/file_system.h"
#include "support/limited_child.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using zv::testing::HasErrorMessage;
using zv::testing::TempFolder;

// Takes the lock at `path` on a task of its own; ready once it is held.
std::future<Result<FileLock>> acquireLater(const std::string& path) {
  return std::async(std::launch::async, [path] { return FileLock::acquire(path); });
}

TEST(FileLock, ASecondHandleWaitsUntilTheFirstIsReleased) {
  TempFolder tmp;
  const std::string path = tmp / "update.lock";
  std::optional<FileLock> first;
  {
    auto held = FileLock::acquire(path);
    ASSERT_OK(held);
    first.emplace(std::move(*held));
  }
  auto second = acquireLater(path);
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout) << "taken while held";
  first.reset();
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_OK(second.get());
}

// Who cannot wait (a start with no window yet) learns at once that the lock
// is held, and takes it once it is free.
TEST(FileLock, TryingDoesNotWaitForAHeldLock) {
  TempFolder tmp;
  const std::string path = tmp / "update.lock";
  std::optional<FileLock> first;
  {
    auto held = FileLock::acquire(path);
    ASSERT_OK(held);
    first.emplace(std::move(*held));
  }
  auto tried = FileLock::tryAcquire(path);
  ASSERT_OK(tried);
  EXPECT_FALSE(tried->has_value()) << "taken while held";
  first.reset();
  tried = FileLock::tryAcquire(path);
  ASSERT_OK(tried);
  ASSERT_TRUE(tried->has_value());
  auto later = acquireLater(path);
  EXPECT_EQ(later.wait_for(300ms), std::future_status::timeout) << "a tried lock is held too";
  tried->reset();
  ASSERT_EQ(later.wait_for(10s), std::future_status::ready);
  EXPECT_OK(later.get());
  EXPECT_THAT(FileLock::tryAcquire(tmp / "missing/update.lock"),
              HasErrorMessage(::testing::StartsWith("open ")));
}

// A launcher that is killed must not leave every later start waiting.
TEST(FileLock, AKilledHolderReleasesIt) {
  TempFolder tmp;
  const std::string path = tmp / "update.lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = FileLock::acquire(path);
    char c = held ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(c, '1') << "the child could not take the lock";

  auto waiting = acquireLater(path);
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "taken while held";
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_OK(waiting.get());
}

TEST(FileLock, AFolderThatCannotHoldTheFileIsAnError) {
  TempFolder tmp;
  EXPECT_THAT(FileLock::acquire(tmp / "missing/update.lock"),
              HasErrorMessage(::testing::StartsWith("open ")));
}

// Whatever took the lock file's place must not stop every later update: it
// is replaced by a regular file, and nothing it points to is touched. Each
// case runs in a child, as an unprivileged user when the runner is root so
// that permission bits apply, and is ended should it wait.
TEST(FileLock, WhatCannotBeALockFileIsReplacedByOne) {
  TempFolder tmp;
  const std::string path = tmp / "update.lock";
  const std::string target = tmp / "target";
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"folder with a file inside", [&] { testing::writeFile(path + "/inside", "x"); }},
      {"link to a file", [&] { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); }},
      {"dangling link", [&] { ASSERT_EQ(::symlink("nowhere", path.c_str()), 0); }},
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"socket",
       [&] {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(path.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }},
      {"own file that cannot be opened", [&] { testing::writeFile(path, "", 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)removeAll(path);
    testing::writeFile(target, "kept", 0644);
    c.make();
    ASSERT_TRUE(testing::giveToUnprivilegedUser(tmp.path()));
    auto outcome = testing::runInLimitedChild(
        [&]() -> std::string {
          auto lock = FileLock::acquire(path);
          if (!lock) return lock.error().message;
          auto st = entryStatus(path);
          if (!st || st->kind != FileKind::kRegular) return "no regular file at the lock's name";
          return "";
        },
        {.hangGuardSeconds = 10, .unprivileged = true});
    EXPECT_TRUE(outcome.exitedNormally && outcome.report.empty()) << outcome.describe();
    EXPECT_EQ(testing::readFile(target), "kept");
  }
}

// A lock file of another user's that this one may not write is left as it is,
// and the error names it.
TEST(FileLock, AnotherUsersFileThatCannotBeWrittenIsNamedInTheError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user's";
  TempFolder tmp;
  const std::string path = tmp / "update.lock";
  ASSERT_TRUE(testing::giveToUnprivilegedUser(tmp.path()));
  testing::writeFile(path, "root's", 0644);  // made after: it stays root's
  auto outcome = testing::runInLimitedChild(
      [&]() -> std::string {
        auto lock = FileLock::acquire(path);
        if (lock) return "locked another user's file";
        const std::string want = "lock file " + path +
                                 " belongs to another user and cannot be written: open " + path +
                                 ": " + std::strerror(EACCES);
        return lock.error().message == want ? "" : lock.error().message;
      },
      {.hangGuardSeconds = 10, .unprivileged = true});
  EXPECT_TRUE(outcome.exitedNormally && outcome.report.empty()) << outcome.describe();
  EXPECT_EQ(testing::readFile(path), "root's");
}

}  // namespace
}  // namespace zv
