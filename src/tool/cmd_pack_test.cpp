// pack against the launcher's own extraction: bundles of every shape go in,
// are unpacked as a launcher unpacks them, and must come out the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace zv::tool {
namespace {

using testing::invokeTool;
using testing::readFile;
using testing::ToolRun;
using testing::writeFile;

// One entry of a folder tree as compared after a round trip: its kind, its permission bits without
// the type bits, and its content, which is a file's bytes, a link's target text, or empty for
// folders and others. The defaulted equality compares all three, so a changed kind, mode or single
// byte makes two trees differ.
struct Node {
  char kind;  // 'd' folder, 'f' file, 'l' link, '?' other
  unsigned mode;
  std::string content;
  bool operator==(const Node&) const = default;
};
using Tree = std::map<std::string, Node>;

// Prints a node in gtest failure messages as kind, octal mode and size, for example "f644 8
// bytes", rather than the content itself, which runs to mebibytes in the large-file case; the
// stream is set back to decimal afterwards.
std::ostream& operator<<(std::ostream& os, const Node& n) {
  return os << n.kind << std::oct << n.mode << std::dec << " " << n.content.size() << " bytes";
}

// Every entry below `root`, not following links, by its path below `root`.
Tree treeOf(const std::string& root) {
  // A std::map keeps the paths sorted, so two trees compare entry by entry and a failing
  // comparison prints them in path order.
  Tree tree;
  namespace fs = std::filesystem;
  // The iterator does not follow links to folders by default, so a link shows up as a single 'l'
  // entry and whatever it points to is not walked through it.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st;
    // lstat, not stat, so a link is classed as a link rather than as its target. EXPECT is used
    // because ASSERT cannot return from a function that returns a Tree.
    EXPECT_EQ(::lstat(it->path().c_str(), &st), 0);
    char kind = S_ISDIR(st.st_mode)   ? 'd'
                : S_ISREG(st.st_mode) ? 'f'
                : S_ISLNK(st.st_mode) ? 'l'
                                      : '?';
    std::string content = kind == 'f' ? readFile(it->path()) : "";
    // A link's content is its target text as stored, so two links are equal only when they hold
    // the same text, for example "A" or "Versions/Current/Engine".
    if (kind == 'l') content = fs::read_symlink(it->path());
    // Masking with 07777 keeps the permission bits together with set-user-ID, set-group-ID and
    // sticky, so the 04755 helper in the first case is compared too; the type bits are already
    // held in kind.
    tree[it->path().lexically_relative(root).string()] = {kind, st.st_mode & 07777u, content};
  }
  return tree;
}

