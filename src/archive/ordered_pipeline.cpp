#include "archive/ordered_pipeline.h"

#include <algorithm>
#include <new>
#include <utility>

namespace zv {

std::optional<std::vector<char>> OrderedPipeline::Sink::take(std::size_t bytes) {
  OrderedPipeline& p = pipeline_;
  std::unique_lock lock(p.mutex_);
  p.changed_.wait(lock, [&] {
    if (p.stopping_ || index_ < p.head_ || p.held_ + bytes <= p.cap_) return true;
    return index_ == p.head_ && p.entry(index_).queued == 0;
  });
  if (p.stopping_) return std::nullopt;
  // Counted before the lock is let go, so that no other worker takes the same
  // room; allocated outside it, and counted by capacity, which is what is held.
  p.held_ += bytes;
  p.peak_ = std::max(p.peak_, p.held_);
  lock.unlock();
  std::vector<char> piece(bytes);
  lock.lock();
  p.held_ += piece.capacity() - bytes;
  p.peak_ = std::max(p.peak_, p.held_);
  return piece;
}

void OrderedPipeline::Sink::put(std::vector<char> piece) {
  OrderedPipeline& p = pipeline_;
  std::lock_guard lock(p.mutex_);
  if (piece.empty() || index_ < p.head_) {  // nothing, or the consumer has moved on
    p.held_ -= piece.capacity();
  } else {
    Entry& e = p.entry(index_);
    e.queued += piece.capacity();
    e.pieces.push_back(std::move(piece));
  }
  p.changed_.notify_all();
}

void OrderedPipeline::Sink::opened() {
  OrderedPipeline& p = pipeline_;
  std::lock_guard lock(p.mutex_);
  if (index_ >= p.head_) p.entry(index_).opened = true;
  p.changed_.notify_all();
}

OrderedPipeline::OrderedPipeline(std::size_t count, std::size_t workers, std::size_t capBytes,
                                 Prepare prepare)
    : count_(count), cap_(capBytes), prepare_(std::move(prepare)) {
  const std::size_t n = std::min(std::max<std::size_t>(workers, 1), count);
  threads_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
}

OrderedPipeline::~OrderedPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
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
  if (moved) changed_.notify_all();
}

Result<> OrderedPipeline::opened(std::size_t index) {
  std::unique_lock lock(mutex_);
  advance(index);
  changed_.wait(lock, [&] { return entry(index).opened || entry(index).done; });
  const Entry& e = entry(index);
  if (!e.opened && e.error) return std::unexpected(*e.error);
  return {};
}

Result<std::optional<std::vector<char>>> OrderedPipeline::next(std::size_t index) {
  std::unique_lock lock(mutex_);
  advance(index);
  changed_.wait(lock, [&] { return !entry(index).pieces.empty() || entry(index).done; });
  Entry& e = entry(index);
  if (e.pieces.empty()) {
    if (e.error) return std::unexpected(*e.error);
    return std::nullopt;
  }
  std::vector<char> piece = std::move(e.pieces.front());
  e.pieces.pop_front();
  e.queued -= piece.capacity();
  held_ -= piece.capacity();
  changed_.notify_all();
  return piece;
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
  changed_.notify_all();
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
