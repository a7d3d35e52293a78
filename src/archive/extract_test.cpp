/*
 * Tests extractArchive and extractToStaging by writing zip archives with writeZip into a fresh
 * temporary folder, unpacking them into a target folder beside them, and checking what ends up on
 * disk. The checks cover entry modes, skipped macOS metadata, entries that climb out of the target
 * or land on kept paths, on the archive or on links, and the messages and codes of failed
 * extractions. The ExtractTest fixture supplies the archive and target paths and a fixed creation
 * mask, so expected modes do not depend on the runner. Tests that could block or exhaust the stack
 * or memory run in runInLimitedChild and report a string that is empty on success.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "archive/extract.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"
#include "support/folded_names.h"
#include "support/limited_child.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/zip_builder.h"

namespace zv {
namespace {

using testing::readFile;
using ::testing::StartsWith;
using testing::TempFolder;
using testing::unixEntry;
using testing::writeZip;
using testing::ZipEntry;
using zv::testing::HasErrorMessage;

// Each test gets its own TempFolder. folder_ is declared first, so it is built before archive_ and
// target_, whose initialisers use it. The target is not created here; extraction must make it.
class ExtractTest : public ::testing::Test {
 protected:
  // Each call rewrites archive_ and unpacks with no kept paths. That is why looping tests remove
  // target_ between calls: otherwise one run's files would satisfy the next run's checks.
  Result<> unzip(const std::vector<ZipEntry>& entries) {
    writeZip(archive_, entries);
    return extractArchive(archive_, target_);
  }

  // lstat reports a link itself rather than what it points to, which the link tests rely on. A
  // missing path yields the all-ones sentinel, so callers assert against it before comparing mode
  // bits.
  static mode_t modeOf(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
    return st.st_mode;
  }

  TempFolder folder_;
  std::string archive_ = folder_ / "update.zip";
  std::string target_ = folder_ / "target";
  // The expected modes in these tests assume this mask. For example, a Unix entry recording 0777
  // would come out as 0755, and a DOS file with no read-only bit as 0644.
  ScopedCreationMask mask_{022};
};

// Builds an entry with a raw creator system and external attributes, for cases unixEntry cannot
// express: DOS-style attribute bits in the low byte, or a creator the extractor does not know.
ZipEntry entry(std::string name, std::string data, std::uint8_t creator, std::uint32_t attributes) {
  ZipEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.creator = creator;
  e.externalAttributes = attributes;
  return e;
}

// DOS, NTFS and VFAT creators carry attribute bits in the low byte: 0x01 (read-only) yields 0444,
// 0x10 yields a folder, and otherwise a file is 0644. Unix and OS X creators carry a full st_mode
// in the high 16 bits, special bits included, as the OS X case built with a shift of 16 shows.
TEST_F(ExtractTest, WritesEachEntryWithTheModeItsCreatorSystemRecords) {
  using namespace testing;
  struct Case {
    ZipEntry entry;
    bool directory;
    mode_t mode;  // after the creation mask 022
  } cases[] = {
      {entry("dos.txt", "d", kCreatorDos, 0x20), false, 0644},
      {entry("dos-ro.txt", "d", kCreatorDos, 0x01), false, 0444},
      {entry("dos-dir", "", kCreatorDos, 0x10), true, 0755},
      {entry("ntfs-ro.txt", "n", kCreatorNtfs, 0x21), false, 0444},
      {entry("vfat.txt", "v", kCreatorVfat, 0x00), false, 0644},
      {unixEntry("tool", "#!/bin/sh\n", 0100755), false, 0755},
      {unixEntry("private.txt", "p", 0100600), false, 0600},
      {unixEntry("setuid", "s", 0104755), false, 04755},
      {unixEntry("setgid", "g", 0102755), false, 02755},
      {unixEntry("unix-dir", "", 040750), true, 0750},
      {entry("osx.txt", "o", kCreatorOsx, 0100640u << 16), false, 0640},
      // Links, pipes and devices become regular files holding the entry's data.
      {unixEntry("link", "Versions/Current/Game", 0120777), false, 0755},
      {unixEntry("pipe", "fifo data", 010644), false, 0644},
      {unixEntry("device", "dev data", 020600), false, 0600},
      // A creator outside the table records no permission bits at all.
      {entry("other.txt", "x", 10, 0100777u << 16), false, 0},
      // A trailing "/" makes a folder whatever the attributes say.
      {unixEntry("named-dir/", "", 0100755), true, 0755},
      {entry("dos-named-dir/", "", kCreatorDos, 0x20), true, 0644},
  };
  // The entries go into one archive in table order, so a failure of any one ends the test at the
  // ASSERT below.
  std::vector<ZipEntry> entries;
  for (const auto& c : cases) entries.push_back(c.entry);
  auto r = unzip(entries);
  ASSERT_OK(r);

  // Every path is checked after the whole archive is unpacked. SCOPED_TRACE names the failing
  // entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.name);
    std::string path = target_ + "/" + c.entry.name;
    mode_t m = modeOf(path);
    ASSERT_NE(m, static_cast<mode_t>(-1));
    EXPECT_EQ(S_ISDIR(m), c.directory);
    if (!c.directory) {
      EXPECT_TRUE(S_ISREG(m));
      EXPECT_EQ(readFile(path), c.entry.data);
    }
    // Masking with 07777 keeps setuid, setgid and sticky along with the permission bits and drops
    // the file-type bits. On failure the actual value is printed in octal to match the table.
    EXPECT_EQ(m & 07777, c.mode) << std::oct << (m & 07777);
  }
  // The target is created by extraction, so its mode is the mask applied to 0777.
  EXPECT_EQ(modeOf(target_) & 0777, 0755u);
}

// Only the top-level .DS_Store is dropped. The nested one and the lower-case spelling survive, and
// a __MACOSX folder is skipped wherever it appears in the path.
TEST_F(ExtractTest, LeavesOutOnlyTheFolderMetadataMacOsAdds) {
  auto r = unzip({
      unixEntry(".DS_Store", "top", 0100644),
      unixEntry("Game.app/.DS_Store", "inner", 0100644),
      unixEntry(".ds_store", "other case", 0100644),
      unixEntry("__MACOSX/Game.app/._Info.plist", "fork", 0100644),
      unixEntry("Game.app/__MACOSX/x", "nested", 0100644),
      unixEntry("my__MACOSXfile.txt", "inside a word", 0100644),
      unixEntry("Game.app/Info.plist", "plist", 0100644),
  });
  ASSERT_OK(r);
  EXPECT_FALSE(*exists(target_ + "/.DS_Store"));
  EXPECT_EQ(readFile(target_ + "/Game.app/.DS_Store"), "inner");
  EXPECT_EQ(readFile(target_ + "/.ds_store"), "other case");
  EXPECT_FALSE(*exists(target_ + "/__MACOSX"));
  EXPECT_FALSE(*exists(target_ + "/Game.app/__MACOSX"));
  EXPECT_FALSE(*exists(target_ + "/my__MACOSXfile.txt"));
  EXPECT_EQ(readFile(target_ + "/Game.app/Info.plist"), "plist");
}

// Both an empty archive and one whose only entry is skipped metadata still leave the target as a
// folder. Removing the target after each run makes the second run create it afresh.
TEST_F(ExtractTest, AnArchiveWithNothingToWriteStillMakesTheTarget) {
  for (auto entries :
       {std::vector<ZipEntry>{}, std::vector<ZipEntry>{unixEntry("__MACOSX/._x", "", 0100644)}}) {
    SCOPED_TRACE(entries.size());
    ASSERT_TRUE(unzip(entries));
    EXPECT_TRUE(S_ISDIR(modeOf(target_)));
    ASSERT_TRUE(removeAll(target_));
  }
}

// A leading "/" is dropped and "." and ".." are resolved within the name, so the first two entries
// land below the target. The third resolves above it, and extraction stops at it. Entries before
// it stay written and the one after it never is.
TEST_F(ExtractTest, KeepsEveryEntryBelowTheTarget) {
  auto r = unzip({
      unixEntry("/abs/file.txt", "rooted", 0100644),
      unixEntry("a/./b/../c.txt", "cleaned", 0100644),
      unixEntry("a/../../escaped.txt", "out", 0100644),
      unixEntry("after.txt", "never", 0100644),
  });
  ASSERT_THAT(r, HasErrorMessage("entry outside the target folder: a/../../escaped.txt"));
  EXPECT_EQ(readFile(target_ + "/abs/file.txt"), "rooted");
  EXPECT_EQ(readFile(target_ + "/a/c.txt"), "cleaned");
  EXPECT_FALSE(*exists(folder_ / "escaped.txt"));
  EXPECT_FALSE(*exists(target_ + "/after.txt"));
}

// The second entry is built under a different name of the same length and then given finalName
// "dup.txt", producing two entries of one name. Its data is shorter than the first's, so reading
// exactly "second" shows the file was truncated rather than patched in place.
TEST_F(ExtractTest, ALaterEntryOfTheSameNameReplacesTheEarlierOne) {
  ZipEntry second = unixEntry("dup.tx2", "second", 0100600);
  second.finalName = "dup.txt";
  auto r = unzip({unixEntry("dup.txt", "first, and longer", 0100644), second});
  ASSERT_OK(r);
  EXPECT_EQ(readFile(target_ + "/dup.txt"), "second");
  // An existing file keeps its permissions.
  EXPECT_EQ(modeOf(target_ + "/dup.txt") & 0777, 0644u);
}

// An existing 0600 file keeps its mode even though the entry records 0755. A file the archive does
// not name is untouched.
TEST_F(ExtractTest, OverwritesMatchingFilesAndLeavesTheRestOfTheTargetAlone) {
  testing::writeFile(target_ + "/keep.txt", "mine");
  testing::writeFile(target_ + "/game.dat", "old", 0600);
  auto r = unzip({unixEntry("game.dat", "new", 0100755)});
  ASSERT_OK(r);
  EXPECT_EQ(readFile(target_ + "/keep.txt"), "mine");
  EXPECT_EQ(readFile(target_ + "/game.dat"), "new");
  EXPECT_EQ(modeOf(target_ + "/game.dat") & 0777, 0600u);
}

TEST_F(ExtractTest, StreamsLargeEntriesWhole) {
  // The length is just over 3 MiB and the bytes follow i*i mod 251, so the data is neither one
  // repeated byte nor a round size.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * i) % 251);
  ZipEntry stored = unixEntry("stored.bin", big, 0100644);
  stored.method = testing::kStored;
  auto r = unzip({unixEntry("deflated.bin", big, 0100644), stored});
  ASSERT_OK(r);
  // Comparing with == instead of EXPECT_EQ keeps a failure from printing megabytes of data.
  EXPECT_TRUE(readFile(target_ + "/deflated.bin") == big);
  EXPECT_TRUE(readFile(target_ + "/stored.bin") == big);
}

// The bzip2 entry sits in "sub", and "sub" must not exist afterwards. So the method is checked
// before the entry's parent folders are made, while the first entry stays written.
TEST_F(ExtractTest, RefusesCompressionOtherThanStoredOrDeflatedBeforeCreatingTheFile) {
  ZipEntry odd = unixEntry("sub/odd.bin", "data", 0100644);
  odd.method = testing::kBzip2;
  auto r = unzip({unixEntry("first.txt", "1", 0100644), odd});
  ASSERT_THAT(r, HasErrorMessage("Compression method not supported"));
  EXPECT_EQ(readFile(target_ + "/first.txt"), "1");
  EXPECT_FALSE(*exists(target_ + "/sub"));
}

// A bad CRC-32 is known only once the data has been read, so the bad file exists on disk, but the
// entry after it is never reached. Both storage methods behave alike.
TEST_F(ExtractTest, ADamagedEntryEndsTheExtractionAndKeepsWhatWasWritten) {
  for (auto method : {testing::kStored, testing::kDeflated}) {
    SCOPED_TRACE(method);
    ZipEntry bad = unixEntry("bad.bin", std::string(5000, 'b'), 0100644);
    bad.method = method;
    bad.damageCrc = true;
    auto r =
        unzip({unixEntry("good.txt", "g", 0100644), bad, unixEntry("later.txt", "l", 0100644)});
    ASSERT_THAT(r, HasErrorMessage("CRC error"));
    EXPECT_EQ(readFile(target_ + "/good.txt"), "g");
    EXPECT_TRUE(*exists(target_ + "/bad.bin"));
    EXPECT_FALSE(*exists(target_ + "/later.txt"));
    ASSERT_TRUE(removeAll(target_));
  }
}

// The data must inflate to exactly the size its header records, whatever its
// CRC-32 says; a stream that runs longer is stopped at the first read past
// that size, so a bomb costs no more than its recorded size on disk.
TEST_F(ExtractTest, DataOfAnotherLengthThanRecordedEndsTheExtraction) {
  // Every case puts the odd entry between two good ones. good.txt must survive, odd.bin may hold
  // at most its recorded size, and later.txt must never appear.
  const std::string mismatch = "entry length does not match its header: odd.bin";
  struct Case {
    const char* what;
    std::uint16_t method;
    std::string data;
    std::uint32_t recorded;
    std::string error;
  } cases[] = {
      {"deflated, far longer", testing::kDeflated, std::string(100000, 'x'), 10, mismatch},
      {"deflated, a little longer", testing::kDeflated, std::string(100, 'x'), 95, mismatch},
      {"deflated, shorter", testing::kDeflated, std::string(100, 'x'), 105, mismatch},
      {"deflated, empty but recorded", testing::kDeflated, "", 1, mismatch},
      {"deflated bomb", testing::kDeflated, std::string(64u << 20, '\0'), 100, mismatch},
      {"stored, longer", testing::kStored, std::string(100, 'x'), 95, mismatch},
      // libzip reads stored data by its recorded size and sees the shortfall itself.
      {"stored, shorter", testing::kStored, std::string(100, 'x'), 105, "Zip archive inconsistent"},
  };
  // Each case rewrites the archive and removes the target at the end, so the cases do not see each
  // other's files.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZipEntry odd = unixEntry("odd.bin", c.data, 0100644);
    odd.method = c.method;
    odd.recordedSize = c.recorded;
    auto r =
        unzip({unixEntry("good.txt", "g", 0100644), odd, unixEntry("later.txt", "l", 0100644)});
    ASSERT_THAT(r, HasErrorMessage(c.error));
    // A length mismatch is not a system error, so the error carries no errno code.
    EXPECT_EQ(r.error().code, 0);
    EXPECT_EQ(readFile(target_ + "/good.txt"), "g");
    // Even the 64 MiB deflated bomb recorded as 100 bytes leaves at most 100 bytes of odd.bin on
    // disk.
    EXPECT_LE(readFile(target_ + "/odd.bin").size(), c.recorded);
    EXPECT_FALSE(testing::present(target_ + "/later.txt"));
    ASSERT_TRUE(removeAll(target_));
  }
}

// Error::code holds an errno value or nothing: zlib's codes are not errno
// values (its Z_NEED_DICT would read as "does not exist").
TEST_F(ExtractTest, AnErrorCarriesACodeOnlyWhenTheSystemGaveIt) {
  // damageData corrupts the deflated stream, while damageCrc keeps the data and spoils only its
  // checksum. Each goes into its own archive, so each failure is seen alone.
  ZipEntry damaged = unixEntry("damaged.bin", std::string(5000, 'd'), 0100644);
  damaged.damageData = true;
  ZipEntry badCrc = unixEntry("crc.bin", "c", 0100644);
  badCrc.damageCrc = true;
  writeZip(folder_ / "damaged.zip", {damaged});
  writeZip(folder_ / "crc.zip", {badCrc});
  testing::writeFile(folder_ / "not-a.zip", "<html>404</html>");
  // A link to itself makes opening the archive fail with ELOOP, the one case here where the system
  // supplies the error. The missing file, the HTML page and the zlib and CRC failures all carry
  // code 0.
  ASSERT_EQ(::symlink("loop.zip", (folder_ / "loop.zip").c_str()), 0);
  struct Case {
    std::string archive;
    std::string messageStart;
    int code;
  } cases[] = {
      {folder_ / "loop.zip", "Read error: Too many levels of symbolic links", ELOOP},
      {folder_ / "missing.zip", "No such file", 0},
      {folder_ / "not-a.zip", "Not a zip archive", 0},
      {folder_ / "damaged.zip", "Zlib error", 0},
      {folder_ / "crc.zip", "CRC error", 0},
  };
  // Only the start of each message is matched, since details after it, such as the path, vary.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    auto r = extractArchive(c.archive, target_);
    ASSERT_THAT(r, HasErrorMessage(StartsWith(c.messageStart)));
    EXPECT_EQ(r.error().code, c.code);
  }
}

// Neither folder has an entry of its own. Each is created with the mode of the first file that
// needs it: 0755 from game for Game.app and Contents/MacOS, and 0644 from readme.txt for Docs.
TEST_F(ExtractTest, FoldersWithoutEntriesTakeTheModeOfTheirFirstFile) {
  auto r = unzip({unixEntry("Game.app/Contents/MacOS/game", "bin", 0100755),
                  unixEntry("Docs/readme.txt", "text", 0100644)});
  EXPECT_EQ(modeOf(target_ + "/Game.app") & 0777, 0755u);
  EXPECT_EQ(modeOf(target_ + "/Game.app/Contents/MacOS") & 0777, 0755u);
  EXPECT_EQ(readFile(target_ + "/Game.app/Contents/MacOS/game"), "bin");
  // A folder made for a 0644 file cannot be searched, so the file cannot be
  // created in it, except by the superuser, whom permission bits do not stop.
  EXPECT_EQ(modeOf(target_ + "/Docs") & 0777, 0644u);
  // Whether the 0644 folder blocks the file depends on the effective user, so the expected result
  // is chosen at run time.
  if (::geteuid() == 0) {
    EXPECT_OK(r);
  } else {
    ASSERT_THAT(r, HasErrorMessage("open " + target_ + "/Docs/readme.txt: Permission denied"));
  }
}

// A folder already standing at a file entry's name makes the open fail with the system's "Is a
// directory", prefixed with "open " and the full path.
TEST_F(ExtractTest, AFileWhoseNameIsTakenByAFolderFails) {
  ASSERT_TRUE(makeFolders(target_ + "/thing", 0755));
  auto r = unzip({unixEntry("thing", "x", 0100644)});
  ASSERT_THAT(r, HasErrorMessage("open " + target_ + "/thing: Is a directory"));
}

// The deepest name an archive can hold, 32,767 folders, unpacked on a thread
// with a secondary thread's small stack: the entry fails like any other open
// the system refuses, and nothing of its path is made.
TEST_F(ExtractTest, AnEntryTooDeepForTheSystemFailsWithTheSystemsError) {
  // That is 32,767 "a/" components and then "f", giving a name of about 64 KB.
  std::string deep;
  for (int i = 0; i < 32767; ++i) deep += "a/";
  deep += "f";
  writeZip(archive_, {unixEntry("first.txt", "1", 0100644), unixEntry(deep, "x", 0100644),
                      unixEntry("after.txt", "never", 0100644)});
  // The child's small stack catches any per-component recursion. The child reports an empty string
  // when the error is exactly ENAMETOOLONG with the expected text.
  auto outcome = testing::runInLimitedChild([&]() -> std::string {
    auto r = extractArchive(archive_, target_);
    if (r) return "the deep entry was accepted";
    if (r.error().code != ENAMETOOLONG) return r.error().message;
    if (r.error().message != "open " + target_ + "/" + deep + ": File name too long") {
      // The message holds the whole 64 KB path, so only its first 200 characters are reported.
      return "unexpected text: " + r.error().message.substr(0, 200);
    }
    return "";
  });
  EXPECT_TRUE(outcome.exitedNormally) << outcome.describe();
  EXPECT_EQ(outcome.report, "");
  EXPECT_EQ(readFile(target_ + "/first.txt"), "1");
  // No "a" folder exists afterwards, so the name is refused before any of its folders are made.
  EXPECT_FALSE(testing::present(target_ + "/a"));
  EXPECT_FALSE(testing::present(target_ + "/after.txt"));
}

// Opening an archive takes its whole directory into memory, so an archive
// with more entries than any game holds is refused before it is opened.
TEST_F(ExtractTest, AnArchiveWithTooManyEntriesIsRefusedBeforeItsDirectoryIsRead) {
  // That is one entry more than the limit of 500000 named in the expected message.
  testing::writeFile(archive_, testing::emptyFilesArchive(500'001));
  testing::ChildLimits limits;
  limits.extraMemoryBytes = 64u << 20;  // the directory alone would take 150 MiB
  auto outcome = testing::runInLimitedChild(
      [&]() -> std::string {
        auto r = extractArchive(archive_, target_);
        return r ? "the archive was unpacked" : r.error().message;
      },
      limits);
  EXPECT_TRUE(outcome.exitedNormally) << outcome.describe();
  // The child returns the message, so the check shows both the limit and that the child finished
  // within its memory cap.
  EXPECT_EQ(outcome.report, "archive holds too many entries: 500001, at most 500000");
  EXPECT_FALSE(testing::present(target_ + "/f"));

  // The same archive a little smaller is a valid one.
  testing::writeFile(archive_, testing::emptyFilesArchive(3));
  EXPECT_OK(extractArchive(archive_, target_));
  EXPECT_EQ(readFile(target_ + "/f/2"), "");
}

// The extraction folds names as the archive-name rule does: an entry is
// refused on a kept file exactly when that rule takes its name for the file's.
TEST_F(ExtractTest, FoldsNamesAsEveryOtherCheckDoes) {
  // Each folded-name case gives an entry spelling, the kept file's own spelling, and whether the
  // name-folding rule treats them as the same name. The target is made before and removed after
  // each case.
  for (const auto& c : testing::foldedNames()) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(makeFolders(target_, 0755));
    const std::string archive = folder_ / "names.zip";
    writeZip(archive, {unixEntry(c.spelling, "new", 0100644)});
    // The kept path is written in the file's own spelling. Only the entry name varies, so the
    // outcome depends on folding alone.
    auto r = extractArchive(archive, target_, {{target_ + "/" + c.own, "kept"}});
    if (c.same) {
      EXPECT_THAT(r, HasErrorMessage("entry would overwrite kept: " + c.spelling));
    } else {
      EXPECT_OK(r);
    }
    ASSERT_TRUE(removeAll(target_));
  }
}

// An archive unpacked into the folder it lies in, beside a file the caller
// keeps, must write neither, in any spelling that lands there on a
// case-insensitive folder; such an archive writes nothing at all.
TEST_F(ExtractTest, AnEntryLandingOnTheArchiveOrAKeptFileIsRefusedBeforeAnythingIsWritten) {
  const std::string record = target_ + "/version.txt";
  const std::string archive = target_ + "/game.zip";
  const std::vector<KeptPath> kept = {{record, "the version record"}};
  const std::string onRecord = "entry would overwrite the version record: ";
  const std::string onArchive = "entry would overwrite the archive being unpacked: ";
  const char* refused[][2] = {
      {"version.txt", "record"},
      {"VERSION.TXT", "record"},
      {"Version.Txt", "record"},
      {"version.txt/", "record"},
      {"version.txt/x", "record"},
      {"VERSION.txt/inner/", "record"},
      {"./version.txt", "record"},
      {"a/../version.txt", "record"},
      {"/version.txt", "record"},
      {"Game.app/../../target/version.txt", "record"},
      {"ver\xc5\xbfion.txt", "record"},       // long s, folded to "s"
      {"version\xe2\x80\x8c.txt", "record"},  // a code point HFS+ ignores
      {"game.zip", "archive"},
      {"GAME.ZIP", "archive"},
      {"./Game.Zip", "archive"},
      {"game.zip/", "archive"},
      {"game.zip/x", "archive"},
  };
  // Each archive has a harmless entry first and the offending one second. Since Game.app/run must
  // not appear, the check covers the whole archive before anything is written.
  for (const auto& c : refused) {
    std::string name = c[0];
    SCOPED_TRACE(name);
    ASSERT_TRUE(makeFolders(target_, 0755));
    testing::writeFile(record, "1.0.0");
    writeZip(archive, {unixEntry("Game.app/run", "bin", 0100755), unixEntry(name, "", 0100644)});
    std::string before = readFile(archive);
    auto r = extractArchive(archive, target_, kept);
    // The message takes the KeptPath's `what` for the record and a fixed phrase for the archive,
    // followed by the entry name as spelt in the archive.
    ASSERT_THAT(r, HasErrorMessage((std::string(c[1]) == "record" ? onRecord : onArchive) + name));
    EXPECT_EQ(readFile(record), "1.0.0");
    // The archive bytes are compared as a whole, with == to avoid printing the archive on failure.
    EXPECT_TRUE(readFile(archive) == before);
    EXPECT_FALSE(testing::present(target_ + "/Game.app"));
    ASSERT_TRUE(removeAll(target_));
  }

  // Names that only look alike unpack as ever.
  ASSERT_TRUE(makeFolders(target_, 0755));
  testing::writeFile(record, "1.0.0");
  // These names share a stem or a folder with the kept file or the archive but resolve elsewhere.
  // The __MACOSX entry is skipped before any kept check could refuse it.
  std::vector<ZipEntry> alike = {
      unixEntry("Game.app/version.txt", "inside the bundle", 0100644),
      unixEntry("version.txt.bak", "b", 0100644),
      unixEntry("versions.txt", "s", 0100644),
      unixEntry("Game.app/game.zip", "z", 0100644),
      unixEntry("game.zip.txt", "t", 0100644),
      unixEntry("__MACOSX/version.txt", "skipped", 0100644),
  };
  writeZip(archive, alike);
  auto r = extractArchive(archive, target_, kept);
  ASSERT_OK(r);
  EXPECT_EQ(readFile(record), "1.0.0");
  EXPECT_EQ(readFile(target_ + "/Game.app/version.txt"), "inside the bundle");
  EXPECT_EQ(readFile(target_ + "/game.zip.txt"), "t");
}

// The archive is known by what it is, not by how its path is spelt: through
// "..", a relative path, or a link to its folder.
TEST_F(ExtractTest, TheArchiveIsRecognisedHoweverItsPathIsSpelt) {
  // "link" is a relative link from the temporary folder to "target". The cases below reach the
  // same archive and target through "..", through that link, or through both.
  ASSERT_TRUE(makeFolders(target_ + "/sub", 0755));
  ASSERT_EQ(::symlink("target", (folder_ / "link").c_str()), 0);
  std::string archive = target_ + "/game.zip";
  writeZip(archive,
           {unixEntry("Game.app/run", "bin", 0100755), unixEntry("game.zip", "", 0100644)});
  struct Case {
    std::string archive, target;
  } cases[] = {
      {target_ + "/sub/../game.zip", target_},
      {archive, folder_ / "link"},
      {folder_ / "link/game.zip", target_ + "/sub/.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive + " into " + c.target);
    auto r = extractArchive(c.archive, c.target);
    ASSERT_THAT(r, HasErrorMessage("entry would overwrite the archive being unpacked: game.zip"));
    EXPECT_FALSE(testing::present(target_ + "/Game.app"));
  }
  // Outside the target, an entry of the archive's name is just a file.
  auto r = extractArchive(archive, target_ + "/sub");
  ASSERT_OK(r);
  EXPECT_EQ(readFile(target_ + "/sub/game.zip"), "");
}

// Everything below `folder`, links as links, with each file's content.
std::set<std::string> snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  std::set<std::string> out;
  // recursive_directory_iterator does not follow directory links by default, so a link is listed
  // once with its target text. A set makes before-and-after comparisons independent of iteration
  // order.
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string line = e.path().string();
    if (e.is_symlink()) {
      line += " -> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      line += ": " + readFile(e.path().string());
    }
    out.insert(line);
  }
  return out;
}

// What is on disk below the target may be links to anywhere: an entry whose
// path meets one, as a folder or as the file itself, ends the extraction and
// nothing of it is written, here or where the link points.
TEST_F(ExtractTest, AnEntryThatMeetsALinkBelowTheTargetIsRefused) {
  const std::string outside = folder_ / "outside";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // below the target -> to
    ZipEntry entry;
  } cases[] = {
      {"a link as a middle folder",
       {{"Game.app", outside}},
       unixEntry("Game.app/Contents/run", "x", 0100755)},
      {"a link as the file",
       {{"notes.txt", outside + "/profile"}},
       unixEntry("notes.txt", "x", 0100644)},
      {"a dangling link as the file",
       {{"new.txt", outside + "/created.txt"}},
       unixEntry("new.txt", "x", 0100644)},
      {"a dangling link as a folder",
       {{"gone", outside + "/missing"}},
       unixEntry("gone/x", "x", 0100644)},
      {"a link to a folder inside the target",
       {{"alias", target_ + "/real"}},
       unixEntry("alias/x", "x", 0100644)},
      {"a chain of links", {{"a", "b"}, {"b", outside}}, unixEntry("a/x", "x", 0100644)},
      {"a folder entry below a link",
       {{"Game.app", outside}},
       unixEntry("Game.app/Contents/", "", 040755)},
      {"a folder entry that is a link",
       {{"Game.app", outside}},
       unixEntry("Game.app/", "", 040755)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(makeFolders(target_ + "/real", 0755));
    testing::writeFile(outside + "/profile", "untouched");
    // Links are relative to their own folder, so "b" in the chain case resolves to target/b,
    // itself a link to outside.
    for (const auto& [at, to] : c.links) {
      ASSERT_EQ(::symlink(to.c_str(), (target_ + "/" + at).c_str()), 0);
    }
    // Snapshots of both sides are taken before extraction, so any write through a link, here or
    // where it points, shows up as a difference.
    auto outsideBefore = snapshot(outside);
    auto targetBefore = snapshot(target_);

    auto r = unzip(
        {unixEntry("first.txt", "1", 0100644), c.entry, unixEntry("after.txt", "never", 0100644)});
    EXPECT_THAT(r, HasErrorMessage("entry passes through a link: " + c.entry.name));
    EXPECT_EQ(snapshot(outside), outsideBefore);
    auto targetAfter = snapshot(target_);
    // The only change allowed is first.txt. Neither the refused entry nor the one after it may
    // leave anything behind.
    targetBefore.insert(target_ + "/first.txt: 1");
    EXPECT_EQ(targetAfter, targetBefore);
    ASSERT_TRUE(removeAll(target_));
    // outside is removed too, because the next case recreates it and dangling-link cases must find
    // "missing" and "created.txt" absent.
    ASSERT_TRUE(removeAll(outside));
  }
}

// Links whose names no entry uses stay links, and outside is unchanged. notes.txt.new differs from
// the linked notes.txt, so it is written as a plain file. The target itself is reached through
// "via-link".
TEST_F(ExtractTest, LinksTheArchiveDoesNotNameAreLeftAloneAndTheTargetMayBeOne) {
  const std::string outside = folder_ / "outside";
  testing::writeFile(outside + "/profile", "untouched");
  ASSERT_TRUE(makeFolders(target_, 0755));
  ASSERT_EQ(::symlink(outside.c_str(), (target_ + "/Old.app").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/profile").c_str(), (target_ + "/notes.txt").c_str()), 0);
  ASSERT_EQ(::symlink("target", (folder_ / "via-link").c_str()), 0);
  auto outsideBefore = snapshot(outside);

  writeZip(archive_,
           {unixEntry("Game.app/", "", 040755), unixEntry("Game.app/Contents/run", "bin", 0100755),
            unixEntry("notes.txt.new", "n", 0100644)});
  auto r = extractArchive(archive_, folder_ / "via-link");
  ASSERT_OK(r);
  EXPECT_EQ(readFile(target_ + "/Game.app/Contents/run"), "bin");
  EXPECT_EQ(readFile(target_ + "/notes.txt.new"), "n");
  EXPECT_TRUE(S_ISLNK(modeOf(target_ + "/Old.app")));
  EXPECT_TRUE(S_ISLNK(modeOf(target_ + "/notes.txt")));
  EXPECT_EQ(snapshot(outside), outsideBefore);
}

// What is already at an entry's name is replaced by name, never written
// through: a second hard link may lie outside the target, and a pipe would
// hold the extraction until something reads it.
TEST_F(ExtractTest, WhatIsAtAnEntrysNameIsReplacedNotWrittenThrough) {
  const std::string outside = folder_ / "outside";
  testing::writeFile(outside + "/profile", "untouched");
  ASSERT_TRUE(makeFolders(target_, 0755));
  // notes.txt is a hard link sharing its content with outside/profile, so writing through it would
  // change profile.
  ASSERT_EQ(::link((outside + "/profile").c_str(), (target_ + "/notes.txt").c_str()), 0);
  testing::writeFile(target_ + "/plain.txt", "old");

  ASSERT_OK(unzip({unixEntry("notes.txt", "new", 0100644), unixEntry("plain.txt", "p", 0100644)}));
  EXPECT_EQ(readFile(target_ + "/notes.txt"), "new");
  EXPECT_EQ(readFile(target_ + "/plain.txt"), "p");
  EXPECT_EQ(readFile(outside + "/profile"), "untouched");

  // Opening a pipe for writing with no reader would wait indefinitely, so this part runs in a
  // limited child. The expected error is "not a regular file", and the pipe is left where it was.
  ASSERT_EQ(::mkfifo((target_ + "/pipe.txt").c_str(), 0644), 0);
  auto outcome = testing::runInLimitedChild([&]() -> std::string {
    auto r = unzip({unixEntry("pipe.txt", "x", 0100644)});
    if (r) return "a pipe at the entry's name was written";
    if (r.error().message != "open " + target_ + "/pipe.txt: not a regular file") {
      return "unexpected error: " + r.error().message;
    }
    return "";
  });
  EXPECT_TRUE(outcome.exitedNormally && outcome.report.empty()) << outcome.describe();
  EXPECT_TRUE(S_ISFIFO(modeOf(target_ + "/pipe.txt")));
}

// Entries above the size inflated whole go through in pieces; the order of
// the archive still decides which of two entries of one name is left.
TEST_F(ExtractTest, EntriesOfEverySizeArriveWholeAndALaterOneOfTheSameNameWins) {
  // The i/4096 term shifts the pattern every 4 KiB, so misplaced or repeated blocks change the
  // content.
  auto bytes = [](std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * seed + i / 4096) % 251);
    return s;
  };
  std::vector<ZipEntry> entries;
  std::map<std::string, std::string> expected;
  // The first three characters are replaced with three digits taken from 1000 plus the entry
  // count. For example, the sixth entry turns "big/deflated.bin" into "005/deflated.bin", keeping
  // the length. finalName then restores the name. The map keeps only the last data per name.
  auto add = [&](std::string name, std::string data, std::uint16_t method) {
    // Added under a name of its own of the same length, renamed afterwards.
    std::string unique = name;
    unique.replace(0, 3, std::to_string(1000 + entries.size()).substr(1));
    ZipEntry e = unixEntry(unique, data, 0100644);
    e.method = method;
    e.finalName = name;
    entries.push_back(e);
    expected[name] = std::move(data);
  };
  add("big/deflated.bin", bytes(9 * 1024 * 1024 + 3, 7), testing::kDeflated);
  add("big/stored.bin", bytes(5 * 1024 * 1024 + 1, 11), testing::kStored);
  // Names repeat modulo 150, so small/0 to small/49 appear twice and the later entry, i from 150
  // on, is expected. Every third entry, starting with i = 0, is stored rather than deflated.
  for (unsigned i = 0; i < 200; ++i) {
    add("small/" + std::to_string(i % 150) + ".txt", bytes(i * 97, i + 1),
        i % 3 ? testing::kDeflated : testing::kStored);
  }
  // These two reverse the size order: a 9 MiB entry is replaced by a short one, and a small one by
  // 6 MiB. So which file is left depends on archive order whatever the sizes.
  add("big/deflated.bin", "replaced by a small one", testing::kDeflated);
  add("small/3.txt", bytes(6 * 1024 * 1024, 13), testing::kDeflated);
  ASSERT_OK(unzip(entries));
  for (const auto& [name, data] : expected) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(readFile(target_ + "/" + name) == data);
  }
}

// The damaged 6 MiB entry is preceded by a.txt-free folder "a" and followed by "z". The two cases
// differ only in the kind of damage and the error it gives.
TEST_F(ExtractTest, ADamagedLargeEntryLeavesNothingInTheStagingFolder) {
  std::string big(6 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * i) % 253);
  ZipEntry crc = unixEntry("big.bin", big, 0100644);
  crc.damageCrc = true;
  ZipEntry data = unixEntry("big.bin", big, 0100644);
  data.damageData = true;
  struct Case {
    const char* what;
    ZipEntry bad;
    std::string error;
  } cases[] = {{"CRC-32", crc, "CRC error"}, {"data", data, "Zlib error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeZip(archive_, {unixEntry("a/first.txt", "1", 0100644), c.bad,
                        unixEntry("z/later.txt", "2", 0100644)});
    auto r = extractToStaging(archive_, target_);
    ASSERT_THAT(r, HasErrorMessage(StartsWith(c.error)));
    // is_empty throws if the target is missing, so this also checks that the target remains as a
    // folder, while the staging folder and everything unpacked into it are gone.
    EXPECT_TRUE(std::filesystem::is_empty(target_));
    ASSERT_TRUE(removeAll(target_));
  }
}

// Unlike an empty valid archive, which still creates the target, an archive that cannot be opened
// leaves no target behind.
TEST_F(ExtractTest, AMissingOrBrokenArchiveWritesNothing) {
  testing::writeFile(folder_ / "not-a.zip", "<html>404</html>");
  struct Case {
    std::string archive;
    std::string error;
  } cases[] = {
      {folder_ / "missing.zip", "No such file"},
      {folder_ / "not-a.zip", "Not a zip archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    auto r = extractArchive(c.archive, target_);
    ASSERT_THAT(r, HasErrorMessage(c.error));
    EXPECT_FALSE(*exists(target_));
  }
}

}  // namespace
}  // namespace zv
