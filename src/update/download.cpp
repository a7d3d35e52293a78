// Downloads one update archive: its length and validator from a HEAD answer,
// then GETs into the launcher's partial file, each bounded by that length and
// each after a broken one asking only for the rest, until the file is whole.
#include "update/download.h"

#include <algorithm>
#include <array>
#include <thread>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"
#include "update/download_answer.h"
#include "update/stop_signal.h"

namespace zv {
namespace {

Error transient(std::string message) {
  return Error{std::move(message), 0, ErrorKind::kTransient};
}

}  // namespace

std::chrono::milliseconds pauseBeforeRetry(int fruitless,
                                           std::optional<std::chrono::seconds> retryAfter) {
  if (retryAfter) return std::min<std::chrono::milliseconds>(*retryAfter, std::chrono::seconds(60));
  // A try that stored more than any before met a server that answers: the
  // next one goes at once, as a dropped connection is best picked up.
  if (fruitless == 0) return std::chrono::milliseconds(0);
  static constexpr std::array<int, 5> kSeconds = {1, 2, 4, 8, 15};
  int index = std::clamp(fruitless - 1, 0, static_cast<int>(kSeconds.size()) - 1);
  return std::chrono::seconds(kSeconds[static_cast<std::size_t>(index)]);
}

Result<std::int64_t> downloadedSize(const std::string& path) {
  auto file = File::open(path, {.access = FileAccess::kRead, .nonBlocking = true});
  if (!file) return std::unexpected(file.error());
  return file->size();
}

Result<ArchiveDownload> ArchiveDownload::prepare(http::Client& client, std::string url,
                                                 std::string archive, PartialDownloadFiles partial,
                                                 DownloadSettings settings) {
  ArchiveDownload d;
  d.client_ = &client;
  d.url_ = std::move(url);
  d.archive_ = std::move(archive);
  d.partial_ = std::move(partial);
  d.settings_ = std::move(settings);
  if (!d.settings_.pause) {
    d.settings_.pause = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  }

  // The file is opened first, so that a place that cannot take it ends the
  // download before any request; whatever took the name since it was
  // checked, a link is not followed, nor is a pipe waited on.
  auto file = File::open(
      d.partial_.data,
      {.access = FileAccess::kReadWrite, .create = true, .noFollow = true, .nonBlocking = true});
  if (!file) return std::unexpected(file.error());
  auto st = file->status();
  if (!st) return std::unexpected(st.error());
  if (st->kind != FileKind::kRegular) {
    return fail("the download's file " + d.partial_.data + " is not a regular file");
  }
  const auto size = static_cast<std::int64_t>(st->size);
  // An empty file holds nothing worth keeping for a later start.
  auto dropIfEmpty = [&] {
    if (size == 0) (void)removeEntry(d.partial_.data);
  };

  auto head = client.head(d.url_);
  if (!head) {
    dropIfEmpty();
    return std::unexpected(head.error());
  }
  auto total = parseLength(head->header("Content-Length"));
  if (!total) {
    dropIfEmpty();
    return std::unexpected(total.error());
  }
  d.head_ = std::move(*head);
  d.total_ = *total;
  // A negative length is still the progress's total, but no byte fits in it.
  d.expected_ = std::max<std::int64_t>(*total, 0);
  d.validator_ = rangeValidator(d.head_);

  // What an earlier download left is kept only when it is the same version
  // of the same file: the server still names it so, and it is no longer.
  auto record = readPartialDownload(d.partial_.record);
  if (record && !d.validator_.empty() && record->url == d.url_ &&
      record->validator == d.validator_ && record->total == d.total_ && size >= record->held &&
      size <= d.expected_) {
    d.held_ = size;
  } else if (size > 0) {
    if (auto r = file->resize(0); !r) return std::unexpected(r.error());
  }
  if (!record || d.held_ == 0) {
    (void)removeAll(d.partial_.record);
    (void)removeAll(d.partial_.record + ".new");
  }
  if (auto r = file->seek(d.held_); !r) return std::unexpected(r.error());
  d.file_ = std::make_unique<File>(std::move(*file));
  return d;
}

// One GET: what it asked for, and what came of it.
struct ArchiveDownload::Try {
  ArchiveDownload& d;
  File& file;
  // The size the file may reach with this answer's body.
  std::int64_t end = 0;
  bool overBound = false;
  std::optional<std::chrono::seconds> retryAfter;

  Result<> emptyFile() {
    if (auto r = file.resize(0); !r) return r;
    if (auto r = file.seek(0); !r) return r;
    d.held_ = 0;
    return {};
  }

