// Reads the status document from a response body fed in pieces as they
// arrive, and says as soon as the first value is complete, so that nothing
// after it needs to be fetched. It keeps the texts of the keys and the token
// in hand; everything else is checked and dropped. The syntax is the JSON
// tokenizer's (json_tokenizer.h); the reading rules are here.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "status/json_tokenizer.h"
#include "status/status_document.h"

namespace zv {

class StatusReader {
 public:
  // A text for a key longer than this ends the reading with an error.
  static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;
  // Containers nested deeper than this end the reading with an error; each
  // level costs one bit.
  static constexpr std::size_t kMaxDepth = JsonTokenizer::kMaxDepth;

  explicit StatusReader(ReadOptions options = {});
  ~StatusReader();
  StatusReader(StatusReader&&) noexcept;
  StatusReader& operator=(StatusReader&&) noexcept;

  // Reads the next piece of the body, which may end anywhere, even inside a
  // token or a UTF-8 sequence. Returns true once the reading is over: the
  // first value is complete, or the body cannot be a status document. From
  // then on nothing more is looked at, and the caller may stop fetching.
  bool feed(std::string_view piece);
  bool done() const;

  // The document or the error, once the body has ended or feed returned
  // true. A value that is not complete at the end of the body is an error,
  // except a top-level number, which the end completes.
  Result<JSONStatus> finish() &&;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace zv
