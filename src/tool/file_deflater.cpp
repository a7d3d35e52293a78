/*
 * Worker threads read and compress the files of a pack ahead of the writer, which collects each
 * result by index through take. A shared counter hands out entries in ascending order and skips
 * folders and files over the size limit. Each finished result waits in its entry's slot, and its
 * bytes count against the budget until take removes them. One mutex guards the counter, the slots,
 * the held total and the stop flag. One condition variable wakes both the workers waiting for
 * budget and the writer waiting for a slot.
 */
#include "tool/file_deflater.h"

#include <zlib.h>

#include <span>

#include "platform/file.h"

namespace zv::tool {
namespace {

// Raw deflate, as ZIP stores it, at the archive's level.
std::optional<std::string> deflated(std::string_view in) {
  z_stream z{};
  // A window of -15 makes zlib write raw deflate without header or trailer, which is what a ZIP
  // entry holds.
  if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  // deflateBound sizes the buffer so the single Z_FINISH call can complete; any status other than
  // Z_STREAM_END counts as failure.
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// The whole file, which must still have the size the walk found.
Result<std::string> readWhole(const PackEntry& e) {
  auto file = File::open(e.source, {});
  if (!file) return std::unexpected(file.error());
  // One byte more than the walk found is asked for, so a file that grew is caught. A 100-byte file
  // now 150 bytes long reads 101 and fails; one cut to 80 bytes reads 80 and fails too.
  std::string data(e.size + 1, '\0');
  std::size_t have = 0;
  while (have < data.size()) {
    auto n = file->read(std::span<char>(data).subspan(have));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    have += *n;
  }
  if (have != e.size) return fail("changed while being packed: " + e.name);
  data.resize(have);
  return data;
}

std::uint32_t crcOf(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Deflated where that makes the file smaller, stored otherwise.
Result<std::optional<PackedFile>> pack(const PackEntry& e) {
  auto data = readWhole(e);
  if (!data) return std::unexpected(data.error());
  PackedFile p;
  p.crc = crcOf(*data);
  // Only files over 64 KiB are sampled. When their first 64 KiB do not shrink, the whole file is
  // stored without deflating it. Smaller files are always deflated whole and kept deflated only
  // when that is smaller.
  if (data->size() > kSampleBytes) {
    auto shrinks = startShrinks(std::string_view(*data).substr(0, kSampleBytes));
    if (!shrinks) return std::unexpected(shrinks.error());
    if (!*shrinks) {
      p.data = std::move(*data);
      return p;
    }
  }
  auto out = deflated(*data);
  if (!out) return fail("deflate failed: " + e.name);
  if (out->size() < data->size()) {
    p.method = ZipMethod::kDeflate;
    p.data = std::move(*out);
  } else {
    p.data = std::move(*data);
  }
  return p;
}

}  // namespace

Result<bool> startShrinks(std::string_view piece) {
  // An empty piece has nothing to gain, so it counts as not shrinking without calling zlib.
  if (piece.empty()) return false;
  auto out = deflated(piece);
  if (!out) return fail("deflate failed");
  return out->size() < piece.size();
}

FileDeflater::FileDeflater(const std::vector<PackEntry>& entries, unsigned threads,
                           std::uint64_t largest, std::uint64_t budget)
    : entries_(entries), largest_(largest), budget_(budget), slots_(entries.size()) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

FileDeflater::~FileDeflater() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& t : threads_) t.join();
}

bool FileDeflater::deflatedHere(std::size_t index) const {
  const PackEntry& e = entries_[index];
  // Folders and files over largest_ have no slot work; the writer handles them, and take returns
  // nothing for them.
  return !e.folder && e.size <= largest_;
}

void FileDeflater::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (next_ < entries_.size() && !deflatedHere(next_)) ++next_;
    if (stopping_ || next_ == entries_.size()) return;
    std::size_t index = next_;
    std::uint64_t size = entries_[index].size;
    // Past the budget only when nothing is held, so that a file the size of
    // the budget still goes ahead.
    if (held_ != 0 && held_ + size > budget_) {
      // Woken when take frees budget or a worker finishes; the loop then rechecks the stop flag
      // and the budget.
      changed_.wait(lock);
      continue;
    }
    ++next_;
    held_ += size;
    // The lock is dropped while reading and deflating so other workers and take can proceed. The
    // file's size stays in held_ until take.
    lock.unlock();
    auto result = pack(entries_[index]);
    lock.lock();
    slots_[index].result = std::move(result);
    slots_[index].done = true;
    changed_.notify_all();
  }
}

Result<std::optional<PackedFile>> FileDeflater::take(std::size_t index) {
  if (!deflatedHere(index)) return std::nullopt;
  std::unique_lock lock(mutex_);
  // Workers finish out of order, so the writer waits here until this entry's slot is filled.
  changed_.wait(lock, [&] { return slots_[index].done; });
  auto result = std::move(slots_[index].result);
  slots_[index].result = std::nullopt;
  // Subtracting and notifying lets a worker blocked on the budget go on to its next file.
  held_ -= entries_[index].size;
  changed_.notify_all();
  return result;
}

}  // namespace zv::tool