// create_directories makes any missing parents; chmod then sets only the last folder's mode, so
// the mode given is the mode on disk, whatever the umask. A failing ASSERT here returns only from
// this helper.
void makeFolder(const std::string& path, unsigned mode) {
  std::filesystem::create_directories(path);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Creates `path` as a symbolic link holding `target` as written, relative or absolute. The target
// need not exist, which the dangling-link case relies on, and a failure names the path.
void link(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// Each test gets a fresh temporary folder holding the bundle at Game.app and a dist folder that
// archives are written to.
class PackTest : public ::testing::Test {
 protected:
  // dist exists before any test body runs, so pack has a destination folder and archiveFolder has
  // something to list.
  PackTest() { std::filesystem::create_directories(folder_ / "dist"); }
  std::string bundle() const { return folder_ / "Game.app"; }
  // Runs "pack BUNDLE ARCHIVE" in-process, adding --dereference when asked, and returns the status
  // and both output streams.
  ToolRun pack(const std::string& archive, bool dereference = false) {
    tool::Args args{"pack", bundle(), archive};
    if (dereference) args.push_back("--dereference");
    return invokeTool(args);
  }
  // The bundle as a launcher unpacks the archive.
  Tree unpacked(const std::string& archive) {
    // The output folder is removed before each extraction, so nothing from an earlier case can
    // show up in this case's tree.
    std::string out = folder_ / "out";
    std::filesystem::remove_all(out);
    EXPECT_THAT(extractArchive(archive, out), testing::IsOk());
    // Only the tree below Game.app is returned, so its paths line up with treeOf(bundle()), which
    // is also relative to the bundle.
    return treeOf(out + "/Game.app");
  }
  // What is in the archive's folder: the archive alone, no temporary file.
  std::vector<std::string> archiveFolder() const {
    std::vector<std::string> names;
    // Lists just the top level of dist. A hidden temporary entry left beside the archive, such as
    // the ".Game.zip." entries the signal test watches for, would appear here and fail the
    // comparison.
    for (const auto& e : std::filesystem::directory_iterator(folder_ / "dist")) {
      names.push_back(e.path().filename());
    }
    return names;
  }

  testing::TempFolder folder_;
};

// Builds a framework laid out with versioned folders: real files under Versions/A, plus three
// relative links (Versions/Current to A, and Engine and Resources through Current) that all stay
// inside the bundle. Used to check both how links are dereferenced and how they are refused.
void framework(const std::string& bundle) {
  std::string f = bundle + "/Contents/Frameworks/Engine.framework";
  writeFile(f + "/Versions/A/Engine", "engine code", 0755);
  writeFile(f + "/Versions/A/Resources/Info.plist", "<plist/>");
  link("A", f + "/Versions/Current");
  link("Versions/Current/Engine", f + "/Engine");
  link("Versions/Current/Resources", f + "/Resources");
}

TEST_F(PackTest, BundlesComeBackFromTheLaunchersExtractionAsTheyWere) {
  // Each case builds a bundle with make, packs it with or without --dereference, and compares what
  // the launcher's extraction gives back with the tree read from disk, after expected has edited
  // that tree.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool dereference = false;
    // Changes the bundle's tree into the one expected back; none: the same.
    std::function<void(Tree&)> expected = nullptr;
  } cases[] = {
      {"modes and an empty folder",
       [](const std::string& b) {
         writeFile(b + "/Contents/MacOS/Game", "#!/bin/sh\n", 0755);
         writeFile(b + "/Contents/Info.plist", "<plist/>", 0644);
         // The owner-only and set-user-ID modes check that bits beyond plain 0644 and 0755 survive
         // the round trip.
         writeFile(b + "/Contents/Resources/secret.dat", "only the owner", 0700);
         writeFile(b + "/Contents/MacOS/helper", "set-user-ID", 04755);
         writeFile(b + "/Contents/Resources/empty.txt", "", 0644);
         // Folders that hold no file need entries of their own in the archive; without them the
         // empty folder and the 0700 mode would be lost.
         makeFolder(b + "/Contents/Private", 0700);
         makeFolder(b + "/Contents/Empty", 0755);
       }},
      {"a deep tree",
       [](const std::string& b) {
         std::string path = b;
         // Sixty nested components "/d0" to "/d59" put the leaf sixty folders below the bundle.
         for (int i = 0; i < 60; ++i) path += "/d" + std::to_string(i);
         writeFile(path + "/leaf", "at the bottom", 0644);
       }},
      {"names with spaces and beyond ASCII",
       [](const std::string& b) {
         writeFile(b + "/Contents/Resources/with space.txt", "a", 0644);
         // The literal is split in two so that the hex escape ending the first half does not run
         // on into "de", which are hex digits too.
         writeFile(b + "/Contents/Resources/\xC3\x9Cnic\xC3\xB6"
                       "de \xE2\x9C\x93.txt",
                   "b", 0644);
         writeFile(b + "/Contents/Resources/\xE6\x97\xA5\xE6\x9C\xAC/f", "c", 0600);
         // A folder "a b" and a file "a-b" beside it: their names differ by one character, and
         // both that character and the space sort before '/'.
         writeFile(b + "/Contents/Resources/a b/c", "d", 0644);
         writeFile(b + "/Contents/Resources/a-b", "e", 0644);
       }},
      {"macOS metadata left out",
       [](const std::string& b) {
         writeFile(b + "/Contents/MacOS/Game", "game", 0755);
         writeFile(b + "/.DS_Store", "finder", 0644);
         writeFile(b + "/Contents/MacOS/._Game", "resource fork", 0644);
         // The string is built with an explicit length of 14 (four header bytes plus "attributes")
         // because the leading zero byte would end a plain C-string constructor at once.
         writeFile(b + "/Contents/._Gone",
                   std::string("\x00\x05\x16\x07"
                               "attributes",
                               14),
                   0644);
         writeFile(b + "/__MACOSX/Contents/._x", "metadata", 0644);
       },
       false,
       [](Tree& t) {
         // Each left-out entry is erased, folders included, since treeOf lists __MACOSX and
         // __MACOSX/Contents as entries of their own.
         t.erase(".DS_Store");
         t.erase("Contents/MacOS/._Game");
         t.erase("Contents/._Gone");
         t.erase("__MACOSX");
         t.erase("__MACOSX/Contents");
         t.erase("__MACOSX/Contents/._x");
       }},
      // Neither AppleDouble data nor the companion of a file beside it.
      {"a game's own file named like metadata",
       [](const std::string& b) {
         // "._level1" has no "level1" beside it, "._" has nothing after the prefix, "._x" is a
         // folder, and "._short" holds only the first two of the four header bytes used above. All
         // four must come back.
         writeFile(b + "/Contents/Resources/._level1", "level one", 0644);
         writeFile(b + "/Contents/Resources/._", "", 0644);
         writeFile(b + "/Contents/Resources/._x/inside", "a folder", 0644);
         writeFile(b + "/Contents/Resources/._short", std::string("\x00\x05", 2), 0644);
       }},
      // Larger than what is deflated ahead of the writer: streamed, in
      // pieces of a mebibyte, one ending right at a piece's end.
      {"large files",
       [](const std::string& b) {
         // A fixed seed makes the content identical on every run, so a failure can be reproduced.
         std::mt19937 random(11);
         // 5 << 20 is 5,242,880 bytes, which is 5 MiB.
         std::string text, noise(5 << 20, '\0');
         while (text.size() < (5u << 20)) text += "line " + std::to_string(random() % 1000) + "\n";
         // The loop overshoots by up to one line, so the text is cut back to exactly 5 MiB.
         text.resize(5 << 20);
         // Random bytes barely compress, so this file is written out at close to its full size.
         for (auto& c : noise) c = static_cast<char>(random());
         writeFile(b + "/Contents/Resources/text.dat", text, 0644);
         writeFile(b + "/Contents/Resources/noise.dat", noise, 0600);
         // substr clamps its count to the 5 MiB text, so odd.dat is that text followed by "end":
         // 5,242,883 bytes, three past a mebibyte boundary.
         writeFile(b + "/Contents/Resources/odd.dat", text.substr(0, (6 << 20) - 3) + "end", 0644);
       }},
      {"framework links stored as what they point to", framework, true,
       [](Tree& t) {
         // With --dereference each link is expected back as a copy of what it points to. Assigning
         // over the three 'l' entries replaces them, and the entries added below them list the
         // copied contents.
         const std::string f = "Contents/Frameworks/Engine.framework/";
         t[f + "Versions/Current"] = {'d', 0755, ""};
         t[f + "Versions/Current/Engine"] = {'f', 0755, "engine code"};
         t[f + "Versions/Current/Resources"] = {'d', 0755, ""};
         t[f + "Versions/Current/Resources/Info.plist"] = {'f', 0644, "<plist/>"};
         t[f + "Engine"] = {'f', 0755, "engine code"};
         t[f + "Resources"] = {'d', 0755, ""};
         t[f + "Resources/Info.plist"] = {'f', 0644, "<plist/>"};
       }},
  };
  // Each case starts from an empty bundle folder with mode 0755, so nothing from the previous case
  // is packed again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(bundle());
    makeFolder(bundle(), 0755);
    c.make(bundle());
    // The expected tree is read from disk after make has run, so it holds the modes and bytes
    // actually written, and is then edited where the case expects a change.
    Tree want = treeOf(bundle());
    if (c.expected) c.expected(want);

    // Every case packs to the same path, so from the second case on the pack also replaces an
    // archive that is already there.
    ToolRun r = pack(folder_ / "dist/Game.zip", c.dereference);
    ASSERT_EQ(r.status, 0) << r.err;
    // The tool reads its own archive back and reports the comparison; its output must contain this
    // phrase.
    EXPECT_NE(r.out.find("gives the same tree"), std::string::npos) << r.out;
    EXPECT_EQ(unpacked(folder_ / "dist/Game.zip"), want);
    // Only the archive may remain in dist, with no temporary file beside it.
    EXPECT_EQ(archiveFolder(), std::vector<std::string>{"Game.zip"});
  }
}

