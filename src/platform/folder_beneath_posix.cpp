#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "platform/file_status_posix.h"
#include "platform/folder_beneath.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace zv {
namespace {

#ifdef O_PATH
// A way through a folder that needs no read permission on it, as a path does.
constexpr int kThrough = O_PATH;
#else
constexpr int kThrough = O_RDONLY;
#endif

// Fails as opening `whole` would have, or with ELOOP when what stopped the
// walk is a link: O_NOFOLLOW reports a link as ELOOP or, for a folder asked
// for with O_DIRECTORY, as ENOTDIR.
std::unexpected<Error> failAt(int dir, const std::string& name, const std::string& whole,
                              int code) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    code = ELOOP;
  }
  return failErrno("open", whole, code);
}

// Opens (and with `make` makes) the folder `name` in `dir`, never through a
// link; the File is named `whole` when `named`.
Result<File> openFolder(int dir, const std::string& name, bool make, mode_t mode,
                        const std::string& whole, bool named = false) {
  const int flags = kThrough | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(dir, name.c_str(), flags);
  if (fd < 0 && errno == ENOENT && make) {
    // A failure to make it shows up as the failure to open it.
    (void)::mkdirat(dir, name.c_str(), mode);
    fd = ::openat(dir, name.c_str(), flags);
  }
  if (fd < 0) return failAt(dir, name, whole, errno);
  return File::adopt(fd, named ? whole : std::string());
}

// Walks the folders of `relative`, all of them or all but the last element,
// and leaves `held` on the last one reached; `leaf` is the element not walked.
class Walk {
 public:
  Walk(const File& root, std::string_view relative, std::string whole)
      : root_(root), rest_(relative), whole_(std::move(whole)) {}

  const std::string& whole() const { return whole_; }
  int at() const { return held_ ? held_->descriptor() : root_.descriptor(); }

  // Descends through every element but the last, which it returns.
  Result<std::string> toLast(bool make, mode_t mode) {
    if (whole_.size() >= PATH_MAX) return failErrno("open", whole_, ENAMETOOLONG);
    for (;;) {
      size_t slash = rest_.find('/');
      std::string name(rest_.substr(0, slash));
      if (slash == std::string_view::npos) return name.empty() ? "." : name;
      rest_.remove_prefix(slash + 1);
      if (name.empty()) continue;
      auto next = openFolder(at(), name, make, mode, whole_);
      if (!next) return std::unexpected(next.error());
      held_.emplace(std::move(*next));
    }
  }

 private:
  const File& root_;
  std::string_view rest_;
  std::string whole_;
  std::optional<File> held_;
};

}  // namespace

Result<FolderBeneath> FolderBeneath::open(const std::string& path) {
  int fd = ::open(path.c_str(), kThrough | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failErrno("open", path, errno);
  return FolderBeneath(File::adopt(fd, path));
}

Result<> FolderBeneath::makeFolders(std::string_view relative, Permissions permissions) const {
  const mode_t mode = modeOf(permissions);
  Walk walk(folder_, relative, joinPath(path(), relative));
  auto last = walk.toLast(true, mode);
  if (!last) return std::unexpected(last.error());
  if (*last == ".") return {};
  auto made = openFolder(walk.at(), *last, true, mode, walk.whole());
  if (!made) return std::unexpected(made.error());
  return {};
}

Result<FolderBeneath> FolderBeneath::openFolders(std::string_view relative,
                                                 Permissions permissions) const {
  const mode_t mode = modeOf(permissions);
  Walk walk(folder_, relative, joinPath(path(), relative));
  auto last = walk.toLast(true, mode);
  if (!last) return std::unexpected(last.error());
  auto made = openFolder(walk.at(), *last, true, mode, walk.whole(), true);
  if (!made) return std::unexpected(made.error());
  return FolderBeneath(std::move(*made));
}

Result<File> FolderBeneath::createFile(std::string_view relative, Permissions folderPermissions,
                                       Permissions filePermissions) const {
  Walk walk(folder_, relative, joinPath(path(), relative));
  auto last = walk.toLast(true, modeOf(folderPermissions));
  if (!last) return std::unexpected(last.error());
  const int dir = walk.at();
  const char* name = last->c_str();
  // What is there is replaced by name, never written through: a second hard
  // link to the file may lie outside the folder, so that file gets a fresh
  // inode in its place; a pipe or a device is refused without being opened,
  // since opening a pipe for writing waits for a reader that may never come.
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISREG(st.st_mode) && st.st_nlink > 1 && ::unlinkat(dir, name, 0) != 0) {
      return failErrno("open", walk.whole(), errno);
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
      return fail("open " + walk.whole() + ": not a regular file");
    }
  }
  // O_NONBLOCK: a pipe made there since the check fails to open instead of
  // waiting; the check after the open catches anything else swapped in.
  int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                    modeOf(filePermissions));
  if (fd < 0) return failAt(dir, *last, walk.whole(), errno);
  File file = File::adopt(fd, walk.whole());
  if (::fstat(fd, &st) != 0) return failErrno("open", walk.whole(), errno);
  if (!S_ISREG(st.st_mode)) return fail("open " + walk.whole() + ": not a regular file");
  if (st.st_nlink > 1) return fail("open " + walk.whole() + ": file has other hard links");
  // A file just made is empty already: truncating it anyway makes some file
  // systems (ext4) write its data out when it is closed, as for a file
  // replaced in place.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      (st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
    return failErrno("open", walk.whole(), errno);
  }
  return file;
}

}  // namespace zv
