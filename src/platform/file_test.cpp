/*
 * Tests File, which owns one open descriptor together with the path used in its messages: writing
 * in full through short and interrupted writes, reading from the offset or at a given place, size,
 * sync, close and moving ownership. The open tests check how OpenOptions treat what is already at
 * the path (links, existing files, named pipes, folders, devices), each with the exact "open PATH:
 * reason" message. Opens that could wait run in a limited child with a hang guard, and a named
 * pipe drained by the test thread drives the partial-write case.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/replace_file.h"
#include "support/limited_child.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using zv::testing::HasErrorCode;
using zv::testing::HasErrorMessage;
using zv::testing::IsOkAndHolds;
using zv::testing::modeOf;
using zv::testing::present;
using zv::testing::readFile;
using zv::testing::TempFolder;
using zv::testing::writeFile;

// Installed as a handler rather than ignored, so the signal interrupts a blocked write instead of
// being discarded.
void ignoreSignal(int) {}

// A reader that drains slowly and a signal that keeps interrupting the
// writer: writes then come back short or fail with EINTR, and every byte
// must still arrive once, in order.
TEST(File, WriteAllDeliversEverythingThroughShortAndInterruptedWrites) {
  TempFolder tmp;
  const std::string fifo = tmp / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A blocking read-only open of a named pipe waits for a writer; opening non-blocking avoids
  // that, and the next line restores blocking reads.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);  // blocking from here on
  // Opened by hand: File::open writes regular files only.
  int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::optional<File> file = File::adopt(fd, fifo);

  struct sigaction interrupt {};
  interrupt.sa_handler = ignoreSignal;  // no SA_RESTART: the write returns
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &old), 0);

  // 4 << 20 is 4 MiB, far more than a pipe buffer holds, so the writer blocks and is interrupted
  // many times.
  std::string data(4 << 20, '\0');
  // Each byte depends on its position and its 4096-byte block, so dropped, repeated or reordered
  // bytes make the strings differ.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  Result<> written;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    written = file->writeAll(data);
    (void)file->close();  // the reader sees the end even after a failure
    done = true;
  });

  std::string got;
  char buf[1000];
  for (;;) {
    // While the writer runs, each pass sends it SIGUSR1, keeping its writes interrupted as the
    // reader drains 1000 bytes at a time.
    if (!done) ::pthread_kill(writer.native_handle(), SIGUSR1);
    ssize_t n = ::read(reader, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GE(n, 0);
    // A read of 0 means the writer closed its end, which it does once writeAll returns, success or
    // not.
    if (n == 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  writer.join();
  ::close(reader);
  ::sigaction(SIGUSR1, &old, nullptr);

  ASSERT_OK(written);
  EXPECT_EQ(got.size(), data.size());
  // EXPECT_TRUE avoids printing two 4 MiB strings on a mismatch.
  EXPECT_TRUE(got == data);
}

TEST(File, WriteFailureNamesThePathAndTheSystemsReason) {
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::optional<File> full = File::adopt(fd, "/dev/full");
  auto r = full->writeAll("x");
  // Writing to /dev/full fails with ENOSPC, showing the "write PATH: reason" format and the code
  // kept alongside it.
  ASSERT_THAT(r, HasErrorMessage("write /dev/full: No space left on device"));
  EXPECT_EQ(r.error().code, ENOSPC);
}

TEST(File, ReadSizeAndCloseOfAWrittenFile) {
  TempFolder tmp;
  const std::string path = tmp / "f";
  {
    auto out = File::open(path, {.access = FileAccess::kWrite, .create = true});
    ASSERT_OK(out);
    ASSERT_TRUE(out->writeAll("hello, file"));
    auto size = out->size();
    ASSERT_OK(size);
    // 11 is the length of "hello, file".
    EXPECT_EQ(*size, 11);
    ASSERT_TRUE(out->sync());
    ASSERT_TRUE(out->close());
    // A second close must not reach a descriptor someone else now holds.
    auto again = out->close();
    // The second close fails with EBADF rather than closing whatever descriptor now has that
    // number.
    ASSERT_THAT(again, HasErrorMessage("close " + path + ": Bad file descriptor"));
  }
  auto in = File::open(path, {.access = FileAccess::kRead});
  ASSERT_OK(in);
  char buf[4];
  std::string got;
  for (;;) {
    // With a 4-byte buffer the 11 bytes arrive as 4, 4 and 3; a read of 0 ends the loop.
    auto n = in->read(buf);
    ASSERT_OK(n);
    if (*n == 0) break;
    EXPECT_LE(*n, sizeof buf);
    got.append(buf, *n);
  }
  EXPECT_EQ(got, "hello, file");
}

TEST(File, ReadAtReadsFromItsPlaceAndLeavesTheOffsetAlone) {
  TempFolder tmp;
  writeFile(tmp / "f", "hello, file");
  auto in = File::open(tmp / "f", {.access = FileAccess::kRead});
  ASSERT_OK(in);
  char five[5];
  // From offset 7 of the 11-byte file only 4 bytes remain, so a 5-byte read returns 4; at offset
  // 11 it returns 0.
  EXPECT_THAT(in->readAt(five, 7), IsOkAndHolds(4u)) << "short only at the end";
  EXPECT_EQ(std::string(five, 4), "file");
  EXPECT_THAT(in->readAt(five, 11), IsOkAndHolds(0u));
  EXPECT_THAT(in->read(five), IsOkAndHolds(5u));
  EXPECT_EQ(std::string(five, 5), "hello") << "the file's own offset did not move";
  // A negative offset fails with EINVAL, named in a "read" message.
  EXPECT_THAT(in->readAt(five, -1), HasErrorMessage("read " + tmp / "f" + ": Invalid argument"));
}

TEST(File, OpenOptionsOnWhatIsAlreadyThere) {
  TempFolder tmp;
  const std::string path = tmp / "entry";
  const std::string target = tmp / "target";
  struct Case {
    const char* name;
    void (*make)(const std::string& path, const std::string& target);
    OpenOptions options;
    int error;                // 0 when the open succeeds
    std::string targetAfter;  // the target's content afterwards; "-" when it must not exist
  } cases[] = {
      {"no-follow refuses a link to a file",
       [](const std::string& p, const std::string& t) {
         writeFile(t, "kept");
         ASSERT_EQ(::symlink(t.c_str(), p.c_str()), 0);
       },
       {.access = FileAccess::kWrite, .truncate = true, .noFollow = true},
       ELOOP,
       "kept"},
      {"writing never follows a link, no-follow or not",
       [](const std::string& p, const std::string& t) {
         // Write access with creation refuses a link even without noFollow, so an existing link
         // cannot redirect a write.
         writeFile(t, "kept");
         ASSERT_EQ(::symlink(t.c_str(), p.c_str()), 0);
       },
       {.access = FileAccess::kReadWrite, .create = true, .truncate = true},
       ELOOP,
       "kept"},
      {"reading follows a link",
       [](const std::string& p, const std::string& t) {
         writeFile(t, "kept");
         ASSERT_EQ(::symlink(t.c_str(), p.c_str()), 0);
       },
       {.access = FileAccess::kRead},
       0,
       "kept"},
      {"exclusive creation refuses an existing file",
       [](const std::string& p, const std::string&) { writeFile(p, "old"); },
       {.access = FileAccess::kWrite, .create = true, .exclusive = true, .truncate = true},
       EEXIST,
       "-"},
      {"exclusive creation refuses a dangling link and makes nothing at its target",
       [](const std::string& p, const std::string& t) {
         // With exclusive creation a dangling link counts as existing: EEXIST, and its target is
         // not made.
         ASSERT_EQ(::symlink(t.c_str(), p.c_str()), 0);
       },
       {.access = FileAccess::kWrite, .create = true, .exclusive = true},
       EEXIST,
       "-"},
      {"no-follow with creation refuses a dangling link",
       [](const std::string& p, const std::string& t) {
         ASSERT_EQ(::symlink(t.c_str(), p.c_str()), 0);
       },
       {.access = FileAccess::kWrite, .create = true, .noFollow = true},
       ELOOP,
       "-"},
      {"without creation a missing file is not found",
       [](const std::string&, const std::string&) {},
       {.access = FileAccess::kRead},
       ENOENT,
       "-"},
  };
  // Both names are unlinked before each case so each starts from an empty folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(path.c_str());
    ::unlink(target.c_str());
    c.make(path, target);
    auto r = File::open(path, c.options);
    if (c.error == 0) {
      EXPECT_OK(r);
    } else {
      ASSERT_THAT(r, HasErrorCode(c.error));
      EXPECT_EQ(r.error().message, "open " + path + ": " + std::strerror(c.error));
    }
    if (c.targetAfter == "-") {
      EXPECT_FALSE(present(target));
    } else {
      EXPECT_EQ(readFile(target), c.targetAfter);
    }
  }
}

// Whatever is at a path the launcher writes, opening it neither waits nor
// writes anywhere but into a regular file there. Each case runs in a child
// that is ended should it wait.
TEST(File, WritingRefusesWhatIsNotARegularFileWithoutWaiting) {
  TempFolder tmp;
  const std::string path = tmp / "record.new";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string error;  // after "open PATH: "
  } cases[] = {
      {"named pipe without a reader", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       std::strerror(ENXIO)},
      {"folder", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }, std::strerror(EISDIR)},
      {"link to a device", [&] { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); },
       std::strerror(ELOOP)},
  };
  // Each kind of entry is tried with plain write, write with noFollow, and read-write.
  const OpenOptions ways[] = {
      {.access = FileAccess::kWrite, .create = true, .truncate = true},
      {.access = FileAccess::kWrite, .create = true, .truncate = true, .noFollow = true},
      {.access = FileAccess::kReadWrite, .create = true},
  };
  for (const auto& c : cases) {
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(c.name) + ", access " + std::to_string(int(way.access)));
      (void)::unlink(path.c_str());
      (void)::rmdir(path.c_str());
      c.make();
      // The 10-second guard ends an open that waits, so it is reported instead of hanging the
      // test.
      auto outcome = testing::runInLimitedChild(
          [&]() -> std::string {
            auto r = File::open(path, way);
            if (r) return "opened";
            // Read and write, a pipe opens at once; what is there is refused then.
            const std::string want =
                way.access == FileAccess::kReadWrite && c.error == std::strerror(ENXIO)
                    ? "not a regular file"
                    : c.error;
            // Anything but the exact "open PATH: reason" message is returned as the report, so the
            // failure shows what was said.
            return r.error().message == "open " + path + ": " + want ? "" : r.error().message;
          },
          {.hangGuardSeconds = 10});
      EXPECT_TRUE(outcome.exitedNormally && outcome.report.empty()) << outcome.describe();
    }
  }
  // A device opened by its own name is refused once it is open.
  auto device = File::open("/dev/null", {.access = FileAccess::kWrite, .truncate = true});
  ASSERT_THAT(device, HasErrorMessage("open /dev/null: not a regular file"));
}

// A regular file is written as before: emptied only once it is known to be
// one, and waited on again by its writes.
TEST(File, WritingARegularFileLeavesItBlockingAndTruncatesIt) {
  TempFolder tmp;
  writeFile(tmp / "f", "old content");
  auto file = File::open(tmp / "f", {.access = FileAccess::kWrite, .truncate = true});
  ASSERT_OK(file);
  // The descriptor is blocking after the open, so later writes wait as usual.
  EXPECT_EQ(::fcntl(file->descriptor(), F_GETFL) & O_NONBLOCK, 0);
  ASSERT_OK(file->writeAll("new"));
  ASSERT_OK(file->close());
  // "old content" was cut down to "new", so truncation happened.
  EXPECT_EQ(readFile(tmp / "f"), "new");
}

TEST(File, NewFileTakesItsModeLessTheMaskAndIsNotInherited) {
  TempFolder tmp;
  ScopedCreationMask mask(022);
  auto file = File::open(tmp / "f", {.access = FileAccess::kWrite, .create = true, .mode = 0660});
  ASSERT_OK(file);
  // 0660 less the mask 022 is 0640.
  EXPECT_EQ(modeOf(tmp / "f"), 0640u);
  int flags = ::fcntl(file->descriptor(), F_GETFD);
  ASSERT_NE(flags, -1);
  // FD_CLOEXEC is set, so the descriptor is closed in programs started by exec.
  EXPECT_NE(flags & FD_CLOEXEC, 0);
}

TEST(File, NonBlockingOpenOfAPipeDoesNotWaitForAWriter) {
  TempFolder tmp;
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  // A non-blocking read-only open of a named pipe returns with no writer, and its status is
  // kOther.
  auto file = File::open(tmp / "pipe", {.access = FileAccess::kRead, .nonBlocking = true});
  ASSERT_OK(file);
  auto st = file->status();
  ASSERT_OK(st);
  EXPECT_EQ(st->kind, FileKind::kOther);
}

TEST(File, MovedOwnershipClosesEachDescriptorOnce) {
  TempFolder tmp;
  auto first = File::open(tmp / "a", {.access = FileAccess::kWrite, .create = true});
  auto second = File::open(tmp / "b", {.access = FileAccess::kWrite, .create = true});
  ASSERT_TRUE(first && second);
  const int firstFd = first->descriptor();
  const int secondFd = second->descriptor();

  File taken = std::move(*first);
  // The moved-from File holds -1, so it has nothing left to close.
  EXPECT_EQ(first->descriptor(), -1);
  EXPECT_EQ(taken.path(), tmp / "a");
  taken = std::move(*second);  // the file it held is closed now
  // fcntl on the first descriptor fails, showing the assignment closed it.
  EXPECT_EQ(::fcntl(firstFd, F_GETFD), -1);
  EXPECT_EQ(taken.descriptor(), secondFd);
  // The moved-into File writes to "b" through the second descriptor.
  ASSERT_TRUE(taken.writeAll("b's"));
  ASSERT_TRUE(taken.close());
  EXPECT_EQ(readFile(tmp / "b"), "b's");
}

}  // namespace
}  // namespace zv
