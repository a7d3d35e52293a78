#include "archive/staging.h"

#include <cstddef>
#include <string_view>

#include "platform/file.h"
#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/temp_folder.h"

namespace zv {

namespace {

// In a staging folder that replaceByRename made: the name of the place its
// entry was taken from, and the entry itself under a name of its own, so
// that no place's name can meet the journal's.
constexpr char kJournal[] = "journal";
constexpr char kAsideEntry[] = "entry";
// A name of one folder entry; anything longer was not written by us.
constexpr std::size_t kJournalLimit = 4096;

bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Writes a folder's entries through to the device, so that a name made in it
// outlasts a crash.
Result<> flushFolder(const std::string& folder) {
  auto file = File::open(folder, {.access = FileAccess::kRead, .noFollow = true});
  if (!file) return std::unexpected(file.error());
  return flushToDevice(*file);
}

}  // namespace

bool isStagingName(std::string_view name) {
  return name.starts_with(kStagingPrefix);
}

Result<std::string> makeStagingFolder(const std::string& folder) {
  return makeTempFolderIn(folder, std::string(kStagingPrefix));
}

Result<std::string> setAside(const std::string& folder, const std::vector<std::string>& entries) {
  auto aside = makeStagingFolder(folder);
  if (!aside) return aside;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (auto r = renamePath(entries[i], joinPath(*aside, baseName(entries[i]))); !r) {
      for (size_t j = 0; j < i; ++j) {
        (void)renamePath(joinPath(*aside, baseName(entries[j])), entries[j]);
      }
      // Only when empty: an entry that could not go back must not be lost
      // with it. The next clean-up finds it then.
      (void)removeEntry(*aside);
      return std::unexpected(r.error());
    }
  }
  return aside;
}

Result<std::string> setAsideForReplacement(const std::string& folder, const std::string& place) {
  auto staging = makeStagingFolder(folder);
  if (!staging) return staging;
  Result<> moved = createPrivateFile(joinPath(*staging, kJournal), baseName(place));
  if (moved) moved = flushFolder(*staging);
  if (moved) moved = flushFolder(folder);
  if (moved) moved = renamePath(place, joinPath(*staging, kAsideEntry));
  if (!moved) {
    (void)removeAll(*staging);
    return std::unexpected(moved.error());
  }
  return staging;
}

Result<> replaceByRename(const std::string& folder, const std::string& incoming,
                         const std::string& place) {
  auto present = entryStatus(place);
  if (!present && !present.error().isNotFound()) return std::unexpected(present.error());
  std::string aside;
  if (present) {
    auto made = setAsideForReplacement(folder, place);
    if (!made) return std::unexpected(made.error());
    aside = *made;
  }
  if (auto r = renamePath(incoming, place); !r) {
    // Once back, the journal has nothing left to put back; an entry that could
    // not go back keeps its journal for the next clean-up.
    if (!aside.empty() && renamePath(joinPath(aside, kAsideEntry), place)) (void)removeAll(aside);
    return r;
  }
  // The journal goes first: an old entry that is only partly deleted must
  // never be put back. What cannot be deleted now is no longer in place; the
  // next clean-up tries again.
  if (!aside.empty() && removeEntry(joinPath(aside, kJournal))) (void)removeAll(aside);
  return {};
}

void putBackSetAside(const std::string& folder) {
  auto found = listMatching(joinPath(folder, std::string(kStagingPrefix) + "*"));
  for (const auto& staging : found.value_or(std::vector<std::string>{})) {
    auto name = readRegularFile(joinPath(staging, kJournal), kJournalLimit);
    // Staging folders without a journal hold new content or an old game:
    // nothing there goes back.
    if (!name || !isPlainName(*name)) continue;
    const std::string place = joinPath(folder, *name);
    auto there = entryStatus(place);
    if (there || !there.error().isNotFound()) continue;
    (void)renamePath(joinPath(staging, kAsideEntry), place);
  }
}

}  // namespace zv
