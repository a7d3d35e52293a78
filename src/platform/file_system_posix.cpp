#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/file.h"
#include "platform/file_status_posix.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace zv {
namespace {

// Glob match of one name element: "*" any run, "?" one byte, "\" escapes.
bool matchName(std::string_view pat, std::string_view name) {
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    if (p < pat.size()) {
      char c = pat[p];
      size_t step = 1;
      if (c == '\\' && p + 1 < pat.size()) {
        c = pat[p + 1];
        step = 2;
      } else if (c == '?') {
        ++p;
        ++n;
        continue;
      }
      if (c == name[n]) {
        p += step;
        ++n;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    n = ++starN;
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool hasWildcard(std::string_view s) {
  return s.find_first_of("*?\\") != std::string_view::npos;
}

// Adds read, write and search permission for the owner to a folder, never
// following a link put in its place.
void openUpFolder(const std::string& path, mode_t mode) {
  mode_t wanted = (mode & 07777) | S_IRWXU;
  if (::fchmodat(AT_FDCWD, path.c_str(), wanted, AT_SYMLINK_NOFOLLOW) == 0) return;
  // Some C libraries cannot change a mode without following links at all;
  // the entry was a folder when it was looked at.
  if (errno == ENOTSUP || errno == EOPNOTSUPP) (void)::chmod(path.c_str(), wanted);
}

}  // namespace

Result<bool> exists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return failErrno("stat", path, errno);
}

Result<std::vector<std::string>> listMatching(const std::string& pattern) {
  std::vector<std::string> out;
  size_t slash = pattern.rfind('/');
  std::string dir = ".";
  if (slash == 0) dir = "/";
  if (slash != std::string::npos && slash > 0) dir = pattern.substr(0, slash);
  std::string namePat = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (!hasWildcard(namePat)) {
    struct stat st;
    if (::lstat(pattern.c_str(), &st) == 0) out.push_back(pattern);
    return out;
  }
  // The folder part is never a pattern, so a home folder with "*" or "?" in
  // its name still works. A trailing escape has nothing to escape.
  size_t trailingEscapes = 0;
  for (auto it = namePat.rbegin(); it != namePat.rend() && *it == '\\'; ++it) ++trailingEscapes;
  if (trailingEscapes % 2 == 1) return fail("syntax error in pattern");
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (matchName(namePat, name)) names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) out.push_back(joinPath(dir, n));
  return out;
}

Result<FileStatus> fileStatus(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return failErrno("stat", path, errno);
  return fileStatusOf(st);
}

Result<FileStatus> entryStatus(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return failErrno("lstat", path, errno);
  return fileStatusOf(st);
}

Result<std::vector<FolderEntry>> listFolder(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return failErrno("open", path, errno);
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      int err = errno;
      ::closedir(d);
      if (err != 0) return failErrno("readdir", path, err);
      break;
    }
    std::string_view name = e->d_name;
    if (name != "." && name != "..") entries.push_back({.name = std::string(name)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (auto& entry : entries) {
    std::string full = joinPath(path, entry.name);
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) return failErrno("lstat", full, errno);
    entry.kind = fileKindOf(st.st_mode);
    entry.permissions = permissionsOf(st.st_mode);
  }
  return entries;
}

Result<> removeEntry(const std::string& path) {
  if (::remove(path.c_str()) != 0) return failErrno("remove", path, errno);
  return {};
}

Result<> renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return failErrno("rename " + from + " to", to, errno);
  return {};
}

Result<> removeAll(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return failErrno("lstat", path, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failErrno("unlink", path, errno);
    return {};
  }
  // Depth first without recursion: one path buffer and the lengths of the
  // folders above, so a tree as deep as an archive can make costs no stack
  // and memory only linear in its deepest path. A folder is listed again
  // after each subfolder it holds is gone, with no listing kept open.
  std::string current = path;
  std::vector<size_t> above;
  for (;;) {
    bool descended = false;
    bool removedAny = false;
    // Without write and search permission its entries could not go, and an
    // archive can unpack such a folder. It is about to be removed anyway; if
    // the change fails, the removal below reports why.
    if (::lstat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_IRWXU) != S_IRWXU) {
      openUpFolder(current, st.st_mode);
    }
    DIR* d = ::opendir(current.c_str());
    if (d == nullptr) {
      // An unreadable but empty folder can still be removed.
      int openErr = errno;
      if (::rmdir(current.c_str()) != 0) return failErrno("open", current, openErr);
    } else {
      while (struct dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        size_t length = current.size();
        current += '/';
        current += name;
        int err = 0;
        const char* op = "lstat";
        if (::lstat(current.c_str(), &st) != 0) {
          err = errno;
        } else if (S_ISDIR(st.st_mode)) {
          above.push_back(length);
          descended = true;
          break;
        } else if (op = "unlink"; ::unlink(current.c_str()) != 0) {
          err = errno;
        }
        if (err != 0 && err != ENOENT) {
          ::closedir(d);
          return failErrno(op, current, err);
        }
        current.resize(length);
        removedAny = true;
      }
      ::closedir(d);
      if (descended) continue;
      if (::rmdir(current.c_str()) != 0 && errno != ENOENT) {
        int err = errno;
        // A listing may pass over names removed while it ran; list again
        // while that makes progress.
        if ((err == ENOTEMPTY || err == EEXIST) && removedAny) continue;
        return failErrno("rmdir", current, err);
      }
    }
    if (above.empty()) return {};
    current.resize(above.back());
    above.pop_back();
  }
}

