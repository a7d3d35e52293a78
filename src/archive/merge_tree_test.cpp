#include "archive/merge_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

using testing::HasErrorMessage;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Every entry below `folder` as "path" for a folder, "path: content" for a
// file and "path -> target" for a link, in path order.
std::vector<std::string> treeOf(const std::string& folder) {
  std::vector<std::string> tree;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
    std::string name = fs::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      tree.push_back(name + " -> " + fs::read_symlink(it->path()).string());
    } else if (it->is_directory()) {
      tree.push_back(name);
    } else {
      tree.push_back(name + ": " + readFile(it->path()));
    }
  }
  std::sort(tree.begin(), tree.end());
  return tree;
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_ino;
}

class MergeTree : public ::testing::Test {
 protected:
  // Checks, then merges, each top-level entry of the unpacked tree.
  Result<> merge(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      if (auto r = checkMergeable(unpacked_.path(), installed_.path(), name); !r) return r;
    }
    for (const auto& name : names) {
      if (auto r = mergeByRename(unpacked_.path(), installed_.path(), name); !r) return r;
    }
    return {};
  }

  TempFolder unpacked_;
  TempFolder installed_;
};

TEST_F(MergeTree, KeepsWhatTheArchiveDoesNotNameAndReplacesWhatItDoes) {
  writeFile(installed_ / "Saves/slot1.sav", "the player's game");
  writeFile(installed_ / "Config/keys.cfg", "the player's keys");
  writeFile(installed_ / "Config/deep/old.cfg", "old");
  writeFile(installed_ / "readme.txt", "old readme");
  writeFile(installed_ / "notes", "the player's notes");
  ASSERT_TRUE(std::filesystem::create_directory(installed_ / "Empty"));
  writeFile(unpacked_ / "Saves/README.txt", "how saves work");
  writeFile(unpacked_ / "Config/deep/old.cfg", "new");
  writeFile(unpacked_ / "Config/defaults.cfg", "defaults");
  writeFile(unpacked_ / "readme.txt", "new readme");
  writeFile(unpacked_ / "Empty/now-full", "x");
  writeFile(unpacked_ / "Maps/level1/map", "map");
  const ino_t maps = inodeOf(unpacked_ / "Maps");

  ASSERT_OK(merge({"Config", "Empty", "Maps", "Saves", "readme.txt"}));

  EXPECT_EQ(treeOf(installed_.path()),
            (std::vector<std::string>{
                "Config", "Config/deep", "Config/deep/old.cfg: new",
                "Config/defaults.cfg: defaults", "Config/keys.cfg: the player's keys", "Empty",
                "Empty/now-full: x", "Maps", "Maps/level1", "Maps/level1/map: map", "Saves",
                "Saves/README.txt: how saves work", "Saves/slot1.sav: the player's game",
                "notes: the player's notes", "readme.txt: new readme"}));
  // A folder that was not there goes in whole, in one step.
  EXPECT_EQ(inodeOf(installed_ / "Maps"), maps);
}

// A file where the player has a folder, or the reverse, anywhere in the
// tree: refused before anything moves, and named in the error.
TEST_F(MergeTree, AClashOfKindsIsRefusedBeforeAnythingMoves) {
  struct Case {
    const char* name;
    std::string unpacked;  // a file; a name ending in "/" is a folder holding one
    std::string installed;
    std::string error;
  } cases[] = {
      {"a file where a folder is", "Config", "Config/",
       "archive file \"Config\" would replace a folder"},
      {"a folder where a file is", "Saves/", "Saves",
       "archive folder \"Saves\" would replace a file"},
      {"deep down", "Saves/slot1.sav/", "Saves/slot1.sav",
       "archive folder \"Saves/slot1.sav\" would replace a file"},
      {"a folder where a link is", "Linked/", "",
       "archive folder \"Linked\" would replace a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder unpacked, installed;
    // Sorted first, and fine to merge: it must not have moved either.
    writeFile(unpacked / "A/new", "new");
    writeFile(installed / "A/old", "old");
    auto make = [](const std::string& path, const std::string& content) {
      if (path.ends_with("/")) {
        writeFile(path + "inside", content);
      } else {
        writeFile(path, content);
      }
    };
    make(unpacked / c.unpacked, "from the archive");
    if (c.installed.empty()) {
      writeFile(installed / "target/kept", "kept");
      ASSERT_EQ(::symlink("target", (installed / "Linked").c_str()), 0);
    } else {
      make(installed / c.installed, "the player's");
    }
    const auto before = treeOf(installed.path());
    const auto unpackedBefore = treeOf(unpacked.path());

    Result<> r;
    for (const std::string name : {"A", "Config", "Linked", "Saves"}) {
      if (!std::filesystem::exists(unpacked / name)) continue;
      r = checkMergeable(unpacked.path(), installed.path(), name);
      if (!r) break;
    }
    EXPECT_THAT(r, HasErrorMessage(c.error));
    EXPECT_EQ(treeOf(installed.path()), before);
    EXPECT_EQ(treeOf(unpacked.path()), unpackedBefore);
  }
}

// Should a clash come about between the check and the move, the rename that
// meets it fails and nothing of the player's goes.
TEST_F(MergeTree, AClashTheCheckDidNotSeeFailsTheMoveAndRemovesNothing) {
  writeFile(unpacked_ / "Config", "a file");
  writeFile(installed_ / "Config/keys.cfg", "the player's keys");
  writeFile(unpacked_ / "Saves/README.txt", "readme");
  writeFile(installed_ / "Saves", "the player's file");

  for (const std::string name : {"Config", "Saves"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(mergeByRename(unpacked_.path(), installed_.path(), name));
  }
  EXPECT_EQ(treeOf(installed_.path()),
            (std::vector<std::string>{"Config", "Config/keys.cfg: the player's keys",
                                      "Saves: the player's file"}));
}

}  // namespace
}  // namespace zv
