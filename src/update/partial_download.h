// The one download a launcher keeps when it breaks off: its bytes so far, in
// a file of the launcher's own beside the archive's place, and a small record
// of what they are, so that the next try, or the next start, asks only for
// the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace zv {

// Where a download into `folder` keeps its bytes and its record. Neither name
// ends in ".zip", so the clean-up of leftover archives leaves them.
struct PartialDownloadFiles {
  std::string data;
  std::string record;
};
PartialDownloadFiles partialDownloadFiles(const std::string& folder);

struct PartialDownload {
  std::string url;
  // What "If-Range" names: the file's strong entity tag or its date.
  std::string validator;
  // The size of the whole file, and how much of it the data file held when
  // the record was written.
  std::int64_t total = 0;
  std::int64_t held = 0;
};

// The record at `path`; none when it is missing, damaged, larger than any
// record of ours, or not a regular file.
std::optional<PartialDownload> readPartialDownload(const std::string& path);

// Replaces the record at `path` in one step.
Result<> writePartialDownload(const std::string& path, const PartialDownload& partial);

// Removes the data and the record, whatever they are.
void discardPartialDownload(const PartialDownloadFiles& files);

}  // namespace zv
