#include "support/archive_host.h"

#include <random>

namespace zv::testing {

std::string fileBytes(std::size_t size, int seed) {
  // Random, so that deflate cannot shrink them, as an archive's content.
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(random());
  return s;
}

ArchiveHost::ArchiveHost(std::string file, std::vector<Fault> faults, ArchiveHostOptions options)
    : file_(std::move(file)), faults_(std::move(faults)), options_(options) {
  server_.handle([this](const FaultyRequest& r) { return answer(r); });
}

std::string ArchiveHost::file() const {
  std::lock_guard lock(mutex_);
  return file_;
}

std::vector<std::size_t> ArchiveHost::rangeStarts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::vector<std::string> ArchiveHost::ifRanges() const {
  std::lock_guard lock(mutex_);
  return ifRanges_;
}

std::size_t ArchiveHost::bodyBytes() const {
  std::lock_guard lock(mutex_);
  return bodyBytes_;
}

std::size_t ArchiveHost::bytesSent() const {
  return server_.bytesSent();
}

std::size_t ArchiveHost::gets() const {
  std::lock_guard lock(mutex_);
  return gets_;
}

std::string ArchiveHost::validatorFields() const {
  if (!options_.validators) return "";
  return "ETag: \"v" + std::to_string(version_) + "\"\r\nLast-Modified: Tue, 15 Dec 2026 10:00:0" +
         std::to_string(version_) + " GMT\r\n";
}

FaultyReply ArchiveHost::answer(const FaultyRequest& r) {
  std::lock_guard lock(mutex_);
  const std::string fields = "Accept-Ranges: bytes\r\n" + validatorFields();
  if (r.method == "HEAD") return headReply(200, file_.size(), fields);
  Fault fault = gets_ < faults_.size() ? faults_[gets_] : Fault{};
  ++gets_;
  if (fault.kind == Fault::kChangeFile) {
    ++version_;
    file_ = fileBytes(file_.size(), version_);
  }
  if (fault.kind == Fault::kStatus) return httpReply(fault.status, "busy", fault.fields);
  std::string range = r.field("Range");
  const bool ranged = range.starts_with("bytes=");
  const std::size_t start = ranged ? std::stoul(range.substr(6)) : 0;
  starts_.push_back(start);
  ifRanges_.push_back(ranged ? r.field("If-Range") : "");
  const bool honoured = ranged && fault.kind != Fault::kIgnoreRange && options_.validators &&
                        (r.field("If-Range").empty() ||
                         r.field("If-Range") == "\"v" + std::to_string(version_) + "\"");
  std::string head;
  std::string body;
  if (honoured) {
    if (start >= file_.size()) {
      return httpReply(416, "", "Content-Range: bytes */" + std::to_string(file_.size()) + "\r\n");
    }
    std::size_t shown = fault.kind == Fault::kWrongRange ? start + fault.at : start;
    body = file_.substr(start);
    head = "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Range: bytes " + std::to_string(shown) + "-" +
           std::to_string(shown + body.size() - 1) + "/" + std::to_string(file_.size()) + "\r\n" +
           fields + "Connection: close\r\n\r\n";
  } else {
    body = file_;
    head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + fields +
           "Connection: close\r\n\r\n";
  }
  FaultyReply reply;
  if (fault.kind == Fault::kDrop || fault.kind == Fault::kStall) {
    body = body.substr(0, fault.at);
    reply.end = fault.kind == Fault::kDrop ? FaultyReply::End::kDrop : FaultyReply::End::kStall;
  }
  bodyBytes_ += body.size();
  reply.bytes = head + body;
  reply.piece = options_.piece;
  reply.pace = options_.pace;
  return reply;
}

}  // namespace zv::testing
