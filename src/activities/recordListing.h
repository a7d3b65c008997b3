// The listing of many records, made on two processors where that pays.
#ifndef QUIMBREL_RECORD_LISTING_H
#define QUIMBREL_RECORD_LISTING_H

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory_resource>
#include <mutex>
#include <utility>
#include <vector>

#include "activities/activityType.h"
#include "base/sideThread.h"
#include "base/writer.h"

namespace listing {

// How many records a block of a listing made side by side holds: enough that
// handing a block over costs little, few enough that its text stays in the
// processor's caches.
constexpr std::size_t LISTING_BLOCK = 1024;

// The smallest listing made side by side: below it, a second thread costs
// more than it saves (measured on two processors: 8% slower at 100,000
// records, 10% faster at 300,000).
constexpr std::size_t SIDE_BY_SIDE_LISTING_MIN = 192 * LISTING_BLOCK;

// Writes the records for which 'shown' holds to 'out', as 'display' says.
template <typename Shown>
void showRange(const activityType* from, const activityType* to, Writer& out, const Display& display,
               const Shown& shown) {
  for (; from != to; ++from) {
    if (shown(*from)) {
      from->show(out, display);
    }
  }
}

// A listing of many records, made in blocks of LISTING_BLOCK: this thread
// makes the even ones and writes every block in order, another the odd ones
// into one of two memory writers in turn, which this thread writes out.
// Going, it stops and joins the other thread, however the listing is left.
template <typename Shown>
class SideBySideListing {
 public:
  SideBySideListing(const std::pmr::vector<activityType>& records, const Display& display, Shown shown)
      : records_(records), display_(display), shown_(std::move(shown)) {}
  SideBySideListing(const SideBySideListing&) = delete;
  SideBySideListing& operator=(const SideBySideListing&) = delete;
  SideBySideListing(SideBySideListing&&) = delete;
  SideBySideListing& operator=(SideBySideListing&&) = delete;
  ~SideBySideListing() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Writes the listing to 'out'; false, having written nothing, when no
  // second thread can be had.
  bool write(Writer& out) {
    if (!thread_.start([this] { makeOddBlocks(); })) {
      return false;
    }
    const std::size_t blocks = (records_.size() + LISTING_BLOCK - 1) / LISTING_BLOCK;
    for (std::size_t block = 0; block < blocks; block += 2) {
      showBlock(block, out);
      if (block + 1 < blocks) {
        const std::size_t odd = block / 2;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this, odd] { return made_ > odd || failed_; });
        const bool made = made_ > odd;
        lock.unlock();
        if (made) {
          out.write(odds_.at(odd % 2).text());
        } else {
          showBlock(block + 1, out);
        }
        lock.lock();
        written_ = odd + 1;
        lock.unlock();
        changed_.notify_all();
      }
    }
    return true;
  }

 private:
  void showBlock(std::size_t block, Writer& out) const {
    const activityType* const first = records_.data() + block * LISTING_BLOCK;
    const std::size_t count = std::min(LISTING_BLOCK, records_.size() - block * LISTING_BLOCK);
    showRange(first, first + count, out, display_, shown_);
  }

  // The other thread's work: the odd blocks, each into the writer the one
  // two blocks before it took, once that has been written out.
  void makeOddBlocks() {
    const std::size_t blocks = (records_.size() + LISTING_BLOCK - 1) / LISTING_BLOCK;
    try {
      for (std::size_t block = 1, odd = 0; block < blocks; block += 2, ++odd) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [this, odd] { return stop_ || odd < written_ + 2; });
          if (stop_) {
            return;
          }
        }
        Writer& text = odds_.at(odd % 2);
        text.clearText();
        showBlock(block, text);
        static_cast<void>(text.text());
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          made_ = odd + 1;
        }
        changed_.notify_all();
      }
    } catch (const std::exception&) {
      // Memory ran out: this thread makes the rest.
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
      }
      changed_.notify_all();
    }
  }

  const std::pmr::vector<activityType>& records_;
  const Display& display_;
  const Shown shown_;
  std::array<Writer, 2> odds_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under the mutex: how many odd blocks are made, and written out.
  std::size_t made_ = 0;
  std::size_t written_ = 0;
  bool failed_ = false;
  bool stop_ = false;
  // Last: it goes first, joined, while the rest is still there.
  SideThread thread_;
};

// Lists the records for which 'shown' holds, on two processors when there
// are many: the same bytes as on one. At a terminal, the texts are made
// visible under this thread's character set, and the terminal is the slower
// by far: one thread then.
template <typename Shown>
void showRecords(const std::pmr::vector<activityType>& records, Writer& out, const Display& display,
                 Shown shown) {
  if (!display.terminal && records.size() >= SIDE_BY_SIDE_LISTING_MIN && usableProcessors() > 1) {
    SideBySideListing<Shown> listing(records, display, shown);
    if (listing.write(out)) {
      return;
    }
  }
  showRange(records.data(), records.data() + records.size(), out, display, shown);
}

}  // namespace listing

#endif