TEST_F(PackTest, NamesEveryFileLeftOut) {
  makeFolder(bundle(), 0755);
  writeFile(bundle() + "/Contents/MacOS/Game", "game", 0755);
  writeFile(bundle() + "/.DS_Store", "finder", 0644);
  writeFile(bundle() + "/Contents/MacOS/._Game", "resource fork", 0644);
  // The file is only the four header bytes, and no "Info" stands beside it, so its content alone
  // decides that it is left out.
  writeFile(bundle() + "/Contents/._Info", std::string("\x00\x05\x16\x07", 4), 0644);
  writeFile(bundle() + "/Contents/__MACOSX/._x", "metadata", 0644);
  writeFile(bundle() + "/Contents/._level1", "kept", 0644);

  ToolRun r = pack(folder_ / "dist/Game.zip");
  ASSERT_EQ(r.status, 0) << r.err;
  // The summary gives a count of 4: the __MACOSX folder counts once, with its "._x" not listed.
  // The report lines follow in path order, each with its reason.
  EXPECT_NE(r.out.find(" (4 macOS metadata entries left out)\n"
                       "left out Game.app/.DS_Store (Finder data)\n"
                       "left out Game.app/Contents/._Info (AppleDouble data)\n"
                       "left out Game.app/Contents/MacOS/._Game (AppleDouble file of Game)\n"
                       "left out Game.app/Contents/__MACOSX/ (macOS archive metadata)\n"),
            std::string::npos)
      << r.out;
  // "._level1" has neither a companion nor the header bytes, so it is packed and never named in
  // the output.
  EXPECT_EQ(r.out.find("._level1"), std::string::npos) << r.out;
}

