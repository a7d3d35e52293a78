// Fetching the status document the one way the launcher does it, shared by
// the update check and the release tool's check of a live release.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/http_client.h"
#include "status/status_document.h"

namespace zv {

// GET `url` with `client` and read the body as it arrives; the transfer ends
// with the document's first value, so what the server sends or holds after it
// can neither delay the reading nor fill the memory.
// The status code is not examined.
Result<JSONStatus> fetchStatusDocument(http::Client& client, const std::string& url,
                                       ReadOptions options = {});

}  // namespace zv