  Result<> takeAnswer(const http::Response& answer) {
    auto verdict =
        judgeAnswer(answer, d.url_, d.held_, d.expected_, std::chrono::system_clock::now());
    using Step = AnswerVerdict::Step;
    switch (verdict.step) {
      case Step::kAppend:
        end = verdict.end;
        return {};
      case Step::kFromStart:
        // The whole file again, maybe another version of it: what it says
        // of itself names it from now on.
        d.expected_ = verdict.end;
        d.validator_ = rangeValidator(answer);
        end = verdict.end;
        return emptyFile();
      case Step::kStartOver:
        if (auto r = emptyFile(); !r) return r;
        return std::unexpected(verdict.error);
      case Step::kRetry:
        retryAfter = verdict.retryAfter;
        return std::unexpected(verdict.error);
      case Step::kFail:
        return std::unexpected(verdict.error);
    }
    return std::unexpected(verdict.error);
  }

  // The chunk that would pass the bound is refused unwritten, so a server
  // cannot fill the disk, however many tries it takes.
  Result<> store(std::string_view chunk) {
    if (d.held_ + static_cast<std::int64_t>(chunk.size()) > end) {
      overBound = true;
      return fail("response body longer than the announced " + std::to_string(end) + " bytes");
    }
    if (auto r = file.writeAll(chunk); !r) return r;
    d.held_ += static_cast<std::int64_t>(chunk.size());
    return {};
  }

  // True once the whole file is stored.
  Result<bool> run() {
    http::GetRequest request{.url = d.url_, .body = {}, .check = {}, .fields = {}};
    if (d.held_ > 0 && !d.validator_.empty()) {
      request.fields = {{"Range", "bytes=" + std::to_string(d.held_) + "-"},
                        {"If-Range", d.validator_}};
    } else if (d.held_ > 0) {
      // Without a validator, a range might splice two versions of the file.
      if (auto r = emptyFile(); !r) return std::unexpected(r.error());
    }
    request.check = [this](const http::Response& answer) { return takeAnswer(answer); };
    request.body = http::BodySink([this](std::string_view chunk) { return store(chunk); });
    auto got = d.client_->get(request);
    if (!got) return std::unexpected(got.error());
    if (d.held_ < end) {
      return std::unexpected(transient("the connection closed after " + std::to_string(d.held_) +
                                       " of " + std::to_string(end) + " bytes"));
    }
    return d.held_ >= d.expected_;
  }
};

Result<> ArchiveDownload::run(const DownloadMonitor& monitor) {
  File& file = *file_;
  StopSignal stop;
  std::thread watcher;
  if (monitor) watcher = std::thread([&] { monitor(stop, total_); });

  auto keepRecord = [this] {
    if (validator_.empty()) return (void)removeAll(partial_.record);
    (void)writePartialDownload(partial_.record, {url_, validator_, total_, held_});
  };
  keepRecord();
  Result<> outcome;
  bool badBytes = false;
  int fruitless = 0;
  // A try counts as fruitful only when the file grows past the most it has
  // held: a server that breaks off at the same place every time, or sends
  // the file from its start again, does not hold the download for ever.
  std::int64_t most = held_;
  for (;;) {
    Try attempt{.d = *this, .file = file, .end = 0, .overBound = false, .retryAfter = {}};
    auto done = attempt.run();
    if (done && *done) break;
    badBytes = attempt.overBound;
    if (!done && done.error().kind != ErrorKind::kTransient) {
      outcome = std::unexpected(done.error());
      break;
    }
    fruitless = held_ > most ? 0 : fruitless + 1;
    most = std::max(most, held_);
    if (fruitless >= settings_.maxFruitlessTries) {
      outcome = fail("download failed after " + std::to_string(fruitless) +
                     " tries: " + done.error().message);
      break;
    }
    keepRecord();
    // A range that ended before the file did is followed at once.
    auto wait =
        done ? std::chrono::milliseconds(0) : pauseBeforeRetry(fruitless, attempt.retryAfter);
    if (wait.count() > 0) settings_.pause(wait);
  }
  // The whole file is stored only once it is closed without an error.
  if (outcome) {
    if (auto closed = file.close(); !closed) outcome = closed;
  }
  // The monitor must be gone before anyone touches the file again.
  if (watcher.joinable()) {
    if (outcome) {
      stop.send();
    } else {
      stop.abort();
    }
    watcher.join();
  }
  if (outcome) {
    outcome = renameOver(partial_.data, archive_);
    if (outcome) (void)removeAll(partial_.record);
  }
  if (!outcome) {
    if (badBytes || validator_.empty() || held_ == 0) {
      discardPartialDownload(partial_);
    } else {
      keepRecord();
    }
  }
  return outcome;
}

}  // namespace zv
