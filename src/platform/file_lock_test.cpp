#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>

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

}  // namespace
}  // namespace zv
