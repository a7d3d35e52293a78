// A file served as a careful server serves it, with ranges, an entity tag
// and a date, and a fault for each GET in turn: the misbehaving host of an
// update archive, for the download's tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "support/faulty_server.h"

namespace zv::testing {

// `size` bytes that no compression shrinks, the same for the same `seed`.
std::string fileBytes(std::size_t size, int seed);

// What goes wrong with one GET.
struct Fault {
  enum Kind {
    kNone,         // served as a careful server does
    kDrop,         // the body cut after `at` bytes, without a TLS close
    kStall,        // the body held after `at` bytes
    kStatus,       // `status` with a short body and `fields`
    kIgnoreRange,  // the whole file, whatever was asked
    kChangeFile,   // the file is replaced by another of the same size first
    kWrongRange,   // a 206 that starts `at` bytes past what was asked
  };
  Fault(Kind kind = kNone, std::size_t at = 0, int status = 0, std::string fields = "")
      : kind(kind), at(at), status(status), fields(std::move(fields)) {}

  Kind kind;
  std::size_t at;
  int status;
  std::string fields;
};

struct ArchiveHostOptions {
  // ETag and Last-Modified; without them no range is honoured.
  bool validators = true;
  // Bodies go out `piece` bytes at a time, `pace` apart, when both are set.
  std::size_t piece = 0;
  std::chrono::milliseconds pace{0};
};

// Serves `file` at /PATH for any path; GETs past the list of faults are
// served well.
class ArchiveHost {
 public:
  ArchiveHost(std::string file, std::vector<Fault> faults, ArchiveHostOptions options = {});

  std::string url(const std::string& path = "/Game.zip") const { return server_.url(path); }
  std::string file() const;
  // The first byte each GET asked for; 0 for a GET of the whole file.
  std::vector<std::size_t> rangeStarts() const;
  // The "If-Range" of each GET that asked for a range, empty for the others.
  std::vector<std::string> ifRanges() const;
  // Bytes of the bodies put into answers, heads left out.
  std::size_t bodyBytes() const;
  // Bytes written to clients, heads included: what a client killed in the
  // middle of a paced body did not take is left out.
  std::size_t bytesSent() const;
  std::size_t gets() const;

 private:
  std::string validatorFields() const;
  FaultyReply answer(const FaultyRequest& r);

  mutable std::mutex mutex_;
  std::string file_;
  std::vector<Fault> faults_;
  ArchiveHostOptions options_;
  int version_ = 1;
  std::size_t gets_ = 0;
  std::vector<std::size_t> starts_;
  std::vector<std::string> ifRanges_;
  std::size_t bodyBytes_ = 0;
  FaultyServer server_;
};

}  // namespace zv::testing
