#include "archive/ordered_pipeline.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace zv {

namespace {

// Pieces are allocated in a few sizes, so that a spare one fits the next entry.
std::size_t allocationFor(std::size_t bytes) {
  std::size_t size = 64 * 1024;
  while (size < bytes) size *= 2;
  return size;
}

}  // namespace

std::optional<Piece> OrderedPipeline::Sink::take(std::size_t bytes) {
  OrderedPipeline& p = pipeline_;
  const std::size_t size = allocationFor(bytes);
  std::unique_lock lock(p.mutex_);
  auto roomFor = [&] {
    if (p.stopping_ || index_ < p.head_ || p.held_ + size <= p.cap_) return true;
    return index_ == p.head_ && p.entry(index_).queued == 0;
  };
  if (!roomFor()) {
    ++p.workersWaiting_;
    p.room_.wait(lock, roomFor);
    --p.workersWaiting_;
  }
  if (p.stopping_) return std::nullopt;
  for (auto it = p.spares_.begin(); it != p.spares_.end(); ++it) {
    if (it->capacity() != size) continue;
    Piece piece = std::move(*it);
    p.spares_.erase(it);
    p.spareBytes_ -= size;
    p.held_ += size;
    p.peak_ = std::max(p.peak_, p.held_);
    piece.resize(bytes);
    return piece;
  }
  // Counted before the lock is let go, so that no other worker takes the same
  // room; allocated outside it, and counted by capacity, which is what is held.
  p.held_ += size;
  p.peak_ = std::max(p.peak_, p.held_);
  lock.unlock();
  Piece piece;
  piece.reserve(size);
  piece.resize(bytes);
  lock.lock();
  p.held_ += piece.capacity() - size;
  p.peak_ = std::max(p.peak_, p.held_);
  return piece;
}

void OrderedPipeline::Sink::put(Piece piece) {
  OrderedPipeline& p = pipeline_;
  std::lock_guard lock(p.mutex_);
  if (piece.empty() || index_ < p.head_) {  // nothing, or the consumer has moved on
    p.held_ -= piece.capacity();
    p.keepSpare(std::move(piece));
    p.wakeWorkers();
  } else {
    Entry& e = p.entry(index_);
    e.queued += piece.capacity();
    e.pieces.push_back(std::move(piece));
    p.wakeConsumer(index_);
  }
}

void OrderedPipeline::Sink::opened() {
  OrderedPipeline& p = pipeline_;
  std::lock_guard lock(p.mutex_);
  if (index_ >= p.head_) p.entry(index_).opened = true;
  p.wakeConsumer(index_);
}

OrderedPipeline::OrderedPipeline(std::size_t count, std::size_t workers, std::size_t capBytes,
                                 Prepare prepare)
    : count_(count), cap_(capBytes), prepare_(std::move(prepare)) {
  const std::size_t n = std::min(std::max<std::size_t>(workers, 1), count);
  threads_.reserve(n);
  try {
    for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error& e) {
    // Fewer workers only take longer; none at all is a failure.
    if (threads_.empty()) startError_ = Error{std::string("cannot start a thread: ") + e.what(), 0};
  }
}

Result<> OrderedPipeline::started() const {
  if (startError_) return std::unexpected(*startError_);
  return {};
}

OrderedPipeline::~OrderedPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  for (auto& t : threads_) t.join();
}

OrderedPipeline::Entry& OrderedPipeline::entry(std::size_t index) {
  while (entries_.size() <= index - head_) entries_.emplace_back();
  return entries_[index - head_];
}

// Moves the consumer on to `index`, letting go of what earlier entries still hold.
void OrderedPipeline::advance(std::size_t index) {
  bool moved = false;
  while (head_ < index) {
    if (!entries_.empty()) {
      held_ -= entries_.front().queued;
      entries_.pop_front();
    }
    ++head_;
    moved = true;
  }
  if (moved) wakeWorkers();
}

Result<> OrderedPipeline::opened(std::size_t index) {
  std::unique_lock lock(mutex_);
  advance(index);
  waitForWorkers(lock, [&] { return entry(index).opened || entry(index).done; });
  const Entry& e = entry(index);
  if (!e.opened && e.error) return std::unexpected(*e.error);
  return {};
}

Result<std::optional<Piece>> OrderedPipeline::next(std::size_t index) {
  std::unique_lock lock(mutex_);
  advance(index);
  waitForWorkers(lock, [&] { return !entry(index).pieces.empty() || entry(index).done; });
  Entry& e = entry(index);
  if (e.pieces.empty()) {
    if (e.error) return std::unexpected(*e.error);
    return std::nullopt;
  }
  Piece piece = std::move(e.pieces.front());
  e.pieces.pop_front();
  e.queued -= piece.capacity();
  held_ -= piece.capacity();
  wakeWorkers();
  return piece;
}

// Wake-ups cost a system call and, across cores, an interrupt: each side
// is woken only when it waits, and the consumer only for its own entry.
void OrderedPipeline::wakeConsumer(std::size_t index) {
  if (consumerWaiting_ && index == head_) ready_.notify_one();
}

void OrderedPipeline::wakeWorkers() {
  if (workersWaiting_ > 0) room_.notify_all();
}

void OrderedPipeline::waitForWorkers(std::unique_lock<std::mutex>& lock,
                                     const std::function<bool()>& done) {
  if (done()) return;
  consumerWaiting_ = true;
  ready_.wait(lock, done);
  consumerWaiting_ = false;
}

void OrderedPipeline::recycle(Piece piece) {
  std::lock_guard lock(mutex_);
  keepSpare(std::move(piece));
}

void OrderedPipeline::keepSpare(Piece piece) {
  // Reused, a piece costs no fresh pages; the spares are few and small
  // beside the cap.
  if (spareBytes_ + piece.capacity() > cap_ / 3) return;
  spareBytes_ += piece.capacity();
  spares_.push_back(std::move(piece));
}

std::size_t OrderedPipeline::peakHeld() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

void OrderedPipeline::finish(std::size_t index, Result<> outcome) {
  std::lock_guard lock(mutex_);
  if (index >= head_) {
    Entry& e = entry(index);
    e.done = true;
    if (!outcome) e.error = outcome.error();
  }
  wakeConsumer(index);
}

void OrderedPipeline::work() {
  for (;;) {
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || nextToTake_ >= count_) return;
      index = nextToTake_++;
      if (index < head_) continue;  // the consumer has moved past it already
    }
    Sink sink(*this, index);
    Result<> outcome;
    try {
      outcome = prepare_(index, sink);
    } catch (const std::bad_alloc&) {
      outcome = fail("out of memory");
    }
    finish(index, std::move(outcome));
  }
}

}  // namespace zv
