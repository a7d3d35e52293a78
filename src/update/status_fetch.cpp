/*
 * Feeds each body chunk of a GET into one StatusReader and returns the reader's finished result,
 * or the transfer's error unchanged.
 */
#include "update/status_fetch.h"

#include "status/status_reader.h"

namespace zv {

Result<JSONStatus> fetchStatusDocument(http::Client& client, const std::string& url,
                                       ReadOptions options) {
  StatusReader reader(options);
  auto response =
      client.getUntilDone(url, [&reader](std::string_view chunk) -> Result<http::BodyNeed> {
        // A true from feed answers kNoMore, ending the body.
        return reader.feed(chunk) ? http::BodyNeed::kNoMore : http::BodyNeed::kMore;
      });
  if (!response) return std::unexpected(response.error());
  return std::move(reader).finish();
}

}  // namespace zv