Result<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return failErrno("realpath", path, errno);
  return std::string(real.get());
}

Result<> changeMode(const std::string& path, Permissions permissions) {
  if (::chmod(path.c_str(), modeOf(permissions)) != 0) return failErrno("chmod", path, errno);
  return {};
}

Result<std::string> readWholeFile(const std::string& path) {
  std::string content;
  auto read = readFileInPieces(path, [&](std::string_view piece) {
    content.append(piece);
    return true;
  });
  if (!read) return std::unexpected(read.error());
  return content;
}

Result<> readFileInPieces(const std::string& path,
                          const std::function<bool(std::string_view)>& piece) {
  auto file = File::open(path, {.access = FileAccess::kRead});
  if (!file) return std::unexpected(file.error());
  char buf[65536];
  for (;;) {
    auto n = file->read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0 || !piece(std::string_view(buf, *n))) return {};
  }
}

Result<std::string> readRegularFile(const std::string& path, std::size_t limit) {
  auto tooLong = [&] {
    return fail("read " + path + ": longer than " + std::to_string(limit) + " bytes");
  };
  auto notRegular = [&] { return fail("read " + path + ": not a regular file"); };
  // Looked at before it is opened: opening a pipe waits for a writer, and
  // opening a device may do something.
  auto before = fileStatus(path);
  if (!before) return std::unexpected(before.error());
  if (before->kind == FileKind::kFolder) return failErrno("read", path, EISDIR);
  if (before->kind != FileKind::kRegular) return notRegular();
  if (before->size > limit) return tooLong();

  auto file = File::open(path, {.access = FileAccess::kRead, .nonBlocking = true});
  if (!file) return std::unexpected(file.error());
  // The entry may have been replaced since it was looked at.
  auto st = file->status();
  if (!st) return std::unexpected(st.error());
  if (st->kind != FileKind::kRegular) return notRegular();

  // Up to one byte past the limit, which tells a file that grew beyond it.
  // Room for all of that is made before the first byte, so the content never
  // moves and leaves no partial copy of a secret in freed memory.
  std::string content;
  content.reserve(limit < SIZE_MAX ? limit + 1 : limit);
  char buf[16384];
  while (content.size() <= limit) {
    auto n = file->read(std::span<char>(buf, std::min(sizeof buf, limit + 1 - content.size())));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    content.append(buf, *n);
  }
  if (content.size() > limit) return tooLong();
  return content;
}

Result<> writeWholeFile(const std::string& path, const std::string& content,
                        Permissions permissions) {
  auto file = File::open(
      path, {.access = FileAccess::kWrite, .create = true, .truncate = true, .mode = permissions});
  if (!file) return std::unexpected(file.error());
  if (auto r = file->writeAll(content); !r) return r;
  return file->close();
}

Result<> makeFolder(const std::string& path, Permissions permissions) {
  if (::mkdir(path.c_str(), modeOf(permissions)) != 0) return failErrno("mkdir", path, errno);
  return {};
}

Result<> makeFolders(const std::string& path, Permissions permissions) {
  const mode_t mode = modeOf(permissions);
  // One buffer, cut at each "/" in turn: no recursion and no copy per level,
  // so a name of any depth costs time and memory linear in its length.
  std::string clean = cleanPath(path);
  struct stat st;
  if (::stat(clean.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return failErrno("mkdir", clean, ENOTDIR);
  }
  // A path the system cannot hold, or one below a file, fails here at once.
  if (errno != ENOENT) return failErrno("mkdir", clean, errno);

  // Walk up to the deepest folder that exists, then make the rest downwards.
  size_t made = clean.size();
  for (;;) {
    size_t slash = clean.rfind('/', made - 1);
    if (slash == std::string::npos || slash == 0) {
      made = 0;
      break;
    }
    clean[slash] = '\0';
    int rc = ::stat(clean.c_str(), &st);
    int err = errno;
    clean[slash] = '/';
    if (rc == 0) {
      if (!S_ISDIR(st.st_mode)) return failErrno("mkdir", clean.substr(0, slash), ENOTDIR);
      made = slash + 1;
      break;
    }
    if (err != ENOENT) return failErrno("mkdir", clean.substr(0, slash), err);
    made = slash;
  }
  for (size_t end = made; end <= clean.size(); ++end) {
    if (end != clean.size() && clean[end] != '/') continue;
    if (end == 0) continue;  // the root
    char saved = clean[end];
    clean[end] = '\0';
    int rc = ::mkdir(clean.c_str(), mode);
    int err = errno;
    if (rc != 0 && err == EEXIST && ::stat(clean.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) rc = 0;
    if (end != clean.size()) clean[end] = saved;
    if (rc != 0) return failErrno("mkdir", clean.substr(0, end), err);
  }
  return {};
}

}  // namespace zv
