// A TalvenmarkHost for tests: heap memory with a count of live blocks and the peak of the bytes
// held at once, the n-th allocation
// refused, a cancel from the n-th progress report on, a fixed thread count, and a check that
// every progress report keeps 0 <= done <= total.
#pragma once

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "hostsvc/talvenmark_host.h"

class FakeHost : public TalvenmarkHost {
 public:
  explicit FakeHost(int threads = 4)
      : TalvenmarkHost("Test", "Test", 1, 0, 0, "Test host"), threads_(threads) {}
  ~FakeHost() override = default;

  // Refuse allocation number n (1-based; 0 refuses none).
  void refuse_allocation(int n) { refuse_at_ = n; }
  // Return `status` from progress report number n (1-based) on; 0 never.
  void cancel_at_progress(long n, StatusCode status = status::kCancelled) {
    cancel_at_ = n;
    cancel_status_ = status;
  }
  // Refuse allocations larger than `bytes` (0: no cap).
  void cap_allocation(std::size_t bytes) { cap_ = bytes; }

  int allocations() const { return allocations_; }
  long progress_reports() const { return progress_reports_; }
  int live_blocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(live_.size());
  }
  bool progress_in_range() const { return progress_in_range_; }
  // The most bytes held at once.
  std::size_t peak_bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
  }

  StatusCode Progress(int done, int total, int threadIndex) override {
    (void)threadIndex;
    if (done < 0 || (total > 0 && done > total)) progress_in_range_ = false;
    const long n = ++progress_reports_;
    if (cancel_at_ > 0 && n >= cancel_at_) return cancel_status_;
    return status::kNoError;
  }
  void* AllocateMemory(std::size_t bytes) override {
    const int n = ++allocations_;
    if (n == refuse_at_ || (cap_ != 0 && bytes > cap_)) return nullptr;
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    live_[block] = bytes;
    held_ += bytes;
    if (held_ > peak_) peak_ = held_;
    return block;
  }
  void FreeMemory(void* block) override {
    if (block == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = live_.find(block);
      if (found != live_.end()) {
        held_ -= found->second;
        live_.erase(found);
      }
    }
    std::free(block);
  }
  StatusCode GetThreadCount(int* count, int max) override {
    *count = max > 0 && max < threads_ ? max : threads_;
    return GetNoErrorCode();
  }
  int GetOutOfMemoryCode() override { return status::kOutOfMemory; }

 private:
  int threads_;
  std::atomic<int> allocations_{0};
  std::atomic<long> progress_reports_{0};
  std::atomic<bool> progress_in_range_{true};
  int refuse_at_ = 0;
  long cancel_at_ = 0;
  StatusCode cancel_status_ = status::kCancelled;
  std::size_t cap_ = 0;
  mutable std::mutex mutex_;
  std::map<void*, std::size_t> live_;  // block, bytes
  std::size_t held_ = 0;
  std::size_t peak_ = 0;
};
