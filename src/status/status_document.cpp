/*
 * Reads a whole body by feeding it once to a StatusReader, then finishing it.
 */
#include "status/status_document.h"

#include "status/status_reader.h"

namespace zv {

Result<JSONStatus> readStatusDocument(std::string_view body, ReadOptions options) {
  StatusReader reader(options);
  reader.feed(body);
  return std::move(reader).finish();
}

}  // namespace zv
