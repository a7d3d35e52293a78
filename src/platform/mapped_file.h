// A regular file mapped read-only into memory, for operations that need the
// whole content at once but must not copy it onto the heap.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "base/error.h"

namespace zv {

class MappedFile {
 public:
  // Maps the regular file at `path`; anything else (a folder, a pipe, a
  // device) is an error rather than a wait or an unbounded read.
  static Result<MappedFile> open(const std::string& path);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // The file's bytes as they were when it was mapped; empty for an empty file.
  std::span<const unsigned char> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zv
