/*
 * Both walks descend the incoming tree one entry at a time, joining each child's name onto `name`,
 * so every path and every error message is relative to both roots. checkMergeable only compares
 * kinds and moves nothing; mergeByRename renames as soon as the pair is not folder over folder,
 * and otherwise goes into the children. Each returns the first failure it meets and does nothing
 * after it.
 */
#include "archive/merge_tree.h"

#include <optional>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace zv {
namespace {

// kOther, and any value not listed, falls through to "a special file".
const char* kindOf(FileKind kind) {
  switch (kind) {
    case FileKind::kRegular:
      return "a file";
    case FileKind::kFolder:
      return "a folder";
    case FileKind::kSymbolicLink:
      return "a symbolic link";
    case FileKind::kOther:
      break;
  }
  return "a special file";
}

// What is at `path` itself, or nothing.
Result<std::optional<FileStatus>> entryAt(const std::string& path) {
  // Only not-found becomes an empty optional. Any other status error is passed on, so a failed
  // look is never taken for a free path.
  auto st = entryStatus(path);
  if (st) return std::optional<FileStatus>(*st);
  if (st.error().isNotFound()) return std::optional<FileStatus>();
  return std::unexpected(st.error());
}

}  // namespace

Result<> checkMergeable(const std::string& from, const std::string& into, const std::string& name) {
  auto there = entryAt(joinPath(into, name));
  if (!there) return std::unexpected(there.error());
  // Nothing is installed here, so the entry goes in whole and nothing below it needs checking.
  if (!*there) return {};
  auto incoming = entryStatus(joinPath(from, name));
  if (!incoming) return std::unexpected(incoming.error());
  const bool folder = incoming->kind == FileKind::kFolder;
  if (folder != ((*there)->kind == FileKind::kFolder)) {
    return fail(std::string("archive ") + (folder ? "folder " : "file ") + quoted(name) +
                " would replace " + kindOf((*there)->kind));
  }
  if (!folder) return {};
  auto entries = listFolder(joinPath(from, name));
  if (!entries) return std::unexpected(entries.error());
  for (const auto& e : *entries) {
    // Two folders: each child is checked under its full relative path, so a clash deep down is
    // named as, for example, "Saves/slot1.sav".
    if (auto r = checkMergeable(from, into, joinPath(name, e.name)); !r) return r;
  }
  return {};
}

Result<> mergeByRename(const std::string& from, const std::string& into, const std::string& name) {
  const std::string source = joinPath(from, name);
  const std::string target = joinPath(into, name);
  auto there = entryAt(target);
  if (!there) return std::unexpected(there.error());
  auto incoming = entryStatus(source);
  if (!incoming) return std::unexpected(incoming.error());
  // A rename never empties a folder: a file over a folder fails, and so does
  // a folder over anything but an empty folder.
  if (!*there || incoming->kind != FileKind::kFolder || (*there)->kind != FileKind::kFolder) {
    return renamePath(source, target);
  }
  auto entries = listFolder(source);
  if (!entries) return std::unexpected(entries.error());
  // Both are folders: the children move one by one, and the emptied source folder stays behind in
  // `from`.
  for (const auto& e : *entries) {
    if (auto r = mergeByRename(from, into, joinPath(name, e.name)); !r) return r;
  }
  return {};
}

}  // namespace zv
