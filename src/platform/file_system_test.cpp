/*
 * Tests the path-level operations against a real scratch folder: pattern listing, existence
 * checks, recursive and single removal, whole-file reads and writes, folder making, renaming,
 * folder listing, status and path resolution. Each test builds its own tree under a TempFolder,
 * calls one operation, then checks both the returned Result and what is left on disk. Failures are
 * checked by system error code and, where it matters, by the path the message names. Some tests
 * change permission bits or the creation mask, and three run the operation in a limited child so
 * that deep trees or an unprivileged user can be exercised.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/replace_file.h"
#include "support/limited_child.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using ::testing::Not;
using zv::testing::HasErrorCode;
using zv::testing::IsOk;
using zv::testing::modeOf;
using zv::testing::present;
using zv::testing::readFile;
using zv::testing::TempFolder;
using zv::testing::writeFile;

using Paths = std::vector<std::string>;

// The result is in byte order: ".app" precedes ".old.app" ('a' is 0x61, 'o' 0x6F) and "Zeta.app"
// precedes "alpha.app" (uppercase below lowercase). Dot names, a plain file and a dangling link
// all match; "Tools.APP" is left out because matching is case-sensitive, "game.app.old" because
// the ending must come last, and "inner/deep.app" because only the named folder is searched.
TEST(ListMatching, EndingPatternListsEveryKindInByteOrderWithoutDescending) {
  TempFolder tmp;
  const std::string base = tmp / "base";
  writeFile(base + "/alpha.app/Contents/Info.plist", "");
  writeFile(base + "/Zeta.app/x", "");
  writeFile(base + "/.old.app/x", "");
  writeFile(base + "/.app", "");  // the ending alone
  writeFile(base + "/notes.app", "a plain file");
  writeFile(base + "/Tools.APP/x", "");
  writeFile(base + "/game.app.old", "");
  writeFile(base + "/inner/deep.app/x", "");
  // The link's target does not exist, so it can be listed only if matching looks at the entry
  // itself.
  ASSERT_EQ(::symlink("missing", (base + "/link.app").c_str()), 0);

  auto r = listMatching(base + "/*.app");
  ASSERT_OK(r);
  EXPECT_EQ(*r, (Paths{base + "/.app", base + "/.old.app", base + "/Zeta.app", base + "/alpha.app",
                       base + "/link.app", base + "/notes.app"}));
}

TEST(ListMatching, OtherWildcardsAndEscapes) {
  TempFolder tmp;
  // "*.zip" is a real name here, so each pattern below shows when a star in a name is matched
  // literally.
  for (const char* name : {"a.zip", "ab.zip", "*.zip", "b.zap"}) writeFile(tmp / name, "");
  struct Case {
    const char* pattern;
    Paths want;
  } cases[] = {
      {"?.zip", {tmp / "*.zip", tmp / "a.zip"}},
      {"\\*.zip", {tmp / "*.zip"}},
      {"*.z?p", {tmp / "*.zip", tmp / "a.zip", tmp / "ab.zip", tmp / "b.zap"}},
      {"*", {tmp / "*.zip", tmp / "a.zip", tmp / "ab.zip", tmp / "b.zap"}},
      {"*.tar", {}},
  };
  // "?.zip" matches the one-character names "a.zip" and "*.zip"; '*' (0x2A) sorts below letters,
  // so it leads every list. An escaped star matches only the literal name, and a pattern with no
  // match gives an empty list rather than an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto r = listMatching(tmp / c.pattern);
    ASSERT_OK(r);
    EXPECT_EQ(*r, c.want);
  }
}

TEST(ListMatching, FolderPartIsTakenLiterally) {
  TempFolder tmp;
  // If the star and question mark here were wildcards, "Zenivarollo [1]" would match too and
  // "other.app" would appear.
  const std::string odd = tmp / "Zen*var?llo [1]";
  writeFile(odd + "/game.app/x", "");
  writeFile(tmp / "Zenivarollo [1]/other.app/x", "");
  auto r = listMatching(odd + "/*.app");
  ASSERT_OK(r);
  EXPECT_EQ(*r, Paths{odd + "/game.app"});
}

TEST(ListMatching, UnusableFolderGivesAnEmptyListAndNoError) {
  TempFolder tmp;
  writeFile(tmp / "file", "");
  // A folder that is missing or is a plain file yields a successful empty list.
  for (const std::string& folder : {tmp / "missing", tmp / "file"}) {
    SCOPED_TRACE(folder);
    auto r = listMatching(folder + "/*.zip");
    ASSERT_OK(r);
    EXPECT_TRUE(r->empty());
  }
}

TEST(ListMatching, UnreadableFolderGivesAnEmptyList) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempFolder tmp;
  writeFile(tmp / "locked/a.zip", "");
  // Mode 0300 keeps write and search but drops read, so the entries cannot be listed; that too
  // gives an empty list, not an error.
  ASSERT_EQ(::chmod((tmp / "locked").c_str(), 0300), 0);
  auto r = listMatching(tmp / "locked/*.zip");
  ASSERT_OK(r);
  EXPECT_TRUE(r->empty());
}

TEST(ListMatching, MalformedPatternIsTheOnlyError) {
  TempFolder tmp;
  // A trailing backslash escapes nothing, so the pattern cannot be parsed; this is the case where
  // listMatching returns an error.
  auto r = listMatching(tmp / "*.zip\\");
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_FALSE(r.error().message.empty());
}

TEST(ListMatching, PatternWithoutWildcardTestsExistenceWithoutFollowingTheLink) {
  TempFolder tmp;
  writeFile(tmp / "file.app", "");
  writeFile(tmp / "folder.app/x", "");
  ASSERT_EQ(::symlink("nowhere", (tmp / "dangling.app").c_str()), 0);
  // With no wildcard the pattern names one entry, listed when it exists as file, folder or link;
  // the dangling link is listed too, so the check does not follow links.
  for (const char* name : {"file.app", "folder.app", "dangling.app"}) {
    SCOPED_TRACE(name);
    auto r = listMatching(tmp / name);
    ASSERT_OK(r);
    EXPECT_EQ(*r, Paths{tmp / name});
  }
  // A missing name gives an empty list, not a not-found error.
  auto missing = listMatching(tmp / "Zentivarollo.app");
  ASSERT_OK(missing);
  EXPECT_TRUE(missing->empty());
}

TEST(Exists, AnswersAndErrors) {
  TempFolder tmp;
  writeFile(tmp / "file", "");
  ASSERT_EQ(::symlink("file", (tmp / "link").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (tmp / "dangling").c_str()), 0);
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {tmp.path(), true},        {tmp / "file", true},     {tmp / "link", true},
      {tmp / "dangling", false}, {tmp / "missing", false}, {tmp / "missing/below", false},
  };
  // exists follows links: a link to a file counts, a dangling link does not, and a missing path or
  // one below a missing folder answers false without error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = exists(c.path);
    ASSERT_OK(r);
    EXPECT_EQ(*r, c.want);
  }
  // Below a plain file is not "does not exist" but another failure.
  auto below = exists(tmp / "file/below");
  ASSERT_THAT(below, HasErrorCode(ENOTDIR));
  EXPECT_NE(below.error().message.find(tmp / "file/below"), std::string::npos);
}

TEST(Exists, UnsearchableFolderIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempFolder tmp;
  writeFile(tmp / "locked/file", "");
  // Mode 0600 drops the search bit, so the file below cannot be looked up; that is an EACCES error
  // rather than false.
  ASSERT_EQ(::chmod((tmp / "locked").c_str(), 0600), 0);
  auto r = exists(tmp / "locked/file");
  ASSERT_THAT(r, HasErrorCode(EACCES));
}

TEST(RemoveAll, RemovesTreesButNeverWhatLinksPointTo) {
  TempFolder tmp;
  writeFile(tmp / "outside/keep", "keep");
  writeFile(tmp / "tree/a/b/c/file", "x");
  // A read-only file is included to show its own mode does not stop its removal.
  writeFile(tmp / "tree/top", "x", 0444);
  ASSERT_EQ(::mkdir((tmp / "tree/empty").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "tree/link-to-folder").c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "link").c_str()), 0);

  ASSERT_TRUE(removeAll(tmp / "tree"));
  EXPECT_FALSE(present(tmp / "tree"));
  // Removing the top-level link removes only the link; the kept file below shows neither link was
  // followed.
  ASSERT_TRUE(removeAll(tmp / "link"));
  EXPECT_FALSE(present(tmp / "link"));
  EXPECT_EQ(readFile(tmp / "outside/keep"), "keep");

  // A missing path counts as already removed, and a plain file is removed like a tree of one.
  EXPECT_TRUE(removeAll(tmp / "missing"));
  writeFile(tmp / "file", "");
  EXPECT_TRUE(removeAll(tmp / "file"));
  EXPECT_FALSE(present(tmp / "file"));
}

// As deep a tree as one archive entry can make, removed on a secondary
// thread's small stack.
TEST(RemoveAll, DeepTreeOnASmallStack) {
  TempFolder tmp;
  std::string deep = tmp / "top";
  while (deep.size() < 4000) deep += "/d";
  // The loop above appends "/d" until the path reaches 4000 bytes, which gives close to two
  // thousand nested folders.
  ASSERT_TRUE(makeFolders(deep, 0755));
  writeFile(deep + "/f", "");
  // A side file two levels down gives a folder holding both a file and a subfolder.
  writeFile(tmp / "top/d/d/side", "");
  // The child reports an empty string on success and the error message otherwise, so a crash and a
  // failed removal are told apart.
  auto outcome = testing::runInLimitedChild([&]() -> std::string {
    auto r = removeAll(tmp / "top");
    return r ? "" : r.error().message;
  });
  EXPECT_TRUE(outcome.exitedNormally) << outcome.describe();
  EXPECT_EQ(outcome.report, "");
  EXPECT_FALSE(present(tmp / "top"));
}

TEST(RemoveAll, FailureBelowTheRootIsReturned) {
  TempFolder tmp;
  writeFile(tmp / "file", "");
  // Unlike a missing path, a path below a regular file is not taken as gone: the ENOTDIR is
  // returned.
  auto r = removeAll(tmp / "file/below");
  ASSERT_THAT(r, HasErrorCode(ENOTDIR));
}

TEST(RemoveAll, OpensUpFoldersItsOwnerMayNotWriteOrSearch) {
  TempFolder tmp;
  writeFile(tmp / "tree/read-only/file", "");
  writeFile(tmp / "tree/closed/inner/file", "");
  writeFile(tmp / "tree/unreadable/file", "");
  writeFile(tmp / "outside/keep", "keep");
  ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "tree/closed/inner/link").c_str()), 0);
  // Each mode blocks removal differently: 0555 lacks write, 0 on "closed" and "inner" lacks read
  // and search, 0300 lacks read, 0500 on the top lacks write. "outside" is 0555 so that a mode
  // change made through the link would show.
  ASSERT_EQ(::chmod((tmp / "tree/read-only").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((tmp / "tree/closed/inner").c_str(), 0), 0);
  ASSERT_EQ(::chmod((tmp / "tree/closed").c_str(), 0), 0);
  ASSERT_EQ(::chmod((tmp / "tree/unreadable").c_str(), 0300), 0);
  ASSERT_EQ(::chmod((tmp / "tree").c_str(), 0500), 0);
  ASSERT_EQ(::chmod((tmp / "outside").c_str(), 0555), 0);
  // The child runs as that user, so it owns every folder it must open up.
  ASSERT_TRUE(testing::giveToUnprivilegedUser(tmp.path()));

  // Without root's rights, which would pass over the permission bits.
  auto outcome = testing::runInLimitedChild(
      [&]() -> std::string {
        auto r = removeAll(tmp / "tree");
        return r ? "" : r.error().message;
      },
      {.unprivileged = true});
  ASSERT_TRUE(outcome.exitedNormally && outcome.report.empty()) << outcome.describe();
  EXPECT_FALSE(present(tmp / "tree"));
  // The kept file and the unchanged mode below show the link inside the closed folder was removed
  // without its target being entered or changed.
  EXPECT_EQ(readFile(tmp / "outside/keep"), "keep");
  EXPECT_EQ(modeOf(tmp / "outside"), 0555u);  // a link's target keeps its mode
}

TEST(RemoveEntry, FilesLinksAndEmptyFoldersOnly) {
  TempFolder tmp;
  writeFile(tmp / "file", "");
  writeFile(tmp / "full/x", "");
  ASSERT_EQ(::mkdir((tmp / "empty").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("full", (tmp / "link").c_str()), 0);
  // The link points at "full"; "full/x" surviving shows that the link itself was removed.
  for (const char* name : {"file", "empty", "link"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(removeEntry(tmp / name));
    EXPECT_FALSE(present(tmp / name));
  }
  EXPECT_TRUE(present(tmp / "full/x"));
  auto full = removeEntry(tmp / "full");
  // A folder with content is not emptied first; removeEntry fails with ENOTEMPTY.
  ASSERT_THAT(full, HasErrorCode(ENOTEMPTY));
  auto missing = removeEntry(tmp / "missing");
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_TRUE(missing.error().isNotFound());
}

TEST(WholeFiles, RoundTripIsByteExact) {
  TempFolder tmp;
  // The length 9 is needed because the literal holds a NUL; from the pointer alone the string
  // would end at "1.2.3\n". The CR and 0xff bytes check that nothing is translated.
  const std::string content("1.2.3\n\0\r\xff", 9);
  ASSERT_TRUE(writeWholeFile(tmp / "f", content, 0644));
  auto r = readWholeFile(tmp / "f");
  ASSERT_OK(r);
  EXPECT_EQ(*r, content);
  // Writing an empty string over nine bytes leaves an empty file, so the write truncates.
  ASSERT_TRUE(writeWholeFile(tmp / "f", "", 0644));
  EXPECT_EQ(readWholeFile(tmp / "f").value(), "");
}

TEST(WholeFiles, NewFileModeLessMaskExistingFileKeepsItsMode) {
  ScopedCreationMask mask(027);
  TempFolder tmp;
  // Under mask 027, 0644 becomes 0644 & ~027 = 0640.
  ASSERT_TRUE(writeWholeFile(tmp / "new", "x", 0644));
  EXPECT_EQ(modeOf(tmp / "new"), 0640u);
  writeFile(tmp / "old", "longer old content", 0600);
  // The existing file keeps 0600 and holds only "new": its longer content is truncated but its
  // mode is not reset.
  ASSERT_TRUE(writeWholeFile(tmp / "old", "new", 0644));
  EXPECT_EQ(modeOf(tmp / "old"), 0600u);
  EXPECT_EQ(readFile(tmp / "old"), "new");
}

TEST(WholeFiles, FailuresCarryTheSystemCode) {
  TempFolder tmp;
  ASSERT_EQ(::mkdir((tmp / "folder").c_str(), 0755), 0);
  auto missingRead = readWholeFile(tmp / "missing");
  ASSERT_THAT(missingRead, Not(IsOk()));
  EXPECT_TRUE(missingRead.error().isNotFound());
  // Reading a folder fails with EISDIR; writing into a missing folder fails as not found, naming
  // the file's full path.
  auto folderRead = readWholeFile(tmp / "folder");
  ASSERT_THAT(folderRead, HasErrorCode(EISDIR));
  auto missingWrite = writeWholeFile(tmp / "missing/f", "x", 0644);
  ASSERT_THAT(missingWrite, Not(IsOk()));
  EXPECT_TRUE(missingWrite.error().isNotFound());
  EXPECT_NE(missingWrite.error().message.find(tmp / "missing/f"), std::string::npos);
}

TEST(MakeFolder, MakesOneFolderLessTheMask) {
  ScopedCreationMask mask(022);
  TempFolder tmp;
  // Under mask 022, 0777 becomes 0755.
  ASSERT_TRUE(makeFolder(tmp / "one", 0777));
  EXPECT_EQ(modeOf(tmp / "one"), 0755u);
  // Exactly one folder is made: an existing one gives EEXIST, and a missing parent fails as not
  // found with nothing made.
  auto again = makeFolder(tmp / "one", 0755);
  ASSERT_THAT(again, HasErrorCode(EEXIST));
  auto nested = makeFolder(tmp / "a/b", 0755);
  ASSERT_THAT(nested, Not(IsOk()));
  EXPECT_TRUE(nested.error().isNotFound());
  EXPECT_FALSE(present(tmp / "a"));
}

TEST(MakeFolders, MakesMissingAncestorsAndKeepsExistingOnes) {
  ScopedCreationMask mask(022);
  TempFolder tmp;
  ASSERT_EQ(::mkdir((tmp / "kept").c_str(), 0700), 0);
  // The trailing slash is accepted; "kept" keeps 0700 while the new folders get 0777 less the
  // mask.
  ASSERT_TRUE(makeFolders(tmp / "kept/a/b/", 0777));
  EXPECT_EQ(modeOf(tmp / "kept"), 0700u);
  EXPECT_EQ(modeOf(tmp / "kept/a"), 0755u);
  EXPECT_EQ(modeOf(tmp / "kept/a/b"), 0755u);
  EXPECT_TRUE(makeFolders(tmp / "kept/a/b", 0777));

  writeFile(tmp / "file", "");
  // A file where a folder is needed, as last element or as a parent, fails with ENOTDIR.
  for (const std::string& path : {tmp / "file", tmp / "file/below"}) {
    SCOPED_TRACE(path);
    auto r = makeFolders(path, 0755);
    ASSERT_THAT(r, HasErrorCode(ENOTDIR));
  }
}

// Folders are made without recursion: a deep path neither overflows a
// secondary thread's small stack nor needs memory beyond its own length.
TEST(MakeFolders, DeepPathsOnASmallStack) {
  TempFolder tmp;
  std::string holdable;
  // 1000 times "d/" is a 2000-byte relative path, which the system can hold.
  for (int i = 0; i < 1000; ++i) holdable += "d/";
  std::string tooLong;
  // 32767 times "a/" is 65534 bytes, past the path limit, so this must fail with ENAMETOOLONG.
  for (int i = 0; i < 32767; ++i) tooLong += "a/";
  auto outcome = testing::runInLimitedChild([&]() -> std::string {
    if (auto r = makeFolders(tmp / holdable, 0755); !r) return "holdable: " + r.error().message;
    auto r = makeFolders(tmp / tooLong, 0755);
    if (r) return "a path longer than the system holds was made";
    if (r.error().code != ENAMETOOLONG) return "too long: " + r.error().message;
    return "";
  });
  EXPECT_TRUE(outcome.exitedNormally) << outcome.describe();
  EXPECT_EQ(outcome.report, "");
  struct stat st;
  // The stat outside the child confirms the deep folders were really made.
  EXPECT_EQ(::stat((tmp / holdable).c_str(), &st), 0);
  // Nothing of a path that cannot be held is made.
  EXPECT_FALSE(present(tmp / "a"));
}

TEST(RenamePath, MovesTheEntryItselfAndReplacesWhatIsAtTheTarget) {
  TempFolder tmp;
  writeFile(tmp / "bundle/Contents/run", "new");
  writeFile(tmp / "place", "old file");
  ASSERT_EQ(::symlink("bundle", (tmp / "link").c_str()), 0);
  // Renaming a link moves the link itself: it is still a link, and the bundle stays where it was.
  ASSERT_OK(renamePath(tmp / "link", tmp / "moved-link"));
  auto link = entryStatus(tmp / "moved-link");
  ASSERT_OK(link);
  EXPECT_EQ(link->kind, FileKind::kSymbolicLink);
  EXPECT_TRUE(present(tmp / "bundle/Contents/run"));

  ASSERT_OK(renamePath(tmp / "place", tmp / "other"));
  EXPECT_EQ(readFile(tmp / "other"), "old file");
  ASSERT_EQ(::mkdir((tmp / "empty").c_str(), 0755), 0);
  // A folder renamed onto an empty folder replaces it.
  ASSERT_OK(renamePath(tmp / "bundle", tmp / "empty"));
  EXPECT_EQ(readFile(tmp / "empty/Contents/run"), "new");

  writeFile(tmp / "full/x", "");
  auto r = renamePath(tmp / "empty", tmp / "full");
  ASSERT_THAT(r, Not(IsOk()));
  // Onto a folder with content the rename fails; the system may report ENOTEMPTY or EEXIST, so
  // both are accepted.
  EXPECT_TRUE(r.error().code == ENOTEMPTY || r.error().code == EEXIST) << r.error().message;
  // rfind from position 0 checks that the message begins with "rename FROM to TO: ".
  EXPECT_EQ(r.error().message.rfind("rename " + tmp / "empty" + " to " + tmp / "full" + ": ", 0),
            0u)
      << r.error().message;
  EXPECT_THAT(renamePath(tmp / "missing", tmp / "x"), testing::HasErrorCode(ENOENT));
}

TEST(ListFolder, EntriesInByteOrderWithTheirOwnStatus) {
  TempFolder tmp;
  writeFile(tmp / "b-file", "");
  writeFile(tmp / "B-folder/x", "");
  ASSERT_EQ(::symlink("B-folder", (tmp / "a-link").c_str()), 0);
  ASSERT_EQ(::mkfifo((tmp / "c-fifo").c_str(), 0644), 0);
  // mkfifo's mode is cut by the creation mask, so chmod sets exactly 0640.
  ASSERT_EQ(::chmod((tmp / "c-fifo").c_str(), 0640), 0);
  auto r = listFolder(tmp.path());
  ASSERT_OK(r);
  // "B-folder" comes first since uppercase sorts below lowercase; "a-link" is a link although it
  // points to a folder, so entries are not followed.
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0].name, "B-folder");
  EXPECT_EQ((*r)[0].kind, FileKind::kFolder);
  EXPECT_EQ((*r)[1].name, "a-link");
  EXPECT_EQ((*r)[1].kind, FileKind::kSymbolicLink);
  EXPECT_EQ((*r)[2].name, "b-file");
  EXPECT_EQ((*r)[2].kind, FileKind::kRegular);
  EXPECT_EQ((*r)[3].name, "c-fifo");
  EXPECT_EQ((*r)[3].kind, FileKind::kOther);
  EXPECT_EQ((*r)[3].permissions, 0640u);

  auto missing = listFolder(tmp / "missing");
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_TRUE(missing.error().isNotFound());
}

TEST(FileStatus, FollowsLinks) {
  TempFolder tmp;
  writeFile(tmp / "folder/x", "");
  ASSERT_EQ(::symlink("folder", (tmp / "link").c_str()), 0);
  auto viaLink = fileStatus(tmp / "link");
  auto direct = fileStatus(tmp / "folder");
  ASSERT_TRUE(viaLink && direct);
  EXPECT_EQ(viaLink->kind, FileKind::kFolder);
  // Through the link the status is the folder's: same kind and same identity.
  EXPECT_EQ(viaLink->identity, direct->identity);
  auto dangling = fileStatus(tmp / "missing");
  ASSERT_THAT(dangling, Not(IsOk()));
  EXPECT_TRUE(dangling.error().isNotFound());
}

TEST(RealPath, ResolvesLinksAndDotsAndRefusesWhatIsMissing) {
  TempFolder tmp;
  // The temp folder's own path may pass through a link, so expected results are built on its
  // resolved form.
  char* resolved = ::realpath(tmp.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string root = resolved;
  std::free(resolved);
  writeFile(tmp / "real/inner/file", "");
  ASSERT_EQ(::symlink("real/inner", (tmp / "hop").c_str()), 0);
  ASSERT_EQ(::symlink("hop", (tmp / "second-hop").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (tmp / "dangling").c_str()), 0);
  struct Case {
    std::string path;
    std::string want;  // empty: not found
  } cases[] = {
      {tmp / "second-hop/file", root + "/real/inner/file"},
      {tmp / "real/./inner/../inner//file", root + "/real/inner/file"},
      {tmp / "hop/..", root + "/real"},
      {tmp / "missing", ""},
      {tmp / "real/missing/..", ""},
      {tmp / "dangling", ""},
  };
  // "hop/.." gives "real", since ".." applies after "hop" resolves to "real/inner";
  // "real/missing/.." fails although as text it would shorten to "real", because each element must
  // exist.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = realPath(c.path);
    if (c.want.empty()) {
      ASSERT_THAT(r, Not(IsOk()));
      EXPECT_TRUE(r.error().isNotFound());
      // A failure is not found, with the message "realpath PATH: " and the system's text.
      EXPECT_EQ(r.error().message, "realpath " + c.path + ": No such file or directory");
    } else {
      ASSERT_OK(r);
      EXPECT_EQ(*r, c.want);
    }
  }
}

}  // namespace
}  // namespace zv
