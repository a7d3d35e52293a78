/*
 * Names, reads, writes and removes the two files that let a broken download resume: a data file
 * and a JSON record of its URL, validator, total and held bytes. Reading caps the size and turns
 * anything that is not a plausible record into none. Writing refuses a record too long to read
 * back, then replaces the file through replaceFile with owner-only permissions.
 */
#include "update/partial_download.h"

#include <cstddef>
#include <nlohmann/json.hpp>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/replace_file.h"

namespace zv {
namespace {

// A URL and a validator of a few kilobytes at most; anything longer is not a
// record of ours.
constexpr std::size_t kRecordLimit = 16 * 1024;

}  // namespace

PartialDownloadFiles partialDownloadFiles(const std::string& folder) {
  return {joinPath(folder, ".zentivarollo-download"),
          joinPath(folder, ".zentivarollo-download.json")};
}

std::optional<PartialDownload> readPartialDownload(const std::string& path) {
  auto text = readRegularFile(path, kRecordLimit);
  if (!text) return std::nullopt;
  auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, text that does not parse yields a discarded value, which this test
  // rejects like any non-object.
  if (!json.is_object()) return std::nullopt;
  auto url = json.find("url");
  auto validator = json.find("validator");
  auto total = json.find("total");
  auto held = json.find("held");
  // Each member must have the right type: a held of "5" as a string makes the record none.
  if (url == json.end() || validator == json.end() || total == json.end() || held == json.end() ||
      !url->is_string() || !validator->is_string() || !total->is_number_integer() ||
      !held->is_number_integer()) {
    return std::nullopt;
  }
  PartialDownload partial{url->get<std::string>(), validator->get<std::string>(),
                          total->get<std::int64_t>(), held->get<std::int64_t>()};
  // An empty URL or validator, or held outside 0..total (total 200000 with held 250000), makes the
  // record none.
  if (partial.url.empty() || partial.validator.empty() || partial.held < 0 ||
      partial.held > partial.total) {
    return std::nullopt;
  }
  return partial;
}

Result<> writePartialDownload(const std::string& path, const PartialDownload& partial) {
  nlohmann::json json = {{"url", partial.url},
                         {"validator", partial.validator},
                         {"total", partial.total},
                         {"held", partial.held}};
  // Bytes that are not valid UTF-8 in the URL or validator are replaced instead of making dump
  // throw.
  const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The same limit as the reader, so every record written here can be read back.
  if (text.size() > kRecordLimit)
    return fail("the download's record would be too long to read back");
  return replaceFile(path, text, 0600);
}

// Errors are ignored; the ".new" name beside the record is removed too.
void discardPartialDownload(const PartialDownloadFiles& files) {
  (void)removeAll(files.data);
  (void)removeAll(files.record);
  (void)removeAll(files.record + ".new");
}

}  // namespace zv
