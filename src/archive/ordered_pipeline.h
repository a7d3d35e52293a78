// Entries prepared on worker threads and handed to one consumer in their
// order, with a cap on the bytes held between the two: the consumer does
// exactly what it would do alone, only the prepared bytes arrive ready.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zv {

// Its bytes are left as they are when allocated: each piece is filled at once.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Piece = std::vector<char, UninitializedAllocator<char>>;

class OrderedPipeline {
 public:
  // What a worker hands over for one entry.
  class Sink {
   public:
    // Waits until `bytes` more may be held, and returns a buffer of that size
    // to fill and put(); none once the pipeline stops.
    // The entry the consumer waits on with nothing of it held never waits,
    // so the cap is passed by at most one piece.
    std::optional<Piece> take(std::size_t bytes);
    // Hands over a buffer from take(), cut to the bytes filled; an empty one
    // is only given back.
    void put(Piece piece);
    // The entry's data was reached: an error returned before this is the
    // entry's failure to open, one after it a failure of its data.
    void opened();

   private:
    friend class OrderedPipeline;
    Sink(OrderedPipeline& pipeline, std::size_t index) : pipeline_(pipeline), index_(index) {}
    OrderedPipeline& pipeline_;
    std::size_t index_;
  };

  // Prepares entry `index`, handing its pieces to `sink` in order.
  using Prepare = std::function<Result<>(std::size_t index, Sink& sink)>;

  // Starts `workers` threads (at least one) that take the entries 0 to
  // count - 1 in turn, holding at most `capBytes` of pieces not yet consumed
  // (counted as allocated: 64 KiB times a power of two), and up to
  // a third of that again in pieces kept for reuse.
  OrderedPipeline(std::size_t count, std::size_t workers, std::size_t capBytes, Prepare prepare);
  // Stops the workers (a piece being prepared is finished first) and waits for them.
  ~OrderedPipeline();
  OrderedPipeline(const OrderedPipeline&) = delete;
  OrderedPipeline& operator=(const OrderedPipeline&) = delete;

  // Fails when no worker could be started; the consumer then waits for nothing.
  Result<> started() const;

  // The consumer's side, entry by entry in order from 0, never going back.
  // Waits until entry `index` is opened or has failed to open.
  Result<> opened(std::size_t index);
  // The next piece of entry `index`, none at its end, or the error that ended
  // its preparation.
  Result<std::optional<Piece>> next(std::size_t index);
  // Takes back a piece the consumer is done with, for a worker to fill again.
  void recycle(Piece piece);

  // The most bytes of pieces held at once so far.
  std::size_t peakHeld() const;

 private:
  struct Entry {
    std::deque<Piece> pieces;
    std::size_t queued = 0;  // bytes in `pieces`
    bool opened = false;
    bool done = false;
    std::optional<Error> error;
  };

  void work();
  Entry& entry(std::size_t index);  // with mutex_ held, as are the two below
  void advance(std::size_t index);
  void keepSpare(Piece piece);
  void wakeConsumer(std::size_t index);
  void wakeWorkers();
  void waitForWorkers(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
  void finish(std::size_t index, Result<> outcome);

  const std::size_t count_;
  const std::size_t cap_;
  const Prepare prepare_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;  // the consumer waits on it
  std::condition_variable room_;   // the workers wait on it
  bool consumerWaiting_ = false;
  std::size_t workersWaiting_ = 0;
  std::deque<Entry> entries_;  // from head_ on
  std::size_t head_ = 0;       // the entry the consumer is on
  std::size_t nextToTake_ = 0;
  std::size_t held_ = 0;  // bytes taken and not yet consumed
  std::size_t peak_ = 0;
  std::vector<Piece> spares_;  // not counted in held_
  std::size_t spareBytes_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::optional<Error> startError_;
};

}  // namespace zv
