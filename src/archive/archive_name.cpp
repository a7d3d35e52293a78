#include "archive/archive_name.h"

#include "archive/staging.h"
#include "platform/paths.h"

namespace zv {
namespace {

// How an entry's name meets one of the launcher's own names.
enum class Meets {
  kFile,    // the name itself or one of the temporary names it is written under
  kPrefix,  // any name that begins with it
};

struct OwnName {
  std::string_view name;
  Meets meets;
  std::string_view what;
};

// Every name the launcher writes directly in the installation folder. A file
// written in a staging folder (a record's new content, a journal) is covered
// by the staging folder's row.
constexpr OwnName kOwnNames[] = {
    {kVersionFileName, Meets::kFile, "the version record"},
    {kUpdateLockName, Meets::kFile, "the update lock"},
    {kLauncherUpdateRecordName, Meets::kFile, "the launcher-update record"},
    {kStagingPrefix, Meets::kPrefix, "a staging folder"},
    // The bytes of a broken-off download and their record (update/partial_download).
    {".zentivarollo-download", Meets::kPrefix, "the partial download"},
};

bool meets(const std::string& folded, const OwnName& own) {
  const std::string name = foldedName(own.name);
  if (own.meets == Meets::kPrefix) return folded.starts_with(name);
  // A file replaced whole is written beside itself first: "NAME.new", or
  // ".NAME." with a random ending.
  return folded == name || folded == name + ".new" || folded.starts_with("." + name + ".");
}

}  // namespace

std::optional<std::string_view> launcherFileNamed(std::string_view name) {
  const std::string folded = foldedName(name);
  for (const auto& own : kOwnNames) {
    if (meets(folded, own)) return own.what;
  }
  return std::nullopt;
}

Result<std::string> archiveNameFor(std::string_view url) {
  std::string name = baseName(url);
  if (name == "." || name == ".." || name == "/") {
    return fail("archive URL " + quoted(url) + " names no file");
  }
  // The system would end the name at the NUL, somewhere no check has looked.
  if (name.find('\0') != std::string::npos) {
    return fail("archive name " + zv::quoted(name) + " holds a NUL byte");
  }
  if (auto own = launcherFileNamed(name)) {
    return fail("archive name " + zv::quoted(name) + " would replace " + std::string(*own));
  }
  if (foldedName(name).ends_with(".app")) {
    return fail("archive name " + zv::quoted(name) + " would be taken for an application bundle");
  }
  return name;
}

bool isLeftoverArchiveName(std::string_view name) {
  constexpr std::string_view kEnding = ".zip";
  return name.ends_with(kEnding) || name.substr(0, name.find_first_of("?#")).ends_with(kEnding);
}

}  // namespace zv
