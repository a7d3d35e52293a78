// Unpacks an update archive below a target folder, entry by entry, with the
// permission bits the archive records.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "app/app.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace zv {
namespace {

constexpr std::uint8_t kCreatorDos = 0;
constexpr std::uint8_t kCreatorUnix = 3;
constexpr std::uint8_t kCreatorNtfs = 11;
constexpr std::uint8_t kCreatorVfat = 14;
constexpr std::uint8_t kCreatorOsx = 19;

struct EntryMode {
  mode_t permissions = 0;  // 0777 bits
  mode_t special = 0;      // set-user-ID, set-group-ID, sticky
  bool directory = false;
};

EntryMode entryMode(std::uint8_t creator, std::uint32_t attributes, std::string_view name) {
  EntryMode m;
  switch (creator) {
    case kCreatorDos:
    case kCreatorNtfs:
    case kCreatorVfat:
      m.directory = (attributes & 0x10) != 0;
      m.permissions = m.directory ? 0777 : 0666;
      if ((attributes & 0x01) != 0) m.permissions &= ~0222;
      break;
    case kCreatorUnix:
    case kCreatorOsx: {
      std::uint32_t unixMode = attributes >> 16;
      m.permissions = unixMode & 0777;
      if ((unixMode & 0x800) != 0) m.special |= S_ISUID;
      if ((unixMode & 0x400) != 0) m.special |= S_ISGID;
      if ((unixMode & 0x200) != 0) m.special |= S_ISVTX;
      m.directory = (unixMode & 0xF000) == 0x4000;
      break;
    }
    default:
      break;
  }
  if (name.ends_with('/')) m.directory = true;
  return m;
}

bool skipped(std::string_view name) {
  return name == ".DS_Store" || name.find("__MACOSX") != std::string_view::npos;
}

// libzip's system code is an errno value only for errors of the system kind;
// for the others it is a zlib or libzip detail that must not pass for one.
int errnoOf(zip_error_t* error) {
  return zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
}

std::unexpected<Error> zipFailure(zip_error_t* error) {
  return std::unexpected(Error{zip_error_strerror(error), errnoOf(error)});
}

std::unexpected<Error> zipFailure(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  Error e{zip_error_strerror(&error), errnoOf(&error)};
  zip_error_fini(&error);
  return std::unexpected(e);
}

// Owners that close on every way out. The archive is only read, so
// discarding it cannot fail; a stream's close has nothing left to report.
struct Archive {
  zip_t* handle = nullptr;
  ~Archive() {
    if (handle != nullptr) zip_discard(handle);
  }
};

struct Stream {
  zip_file_t* handle = nullptr;
  ~Stream() {
    if (handle != nullptr) zip_fclose(handle);
  }
};

struct OutputFile {
  int fd = -1;
  ~OutputFile() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now; the failure is the caller's to report.
  Result<> close(const std::string& path) {
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) return failErrno("close", path, errno);
    return {};
  }
};

std::unexpected<Error> lengthMismatch(const std::string& name) {
  return fail("entry length does not match its header: " + name);
}

// Copies the entry's data, counting it against the size its header records:
// libzip checks the CRC-32 but not the length, so a stream that runs past the
// recorded size is stopped at the first read that does, before it is written,
// and one that ends early fails too.
Result<> copyEntry(zip_file_t* stream, std::uint64_t recordedSize, int fd, const std::string& path,
                   const std::string& name) {
  char buffer[64 * 1024];
  std::uint64_t copied = 0;
  for (;;) {
    zip_int64_t n = zip_fread(stream, buffer, sizeof buffer);
    if (n < 0) return zipFailure(zip_file_get_error(stream));
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > recordedSize - copied) return lengthMismatch(name);
    copied += static_cast<std::uint64_t>(n);
    std::string_view chunk(buffer, static_cast<size_t>(n));
    while (!chunk.empty()) {
      ssize_t w = ::write(fd, chunk.data(), chunk.size());
      if (w < 0) {
        if (errno == EINTR) continue;
        return failErrno("write", path, errno);
      }
      chunk.remove_prefix(static_cast<size_t>(w));
    }
  }
  if (copied != recordedSize) return lengthMismatch(name);
  return {};
}

std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Result<> App::unzip(const std::string& archivePath, const std::string& target) {
  Archive archive;
  int code = 0;
  archive.handle = zip_open(archivePath.c_str(), ZIP_RDONLY, &code);
  if (archive.handle == nullptr) return zipFailure(code);

  (void)makeDirAll(target, 0755);  // an unusable target shows up at the first file
  std::string root = cleanPath(target);

  zip_int64_t count = zip_get_num_entries(archive.handle, 0);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* rawName = zip_get_name(archive.handle, i, ZIP_FL_ENC_RAW);
    if (rawName == nullptr) return zipFailure(zip_get_error(archive.handle));
    std::string name = rawName;
    if (skipped(name)) continue;

    // Only stored and deflated data is read, whatever else libzip could decode.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.handle, i, ZIP_FL_ENC_RAW, &st) != 0) {
      return zipFailure(zip_get_error(archive.handle));
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method != ZIP_CM_STORE &&
        st.comp_method != ZIP_CM_DEFLATE) {
      return zipFailure(ZIP_ER_COMPNOTSUPP);
    }
    if ((st.valid & ZIP_STAT_SIZE) == 0) return zipFailure(ZIP_ER_INCONS);
    Stream stream;
    stream.handle = zip_fopen_index(archive.handle, i, 0);
    if (stream.handle == nullptr) return zipFailure(zip_get_error(archive.handle));

    std::string path = joinPath(root, name);
    if (!isWithin(path, root)) return fail("entry outside the target folder: " + name);

    zip_uint8_t creator = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.handle, i, 0, &creator, &attributes) != 0) {
      return zipFailure(zip_get_error(archive.handle));
    }
    EntryMode mode = entryMode(creator, attributes, name);
    if (mode.directory) {
      (void)makeDirAll(path, mode.permissions);
      continue;
    }
    // The file's own bits, not 0755: a folder made for a 0644 file is not searchable.
    (void)makeDirAll(parentOf(path), mode.permissions);

    OutputFile file;
    file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                     mode.permissions | mode.special);
    if (file.fd < 0) return failErrno("open", path, errno);
    if (auto r = copyEntry(stream.handle, st.size, file.fd, path, name); !r) return r;
    // Written data that cannot be closed is not known to be stored.
    if (auto r = file.close(path); !r) return r;
  }
  return {};
}

}  // namespace zv
