/*
 * Tests CopyDir and CopyFile on real temporary folders. The cases cover mode bits with and without
 * the creation mask, leaving out links and special files, refused sources, existing destinations,
 * destinations inside the source, stopping at the first failure in name order, and CopyFile's
 * overwrite and failure cases. Trees are built with raw POSIX calls, and results are checked with
 * readFile, modeOf and present.
 */
#include "helpers/fs.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include "platform/paths.h"
#include "platform/replace_file.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv::helpers {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zv::testing::HasErrorCode;
using zv::testing::HasErrorMessage;
using zv::testing::IsOk;
using zv::testing::modeOf;
using zv::testing::present;

using zv::testing::readFile;
using zv::testing::TempFolder;
using zv::testing::writeFile;

void makeSourceFolder(const std::string& path, mode_t mode) {
  // The folder is made 0700 and then given its exact mode by chmod, because the mode passed to
  // mkdir is reduced by the creation mask while the chmod mode is not.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path << ": " << std::strerror(errno);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void makeFifo(const std::string& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
}

// A bound Unix socket leaves a socket entry in the folder.
void makeSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path has a fixed size, so the path and its terminating NUL must fit before strcpy copies
  // it.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  ::close(fd);
}

std::string randomBytes(size_t n) {
  // A fixed seed gives the same content on every run, so a mismatch can be reproduced.
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

class CopyTest : public ::testing::Test {
 protected:
  TempFolder tmp_;
  // tmp_ is declared first, so it is built before src_ and dst_, which are made from its path.
  std::string src_ = tmp_ / "src";
  std::string dst_ = tmp_ / "dst";

 private:
  // Every test starts under a mask of 022, so a source folder of 0777 is expected back as 0755.
  ScopedCreationMask mask_{022};
};

TEST_F(CopyTest, CopiesContentsAndModeBitsOfAWholeTree) {
  makeSourceFolder(src_, 0777);
  writeFile(src_ + "/plain.txt", "hello\n", 0644);
  writeFile(src_ + "/empty", "", 0600);
  // A file of more than 3 MiB with an odd byte count, filled with every kind of byte value.
  writeFile(src_ + "/big.bin", randomBytes((3 << 20) + 12345), 0640);
  // The setuid bit 04755 must survive, because files take their source's exact mode.
  writeFile(src_ + "/Contents/MacOS/Zentivarollo", "#!/bin/sh\n", 04755);
  // A read-only source whose copy can still be filled, because the mode is applied only after the
  // contents are written.
  writeFile(src_ + "/Contents/Resources/readonly", "locked", 0444);
  makeSourceFolder(src_ + "/Contents/Private", 0700);
  writeFile(src_ + "/Contents/Private/key", "k", 0600);
  makeSourceFolder(src_ + "/Shared", 0777);

  ASSERT_TRUE(CopyDir(src_, dst_));

  struct Case {
    const char* name;
    mode_t mode;
  } files[] = {{"plain.txt", 0644},
               {"empty", 0600},
               {"big.bin", 0640},
               {"Contents/MacOS/Zentivarollo", 04755},
               {"Contents/Resources/readonly", 0444},
               {"Contents/Private/key", 0600}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(readFile(dst_ + "/" + f.name), readFile(src_ + "/" + f.name));
    EXPECT_EQ(modeOf(dst_ + "/" + f.name), f.mode);
  }
  // Folders take the source's mode less the creation mask, 022 here.
  EXPECT_EQ(modeOf(dst_), 0755u);
  EXPECT_EQ(modeOf(dst_ + "/Shared"), 0755u);
  EXPECT_EQ(modeOf(dst_ + "/Contents/Private"), 0700u);
}

TEST_F(CopyTest, FileModesIgnoreTheCreationMaskButFolderModesDoNot) {
  // An inner mask of 077 replaces the fixture's 022: the folder becomes 0777 & ~077 = 0700, while
  // the files keep 0755 and 0666.
  ScopedCreationMask mask(077);
  makeSourceFolder(src_, 0777);
  writeFile(src_ + "/tool", "x", 0755);
  writeFile(src_ + "/shared", "x", 0666);
  ASSERT_TRUE(CopyDir(src_, dst_));
  EXPECT_EQ(modeOf(dst_), 0700u);
  EXPECT_EQ(modeOf(dst_ + "/tool"), 0755u);
  EXPECT_EQ(modeOf(dst_ + "/shared"), 0666u);
}

TEST_F(CopyTest, LeavesSymbolicLinksOut) {
  makeSourceFolder(src_, 0755);
  writeFile(src_ + "/file", "data");
  makeSourceFolder(src_ + "/folder", 0755);
  writeFile(src_ + "/folder/inner", "in");
  ASSERT_EQ(::symlink("file", (src_ + "/link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink("folder", (src_ + "/link-to-folder").c_str()), 0);
  // Links to a file, to a folder and to nothing: none of the three may appear in the copy.
  ASSERT_EQ(::symlink("missing", (src_ + "/dangling").c_str()), 0);

  ASSERT_TRUE(CopyDir(src_, dst_));
  EXPECT_EQ(readFile(dst_ + "/file"), "data");
  EXPECT_EQ(readFile(dst_ + "/folder/inner"), "in");
  EXPECT_FALSE(present(dst_ + "/link-to-file"));
  EXPECT_FALSE(present(dst_ + "/link-to-folder"));
  EXPECT_FALSE(present(dst_ + "/dangling"));
}

TEST_F(CopyTest, SourceLinkToAFolderIsCopiedAsARealFolder) {
  makeSourceFolder(src_, 0755);
  writeFile(src_ + "/file", "data");
  // Here the top of the tree is itself a link; only links found inside the tree are left out.
  ASSERT_EQ(::symlink(src_.c_str(), (tmp_ / "link").c_str()), 0);
  ASSERT_TRUE(CopyDir(tmp_ / "link", dst_));
  struct stat st;
  ASSERT_EQ(::lstat(dst_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(readFile(dst_ + "/file"), "data");
}

TEST_F(CopyTest, EmptySourceMakesOnlyTheDestinationAndMissingParents) {
  makeSourceFolder(src_, 0751);
  // Three missing parents, each expected to take the source folder's mode less the mask: 0751 &
  // ~022 stays 0751.
  const std::string deep = tmp_ / "a/b/c";
  ASSERT_TRUE(CopyDir(src_, deep));
  for (const char* folder : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(modeOf(tmp_ / folder), 0751u & ~022u);
  }
  // rmdir succeeds only on an empty folder, so this proves nothing was written inside the copy.
  EXPECT_EQ(::rmdir(deep.c_str()), 0) << "the copy of an empty folder must be empty";
}

TEST_F(CopyTest, PathsAreCleanedFirst) {
  makeSourceFolder(src_, 0755);
  writeFile(src_ + "/f", "x");
  // Cleaning removes "//", "./", "x/.." and the trailing slashes lexically, so no folder x is ever
  // made.
  ASSERT_TRUE(CopyDir(tmp_.path() + "//src/./", tmp_.path() + "/x/../dst/"));
  EXPECT_EQ(readFile(dst_ + "/f"), "x");
  EXPECT_FALSE(present(tmp_ / "x"));
}

TEST_F(CopyTest, RefusesSourcesThatAreNoFolders) {
  writeFile(tmp_ / "plain", "x");
  auto r = CopyDir(tmp_ / "plain", dst_);
  ASSERT_THAT(r, HasErrorMessage("source is not a directory"));
  // Code 0 marks a refusal of the launcher's own, not an error from the system.
  EXPECT_EQ(r.error().code, 0);

  auto missing = CopyDir(tmp_ / "missing", dst_);
  // A missing source gives the system's ENOENT with the path named in the message, and nothing is
  // made.
  ASSERT_THAT(missing, HasErrorCode(ENOENT));
  EXPECT_NE(missing.error().message.find(tmp_ / "missing"), std::string::npos);
  EXPECT_FALSE(present(dst_));
}

TEST_F(CopyTest, ExistingDestinationIsLeftAlone) {
  makeSourceFolder(src_, 0755);
  writeFile(src_ + "/f", "x");
  writeFile(tmp_ / "target-file", "keep");
  makeSourceFolder(tmp_ / "target-dir", 0755);
  // A link to an existing folder counts as an existing destination too.
  ASSERT_EQ(::symlink("target-dir", (tmp_ / "link-to-dir").c_str()), 0);

  for (const char* name : {"target-file", "target-dir", "link-to-dir"}) {
    SCOPED_TRACE(name);
    auto r = CopyDir(src_, tmp_ / name);
    ASSERT_THAT(r, HasErrorMessage("destination already exists"));
  }
  EXPECT_EQ(readFile(tmp_ / "target-file"), "keep");
  // The refused folder receives none of the source's files.
  EXPECT_FALSE(present(tmp_ / "target-dir/f"));
}

TEST_F(CopyTest, DestinationThatCannotBeExaminedOrMadeGivesTheSystemError) {
  makeSourceFolder(src_, 0755);
  writeFile(tmp_ / "file", "x");
  // Below a plain file: the status fails, but not with "does not exist".
  auto underFile = CopyDir(src_, tmp_ / "file/dst");
  ASSERT_THAT(underFile, HasErrorCode(ENOTDIR));

  // A dangling link reads as missing; making the folder then fails.
  ASSERT_EQ(::symlink("nowhere", (tmp_ / "dangling").c_str()), 0);
  auto dangling = CopyDir(src_, tmp_ / "dangling");
  ASSERT_THAT(dangling, HasErrorCode(EEXIST));
  // The link's target is not created by the failed attempt to make the folder.
  EXPECT_FALSE(present(tmp_ / "nowhere"));
}

// A character device; making one needs a privilege that a container may lack.
bool makeDevice(const std::string& path) {
  // Device number 0 is used; the result is false where the privilege is lacking, and the caller
  // then skips the check.
  return ::mknod(path.c_str(), S_IFCHR | 0666, 0) == 0;
}

// Named pipes, sockets and devices have no place in a bundle, and opening
// them could wait or read for ever: like links, they are left out.
TEST_F(CopyTest, LeavesSpecialFilesOut) {
  makeSourceFolder(src_, 0755);
  // "a-before" and "z-after" sort on either side of "pipe", which shows that skipping an entry
  // does not end the copy.
  writeFile(src_ + "/a-before", "1");
  writeFile(src_ + "/z-after", "2");
  makeFifo(src_ + "/pipe");
  makeSourceFolder(src_ + "/sub", 0755);
  makeSocket(src_ + "/sub/socket");
  writeFile(src_ + "/sub/inner", "3");
  const bool device = makeDevice(src_ + "/sub/device");

  ASSERT_TRUE(CopyDir(src_, dst_));
  EXPECT_EQ(readFile(dst_ + "/a-before"), "1");
  EXPECT_EQ(readFile(dst_ + "/z-after"), "2");
  EXPECT_EQ(readFile(dst_ + "/sub/inner"), "3");
  EXPECT_FALSE(present(dst_ + "/pipe"));
  EXPECT_FALSE(present(dst_ + "/sub/socket"));
  if (device) {
    EXPECT_FALSE(present(dst_ + "/sub/device"));
  }
}

// Entries go in byte order and the first failure stops the copy: what sorts
// before the failing entry is copied, what sorts after it is not. The
// failure is a destination path longer than the system takes, which stops
// root too.
TEST_F(CopyTest, StopsAtTheFirstFailureInNameOrder) {
  makeSourceFolder(src_, 0755);
  // "B-first" sorts before "a" because upper case comes first in byte order.
  writeFile(src_ + "/B-first", "1");
  writeFile(src_ + "/a/inner", "2");
  writeFile(src_ + "/z-last", "3");
  std::string deep = src_ + "/m-deep";
  while (deep.size() + 101 + 2 < PATH_MAX) deep += "/" + std::string(100, 'd');
  writeFile(deep + "/f", "4");
  const std::string dst = tmp_ / std::string(200, 'D');

  auto r = CopyDir(src_, dst);
  ASSERT_THAT(r, HasErrorCode(ENAMETOOLONG));
  EXPECT_EQ(readFile(dst + "/B-first"), "1");
  EXPECT_EQ(readFile(dst + "/a/inner"), "2");
  // "z-last" sorts after "m-deep", where the copy failed, so it is never reached.
  EXPECT_FALSE(present(dst + "/z-last"));
}

// A destination inside the source would be listed while it is being filled.
// It is refused before anything is made, however the path is spelt.
TEST_F(CopyTest, RefusesADestinationInsideTheSource) {
  makeSourceFolder(src_, 0755);
  writeFile(src_ + "/f", "x");
  makeSourceFolder(src_ + "/sub", 0755);
  ASSERT_EQ(::symlink(src_.c_str(), (tmp_ / "to-src").c_str()), 0);
  ASSERT_EQ(::symlink((src_ + "/sub").c_str(), (tmp_ / "to-sub").c_str()), 0);
  // "up" points two levels up, to tmp_, so src/sub/up/src/sub/dst leads back into the source.
  ASSERT_EQ(::symlink("../..", (src_ + "/sub/up").c_str()), 0);
  makeSourceFolder(tmp_ / "other", 0755);

  struct Case {
    std::string source, destination;
  } cases[] = {
      {src_, src_},
      {src_, src_ + "/dst"},
      {src_, src_ + "/sub/a/b/dst"},
      {src_, tmp_ / "other/../src/dst"},
      {src_, tmp_ / "to-src/dst"},
      {src_, tmp_ / "to-sub"},
      {src_, tmp_ / "to-sub/missing/dst"},
      {tmp_ / "to-src", src_ + "/dst"},
      {tmp_ / "to-sub", tmp_ / "to-src/sub/dst"},
      {tmp_ / "to-sub", src_ + "/sub/up/src/sub/dst"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    auto r = CopyDir(c.source, c.destination);
    // Each spelling reaches the source itself or a place inside it, through links, "..", or no
    // change at all.
    ASSERT_THAT(r, HasErrorMessage("destination lies inside the source"));
    EXPECT_EQ(r.error().code, 0);
  }
  // None of the refused destinations were made, not even their missing parents.
  EXPECT_FALSE(present(src_ + "/dst"));
  EXPECT_FALSE(present(src_ + "/sub/a"));
  EXPECT_FALSE(present(src_ + "/sub/missing"));
  EXPECT_FALSE(present(src_ + "/sub/dst"));
}

TEST_F(CopyTest, ADestinationBesideOrAboveTheSourceIsFine) {
  makeSourceFolder(tmp_ / "a", 0755);
  makeSourceFolder(tmp_ / "a/src", 0755);
  writeFile(tmp_ / "a/src/f", "x");
  ASSERT_EQ(::symlink("a/src", (tmp_ / "to-src").c_str()), 0);
  for (const std::string& destination :
       {tmp_ / "a/src2", tmp_ / "a/dst", tmp_ / "b/c", tmp_ / "to-src/../dst"}) {
    SCOPED_TRACE(destination);
    auto r = CopyDir(tmp_ / "a/src", destination);
    ASSERT_OK(r);
    EXPECT_EQ(readFile(cleanPath(destination) + "/f"), "x");
  }
}

TEST_F(CopyTest, UnreadableFileInTheMiddleEndsTheCopy) {
  // Root is not stopped by permission bits, so the expected failure would not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  makeSourceFolder(src_, 0755);
  writeFile(src_ + "/a", "1");
  // Names are copied in order: "a" is copied, "b" fails on its read, and "c" is never reached. No
  // "b" is left behind because the source is opened before the destination.
  writeFile(src_ + "/b", "secret", 0000);
  writeFile(src_ + "/c", "3");
  auto r = CopyDir(src_, dst_);
  ASSERT_THAT(r, HasErrorCode(EACCES));
  EXPECT_TRUE(present(dst_ + "/a"));
  EXPECT_FALSE(present(dst_ + "/b"));
  EXPECT_FALSE(present(dst_ + "/c"));
}

TEST_F(CopyTest, UnreadableSubfolderKeepsTheFolderMadeForIt) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  makeSourceFolder(src_, 0755);
  makeSourceFolder(src_ + "/locked", 0755);
  writeFile(src_ + "/locked/f", "x");
  // With mode 0311 the folder can be entered but not listed: the copy makes dst/locked and then
  // fails on the listing, and nothing is undone.
  ASSERT_EQ(::chmod((src_ + "/locked").c_str(), 0311), 0);
  auto r = CopyDir(src_, dst_);
  ASSERT_THAT(r, HasErrorCode(EACCES));
  EXPECT_TRUE(present(dst_ + "/locked"));
}

TEST_F(CopyTest, CopyFileOverwritesAnExistingFileAndTakesTheSourceMode) {
  writeFile(tmp_ / "from", "short", 0640);
  writeFile(tmp_ / "to", "a much longer old content", 0600);
  // The destination is truncated, so none of the longer old content remains after "short".
  ASSERT_TRUE(CopyFile(tmp_ / "from", tmp_ / "to"));
  EXPECT_EQ(readFile(tmp_ / "to"), "short");
  // The source's mode replaces the existing destination's 0600.
  EXPECT_EQ(modeOf(tmp_ / "to"), 0640u);
}

TEST_F(CopyTest, CopyFileFollowsALinkedSource) {
  writeFile(tmp_ / "real", "content", 0750);
  ASSERT_EQ(::symlink("real", (tmp_ / "link").c_str()), 0);
  ASSERT_TRUE(CopyFile(tmp_ / "link", tmp_ / "copy"));
  EXPECT_EQ(readFile(tmp_ / "copy"), "content");
  EXPECT_EQ(modeOf(tmp_ / "copy"), 0750u);
}

TEST_F(CopyTest, CopyFileFailuresLeaveNoDestination) {
  makeFifo(tmp_ / "pipe");
  makeSourceFolder(tmp_ / "folder", 0755);
  struct Case {
    std::string source;
    int code;
  } cases[] = {
      {tmp_ / "missing", ENOENT},
      {tmp_ / "pipe", EINVAL},  // must not wait for a writer
      {"/dev/zero", EINVAL},    // must not read for ever
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = CopyFile(c.source, tmp_ / "out");
    ASSERT_THAT(r, HasErrorCode(c.code));
    EXPECT_THAT(r, HasErrorMessage(HasSubstr(c.source)));
    // The source is opened and checked before the destination is opened, so a refused source
    // leaves no "out" file.
    EXPECT_FALSE(present(tmp_ / "out"));
  }
  EXPECT_EQ(CopyFile(tmp_ / "pipe", tmp_ / "out").error().message,
            "copy " + (tmp_ / "pipe") + ": not a regular file");
}

TEST_F(CopyTest, CopyFileIntoAMissingFolderFails) {
  writeFile(tmp_ / "from", "x");
  auto r = CopyFile(tmp_ / "from", tmp_ / "missing/to");
  ASSERT_THAT(r, Not(IsOk()));
  // The missing folder is reported through the error's kind, with the destination path named in
  // the message.
  EXPECT_TRUE(r.error().isNotFound());
  EXPECT_NE(r.error().message.find(tmp_ / "missing/to"), std::string::npos);
}

}  // namespace
}  // namespace zv::helpers