// Entries of `folder` whose names start with `prefix`.
std::vector<std::string> startingWith(const std::string& folder, const std::string& prefix) {
  // The match is on the file name only, but the full paths are returned. directory_iterator gives
  // no set order, so callers that take front() get whichever entry came first.
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with(prefix)) found.push_back(e.path());
  }
  return found;
}

// A pack ended by a signal while it writes the archive or while it reads it
// back for the comparison leaves nothing behind: not the unfinished archive
// beside ARCHIVE, nothing in the temporary folder. Each pack runs in a child
// process, which the signal ends.
TEST_F(PackTest, ASignalLeavesNoUnfinishedArchive) {
  makeFolder(bundle(), 0755);
  std::mt19937_64 random(7);
  // Three copies of 16 MiB of random, nearly incompressible bytes make the writing and read-back
  // phases last long enough for the polling loop to catch them.
  std::string noise(16 << 20, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
    writeFile(bundle() + "/Contents/Resources/" + name, noise, 0644);
  }
  const std::string tmp = folder_ / "tmp";
  const std::string dist = folder_ / "dist";
  // The child's TMPDIR points here, so any temporary file the tool leaves behind can be found
  // afterwards.
  makeFolder(tmp, 0700);
  // Whether the pack is at the phase the signal is to meet.
  auto writing = [&] {
    auto beside = startingWith(dist, ".Game.zip.");
    // is_empty covers both shapes: a folder with no entries, or a file of size zero. The phase is
    // met once something has been written beside the archive.
    return !beside.empty() && !std::filesystem::is_empty(beside.front());
  };
  // Written to its end record, and not yet renamed.
  auto checking = [&] {
    auto beside = startingWith(dist, ".Game.zip.");
    if (beside.empty()) return false;
    // The written archive is looked for inside the entry beside dist, under the same prefix.
    auto written = startingWith(beside.front(), ".Game.zip.");
    if (written.empty()) return false;
    const std::string& archive = written.front();
    std::error_code error;
    auto size = std::filesystem::file_size(archive, error);
    // A size error means the file went away between listing and measuring. Anything under 22 bytes
    // cannot hold the end record.
    if (error || size < 22) return false;
    std::ifstream in(archive, std::ios::binary);
    char record[4] = {};
    // A zip file with no comment ends in a 22-byte end-of-central-directory record that starts
    // with "PK\x05\x06". Finding that record at size - 22 means the archive is written to its end.
    in.seekg(static_cast<std::streamoff>(size - 22));
    return in.read(record, 4) && std::string_view(record, 4) == "PK\x05\x06";
  };
  struct Case {
    const char* name;
    int signal;
    std::function<bool()> phase;
  } cases[] = {
      {"SIGTERM while writing", SIGTERM, writing},
      {"SIGHUP while writing", SIGHUP, writing},
      {"SIGINT while checking", SIGINT, checking},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child sets TMPDIR, runs the pack in-process, and leaves with _exit so that the parent's
    // gtest exit handlers do not run twice. It exits with 3 if the pack fails.
    if (child == 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::_exit(invokeTool({"pack", bundle(), dist + "/Game.zip"}).status == 0 ? 0 : 3);
    }
    bool met = false;
    // Polls every 500 microseconds for up to 60,000 tries, roughly 30 seconds plus the time spent
    // checking.
    for (int i = 0; i < 60000 && !met; ++i) {
      met = c.phase();
      if (!met) ::usleep(500);
    }
    // The signal is sent even when the phase was not met, and the child is reaped before met is
    // asserted, so a failing case does not leave a running process behind.
    ASSERT_EQ(::kill(child, c.signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(met) << "the pack never reached the phase";
    // The wait status must show death by the very signal sent, so cleaning up and then exiting
    // with an ordinary code does not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << "the pack ended otherwise: " << status;
    // No archive existed before this test, so dist must be empty, without even a partial Game.zip.
    EXPECT_EQ(archiveFolder(), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "a temporary file is left";
  }
}

TEST_F(PackTest, RefusesWhatTheLauncherCannotUnpackAndKeepsTheOldArchive) {
  // reported lists texts that must each appear somewhere in stderr. They need not be in order, and
  // other text may come between them.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool dereference;
    std::vector<std::string> reported;
  } cases[] = {
      {"links without --dereference",
       framework,
       false,
       {"symbolic links, which the launcher unpacks as files",
        "\n    Game.app/Contents/Frameworks/Engine.framework/Engine\n",
        "\n    Game.app/Contents/Frameworks/Engine.framework/Versions/Current"}},
      {"a link out of the bundle",
       [](const std::string& b) {
         // outside.txt lands in the test folder beside Game.app. From Contents,
         // "../../outside.txt" goes up through Game.app to that folder, which is outside the
         // bundle.
         writeFile(b + "/../outside.txt", "not in the bundle");
         link("../../outside.txt", b + "/Contents/escape");
       },
       true,
       {"symbolic link out of the bundle: Game.app/Contents/escape ("}},
      {"an absolute link out of the bundle",
       [](const std::string& b) { link("/etc", b + "/Contents/etc"); },
       true,
       {"symbolic link out of the bundle: Game.app/Contents/etc ("}},
      {"a link that loops",
       [](const std::string& b) { link("..", b + "/Contents/up"); },
       true,
       {"symbolic link that loops: Game.app/Contents/up"}},
      {"a dangling link",
       [](const std::string& b) { link("missing", b + "/Contents/gone"); },
       true,
       {"symbolic link that cannot be followed: Game.app/Contents/gone"}},
      {"a named pipe",
       [](const std::string& b) { ASSERT_EQ(::mkfifo((b + "/Contents/pipe").c_str(), 0644), 0); },
       true,
       {"special file (a pipe, socket or device): Game.app/Contents/pipe"}},
      {"a folder nothing can be unpacked into",
       [](const std::string& b) {
         writeFile(b + "/Contents/Locked/file", "x");
         // The file is written before the folder is set to 0555, since once locked nothing can be
         // created inside it. At the end of each case the folder goes back to 0755 so that
         // remove_all can empty it.
         makeFolder(b + "/Contents/Locked", 0555);
       },
       false,
       {"folder its owner may not write or search, so nothing can be unpacked into it: "
        "Game.app/Contents/Locked/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(bundle());
    // Each case starts from a bundle holding a game binary, so the refusal comes from what make
    // adds and not from an empty bundle.
    makeFolder(bundle() + "/Contents", 0755);
    writeFile(bundle() + "/Contents/MacOS/Game", "game", 0755);
    c.make(bundle());
    // An archive with known bytes is placed at the destination first. After the refusal it must
    // still hold exactly those bytes.
    writeFile(folder_ / "dist/Game.zip", "the archive published before");

    ToolRun r = pack(folder_ / "dist/Game.zip", c.dereference);
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 matches only at the start, so stderr must begin with this header line.
    EXPECT_EQ(r.err.rfind("error: " + bundle() + " cannot be packed as it is:\n", 0), 0u) << r.err;
    for (const auto& text : c.reported) {
      EXPECT_NE(r.err.find(text), std::string::npos) << "wanted: " << text << "\nerr:\n" << r.err;
    }
    EXPECT_EQ(readFile(folder_ / "dist/Game.zip"), "the archive published before");
    EXPECT_EQ(archiveFolder(), std::vector<std::string>{"Game.zip"});
    ::chmod((bundle() + "/Contents/Locked").c_str(), 0755);
  }
}

TEST_F(PackTest, TheSameBundleGivesTheSameBytesWhateverItsTimesAndPlace) {
  writeFile(bundle() + "/Contents/MacOS/Game", std::string(100000, 'g'), 0755);
  writeFile(bundle() + "/Contents/Resources/b.txt", "b", 0644);
  writeFile(bundle() + "/Contents/Resources/a.txt", "a", 0644);
  // The first archive is packed from files written in the order Game, b.txt, a.txt.
  ASSERT_EQ(pack(folder_ / "dist/first.zip").status, 0);

  // Other times, and a copy of the bundle made in another order elsewhere.
  struct utimbuf old = {1000000000, 1000000000};
  // Every entry gets new access and modification times of 1,000,000,000 seconds after the epoch.
  // The second archive must match the first byte for byte, so times do not reach the archive.
  for (const auto& [path, node] : treeOf(bundle())) {
    ASSERT_EQ(::utime((bundle() + "/" + path).c_str(), &old), 0);
  }
  ASSERT_EQ(pack(folder_ / "dist/second.zip").status, 0);
  EXPECT_EQ(readFile(folder_ / "dist/first.zip"), readFile(folder_ / "dist/second.zip"));

  testing::TempFolder elsewhere;
  // A second temporary folder, with the files written in another order (a.txt first). Neither the
  // bundle's location nor the order in which its files were created may change the bytes.
  writeFile(elsewhere / "Game.app/Contents/Resources/a.txt", "a", 0644);
  writeFile(elsewhere / "Game.app/Contents/Resources/b.txt", "b", 0644);
  writeFile(elsewhere / "Game.app/Contents/MacOS/Game", std::string(100000, 'g'), 0755);
  ToolRun third = invokeTool({"pack", elsewhere / "Game.app", folder_ / "dist/third.zip"});
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(readFile(folder_ / "dist/first.zip"), readFile(folder_ / "dist/third.zip"));
}

TEST_F(PackTest, EntriesAreUnixWithTheirModesInNameOrderDeflatedOnlyWhereThatSavesSpace) {
  std::mt19937 random(7);
  // 64 KiB of random bytes, which deflate cannot shrink, so the entry is expected to be stored.
  std::string noise(65536, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  // 100,000 identical bytes shrink a great deal, so the entry is expected to be deflated.
  writeFile(bundle() + "/Contents/MacOS/Game", std::string(100000, 'g'), 0755);
  writeFile(bundle() + "/Contents/Resources/noise.bin", noise, 0644);
  // Its start shrinks a little, the whole does not: deflated, then stored.
  std::string late = noise.substr(0, 63 * 1024) + std::string(1024, '\0');
  // Each of the 128 rounds refills the noise, so late-noise.bin is 64 KiB whose end is zeros,
  // followed by 8 MiB of fresh random bytes: 8,454,144 bytes in all.
  for (int i = 0; i < 128; ++i) {
    for (auto& c : noise) c = static_cast<char>(random());
    late += noise;
  }
  writeFile(bundle() + "/Contents/Resources/late-noise.bin", late, 0644);
  // This archive is written straight into the test folder, not into dist.
  ASSERT_EQ(pack(folder_ / "Game.zip").status, 0);

  int code = 0;
  zip_t* z = zip_open((folder_ / "Game.zip").c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(z, nullptr);
  struct Entry {
    std::string name;
    std::uint32_t unixMode;
    std::uint16_t method;
  };
  std::vector<Entry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, index, 0, &st), 0);
    zip_uint8_t creator = 0;
    zip_uint32_t attributes = 0;
    // For entries made on Unix, the high 16 bits of the external attributes hold st_mode, type
    // bits included. That is why the mode is shifted right by 16 and folders read 040755 while
    // files read 0100755.
    ASSERT_EQ(zip_file_get_external_attributes(z, index, 0, &creator, &attributes), 0);
    EXPECT_EQ(creator, ZIP_OPSYS_UNIX) << st.name;
    entries.push_back({st.name, attributes >> 16, st.comp_method});
  }
  // zip_discard closes the read-only archive without writing anything.
  zip_discard(z);
  // The entries come in name order with each folder before what it holds. Folders end in '/' and
  // are stored; only Game, the one file that shrinks, is deflated.
  std::vector<Entry> want = {
      {"Game.app/", 040755, ZIP_CM_STORE},
      {"Game.app/Contents/", 040755, ZIP_CM_STORE},
      {"Game.app/Contents/MacOS/", 040755, ZIP_CM_STORE},
      {"Game.app/Contents/MacOS/Game", 0100755, ZIP_CM_DEFLATE},
      {"Game.app/Contents/Resources/", 040755, ZIP_CM_STORE},
      {"Game.app/Contents/Resources/late-noise.bin", 0100644, ZIP_CM_STORE},
      {"Game.app/Contents/Resources/noise.bin", 0100644, ZIP_CM_STORE},
  };
  // The count is asserted first so that indexing both vectors in the loop below stays in range.
  ASSERT_EQ(entries.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(entries[i].name, want[i].name);
    EXPECT_EQ(entries[i].unixMode, want[i].unixMode);
    EXPECT_EQ(entries[i].method, want[i].method);
  }
}

TEST_F(PackTest, WrongUseIsToldApart) {
  writeFile(folder_ / "file", "not a folder");
  ToolRun notFolder = invokeTool({"pack", folder_ / "file", folder_ / "a.zip"});
  EXPECT_EQ(notFolder.status, 1);
  // Exit status 1 is used for a command that was well formed but failed, and the message names the
  // path.
  EXPECT_EQ(notFolder.err, "error: " + folder_ / "file" + " is not a folder\n");
  // A missing ARCHIVE argument, or an abbreviated option such as "--deref", is a usage error with
  // exit status 2.
  EXPECT_EQ(invokeTool({"pack", folder_ / "file"}).status, 2);
  EXPECT_EQ(invokeTool({"pack", "a", "b", "--deref"}).status, 2);
  // A destination folder that does not exist fails with status 1 and the system's error text.
  ToolRun missingFolder = invokeTool({"pack", folder_.path(), folder_ / "no/such/a.zip"});
  EXPECT_EQ(missingFolder.status, 1);
  EXPECT_NE(missingFolder.err.find("No such file or directory"), std::string::npos)
      << missingFolder.err;
}

}  // namespace
}  // namespace zv::tool
