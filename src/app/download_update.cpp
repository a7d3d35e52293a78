// The way from an update archive's URL to the archive stored in the
// installation folder: the download, resumed where an earlier one broke off,
// with a monitor task that reports the growing file's size to the page once a
// second, and the checks of room and signature around it.
#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/page_events.h"
#include "archive/archive_name.h"
#include "archive/unpacked_size.h"
#include "platform/disk_space.h"
#include "platform/file_system.h"
#include "update/archive_signature.h"
#include "update/disk_room.h"
#include "update/partial_download.h"
#include "update/stop_signal.h"

namespace zv {
namespace {

// With a built-in key, the stored archive must carry the publisher's
// signature before anything is unpacked or replaced. One that does not is
// removed at once: its content is not to be trusted, not even to lie around.
Result<> checkSignature(const std::string& archive, std::string_view signature,
                        const std::string& publicKey) {
  if (publicKey.empty()) return {};
  Result<> verified = signature.empty() ? fail("archive has no signature")
                                        : verifyArchiveSignature(archive, signature, publicKey);
  if (!verified) (void)removeEntry(archive);
  return verified;
}

bool sameVolume(const std::string& a, const std::string& b) {
  auto sa = fileStatus(a);
  auto sb = fileStatus(b);
  return sa && sb && sa->identity.device == sb->identity.device;
}

}  // namespace

Result<ArchiveDownload> App::startDownload(const std::string& url, const std::string& path) {
  emit(page_event::kStartDownload);
  return ArchiveDownload::prepare(*http_, url, path, partialDownloadFiles(basePath()),
                                  {.pause = settings_.retryPause});
}

Result<> App::finishDownload(ArchiveDownload& download) {
  const std::string sampled = partialDownloadFiles(basePath()).data;
  // "download_complete" comes only from a complete archive.
  return download.run(
      [&](StopSignal& stop, std::int64_t total) { printDownloadPercent(stop, sampled, total); });
}

Result<> App::downloadUpdate(const std::string& url) {
  auto path = archivePathFor(url);
  if (!path) return std::unexpected(path.error());
  auto download = startDownload(url, *path);
  if (!download) return std::unexpected(download.error());
  return finishDownload(*download);
}

Result<> App::checkRoom(const std::string& path, std::uint64_t needed,
                        std::uint64_t cleared) const {
  auto free = settings_.freeSpace ? settings_.freeSpace(path) : freeSpace(path);
  if (!free) return std::unexpected(free.error());
  // Said as what must be free beside what goes: the figure the player can
  // compare with the volume's own.
  return zv::checkRoom(needed - std::min(needed, cleared), *free);
}

Result<std::string> App::fetchArchive(const std::string& url, std::string_view signature,
                                      const std::string& target,
                                      const std::function<Result<>()>& mayStart,
                                      const std::function<Result<>()>& clearTheWay,
                                      const std::function<std::uint64_t()>& cleared) {
  // The name is checked before the clean-up, so that a refused URL leaves
  // everything as it was; what lies at its place only after, since the
  // clean-up removes a "*.zip" that stands there.
  if (auto name = archiveNameFor(url); !name) return std::unexpected(name.error());
  if (auto r = cleanup(); !r) return std::unexpected(r.error());
  auto archive = archivePathFor(url);
  if (!archive) return std::unexpected(archive.error());
  if (mayStart) {
    if (auto r = mayStart(); !r) return std::unexpected(r.error());
  }
  auto download = startDownload(url, *archive);
  if (!download) return std::unexpected(download.error());

  // Before anything is removed: room for the rest of the archive, and for
  // its content, taken to be at least as large as the archive itself until
  // its directory can be read.
  const auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(download->total(), 0));
  const auto rest = total - static_cast<std::uint64_t>(download->held());
  // Counted only now, once the update may go ahead: it walks the whole of
  // what `clearTheWay` removes.
  const std::uint64_t freed = cleared ? cleared() : 0;
  if (sameVolume(basePath(), target)) {
    if (auto r = checkRoom(basePath(), rest + total, freed); !r) return std::unexpected(r.error());
  } else {
    if (auto r = checkRoom(basePath(), rest, freed); !r) return std::unexpected(r.error());
    if (auto r = checkRoom(target, total); !r) return std::unexpected(r.error());
  }
  if (clearTheWay) {
    if (auto r = clearTheWay(); !r) return std::unexpected(r.error());
  }
  if (auto r = finishDownload(*download); !r) return std::unexpected(r.error());
  if (auto r = checkSignature(*archive, signature, settings_.updatePublicKey); !r) {
    return std::unexpected(r.error());
  }
  // The archive stays until its entries are unpacked beside it.
  auto unpacked = unpackedSize(*archive);
  if (!unpacked) return std::unexpected(unpacked.error());
  if (auto r = checkRoom(target, *unpacked); !r) return std::unexpected(r.error());
  return *archive;
}

void App::printDownloadPercent(StopSignal& stop, const std::string& path, std::int64_t total) {
  for (;;) {
    switch (stop.tryReceive()) {
      case StopSignal::Message::kDone:
        emit(page_event::kDownloadComplete);
        return;
      case StopSignal::Message::kAborted:
        return;
      case StopSignal::Message::kNone:
        break;
    }
    if (auto size = downloadedSize(path)) {
      double shown = *size == 0 ? 1.0 : static_cast<double>(*size);
      double whole = static_cast<double>(total);
      page_event::ProgressRecord record{
          .percent = shown / whole * 100, .size = shown, .total = whole};
      emit(page_event::kDownloadProgress, nlohmann::json::array({page_event::toJson(record)}));
    }
    // A stop cuts the sleep short; without one the samples stay a second apart.
    stop.sleepFor(std::chrono::seconds(1));
  }
}

}  // namespace zv
