// The check after packing against archives that differ from the bundle in
// one way each: every difference must stop the pack.
#include "tool/packed_archive_check.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/result_matchers.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace zv::tool {
namespace {

using testing::invokeTool;
using testing::readFile;
using testing::writeFile;

// The CRC-32 that zlib gives for the data, as the fixture's entries expect it.
std::uint32_t crcOf(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Opens `path`, lets `change` edit it and writes it back.
void edit(const std::string& path, const std::function<void(zip_t*)>& change) {
  // A failed ASSERT here returns only from this helper; zip_close writes the edits into the file.
  int code = 0;
  zip_t* z = zip_open(path.c_str(), 0, &code);
  ASSERT_NE(z, nullptr) << code;
  change(z);
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

void replaceData(zip_t* z, const char* name, const std::string& data) {
  zip_int64_t i = zip_name_locate(z, name, 0);
  ASSERT_GE(i, 0) << name;
  // The last argument 1 hands the strdup'ed copy to libzip, which frees it when it is done with
  // the source.
  zip_source_t* source = zip_source_buffer(z, strdup(data.c_str()), data.size(), 1);
  ASSERT_EQ(zip_file_replace(z, static_cast<zip_uint64_t>(i), source, 0), 0);
}

// Byte `from` of the first `what` in the file at `path` becomes `to`.
void patchBytes(const std::string& path, const std::string& what, const std::string& to) {
  // Works on the raw archive bytes, so it finds data only where a file was stored rather than
  // deflated. It overwrites as many bytes as `to` holds: "ruN" turns "run the game" into "ruN the
  // game" under the old CRC-32.
  std::string data = readFile(path);
  auto at = data.find(what);
  ASSERT_NE(at, std::string::npos) << what;
  data.replace(at, to.size(), to);
  writeFile(path, data);
}

class PackedArchiveCheckTest : public ::testing::Test {
 protected:
  // Lays out the bundle, and the entries and CRC-32s pack is expected to write for it. Folders
  // come first with CRC 0, which the check never compares for folders.
  PackedArchiveCheckTest() {
    writeFile(folder_ / "Game.app/Contents/MacOS/run", "run the game", 0755);
    writeFile(folder_ / "Game.app/Contents/data.txt", std::string(3000, 'd'), 0644);
    std::string source = folder_ / "Game.app";
    entries_ = {
        {"Game.app/", source, true, 0755, 0},
        {"Game.app/Contents/", source + "/Contents", true, 0755, 0},
        {"Game.app/Contents/MacOS/", source + "/Contents/MacOS", true, 0755, 0},
        {"Game.app/Contents/MacOS/run", source + "/Contents/MacOS/run", false, 0755, 12},
        {"Game.app/Contents/data.txt", source + "/Contents/data.txt", false, 0644, 3000},
    };
    crcs_ = {0, 0, 0, crcOf("run the game"), crcOf(std::string(3000, 'd'))};
  }
  std::string archive() const { return folder_ / "Game.zip"; }

  testing::TempFolder folder_;
  std::vector<PackEntry> entries_;
  std::vector<std::uint32_t> crcs_;
};

// Each case packs the bundle afresh and changes the archive one way. The check must then fail with
// a message containing the given text, or pass when there is none.
TEST_F(PackedArchiveCheckTest, FindsEveryWayTheArchiveDiffersFromTheBundle) {
  struct Case {
    const char* name;
    std::function<void(const std::string& archive)> change;
    std::string reported;  // "" for an archive that is right
  } cases[] = {
      {"the archive as packed", [](const std::string&) {}, ""},
      {"a file's data replaced, of another length",
       [](const std::string& a) {
         edit(a, [](zip_t* z) { replaceData(z, "Game.app/Contents/MacOS/run", "run"); });
       },
       "holds 3 bytes, not 12: Game.app/Contents/MacOS/run"},
      {"a file's data replaced, of the same length",
       [](const std::string& a) {
         // Same length as "run the game", so the size matches and only the CRC-32 tells them
         // apart.
         edit(a, [](zip_t* z) { replaceData(z, "Game.app/Contents/MacOS/run", "run the gamE"); });
       },
       "holds other bytes (CRC-32): Game.app/Contents/MacOS/run"},
      {"stored bytes changed under their CRC-32",
       [](const std::string& a) { patchBytes(a, "run the game", "ruN"); },
       "Game.app/Contents/MacOS/run"},
      {"another mode",
       [](const std::string& a) {
         edit(a, [](zip_t* z) {
           // Index 3 is run, packed as 0755; 0644 in the high half gives the mode reported.
           zip_file_set_external_attributes(z, 3, 0, ZIP_OPSYS_UNIX, 0100644u << 16);
         });
       },
       "stored with mode 100644 by system 3, not 100755: Game.app/Contents/MacOS/run"},
      {"a file taken for a folder",
       [](const std::string& a) {
         edit(a, [](zip_t* z) {
           // Index 4 is data.txt; a folder type in the high half makes its mode differ.
           zip_file_set_external_attributes(z, 4, 0, ZIP_OPSYS_UNIX, 0040644u << 16);
         });
       },
       "stored with mode 040644 by system 3, not 100644: Game.app/Contents/data.txt"},
      {"modes from another system",
       [](const std::string& a) {
         edit(a, [](zip_t* z) {
           // The attributes are as pack wrote them, so only the creator, 0 for DOS, differs.
           zip_file_set_external_attributes(z, 4, 0, ZIP_OPSYS_DOS, 0100644u << 16);
         });
       },
       "by system 0, not 100644: Game.app/Contents/data.txt"},
      {"an entry renamed",
       [](const std::string& a) {
         // Only the case of one letter changes, and the byte-for-byte name comparison catches it.
         edit(a, [](zip_t* z) { zip_file_rename(z, 4, "Game.app/Contents/Data.txt", 0); });
       },
       "entry named \"Game.app/Contents/Data.txt\": Game.app/Contents/data.txt"},
      {"an entry missing",
       [](const std::string& a) { edit(a, [](zip_t* z) { zip_delete(z, 2); }); },
       "it holds 4 entries, not 5"},
      {"an entry more",
       [](const std::string& a) { edit(a, [](zip_t* z) { zip_dir_add(z, "Game.app/Extra", 0); }); },
       "it holds 6 entries, not 5"},
      {"not an archive", [](const std::string& a) { writeFile(a, "not a zip"); },
       "cannot be read back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(archive());
    // The archive is removed first so each case starts from one freshly packed by the tool.
    auto packed = invokeTool({"pack", folder_ / "Game.app", archive()});
    ASSERT_EQ(packed.status, 0) << packed.err;
    c.change(archive());
    // With 2, the calling thread and one more share the entries.
    auto checked = checkPackedArchive(archive(), entries_, crcs_, 2);
    if (c.reported.empty()) {
      EXPECT_THAT(checked, testing::IsOk());
      continue;
    }
    ASSERT_FALSE(checked);
    // A substring match, so a case may give only the tail of a message or just the entry name.
    EXPECT_NE(checked.error().message.find(c.reported), std::string::npos)
        << checked.error().message;
  }
}

}  // namespace
}  // namespace zv::tool
