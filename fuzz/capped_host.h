// The fuzz harnesses' host: FakeHost with a cap on the bytes held at once, so that an absurd
// parameter ends in a refused allocation instead of exhausting the machine, and with a user who
// cancels once a render has run for a second, so that an absurd radius ends in the cancel
// status. A render that still runs long after that does not look at its progress: a hang.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "tests/support/fake_host.h"

class CappedHost : public FakeHost {
 public:
  CappedHost(int threads, std::size_t totalCap) : FakeHost(threads), cap_(totalCap) {}

  static constexpr std::chrono::milliseconds kPatience{1000};

  StatusCode Progress(int done, int total, int threadIndex) override {
    if (done < 0 || (total > 0 && done > total)) {
      // At once, so that the report's stack shows who counted wrong.
      std::fprintf(stderr, "fuzz host: progress %d of %d\n", done, total);
      std::abort();
    }
    const StatusCode status = FakeHost::Progress(done, total, threadIndex);
    if (status == status::kNoError && std::chrono::steady_clock::now() - start_ > kPatience)
      return status::kCancelled;
    return status;
  }

  void* AllocateMemory(std::size_t bytes) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (bytes > cap_ || held_ > cap_ - bytes) {
        ++refused_;
        return nullptr;
      }
      held_ += bytes;
    }
    void* block = FakeHost::AllocateMemory(bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    if (block == nullptr) {
      held_ -= bytes;
    } else {
      sizes_[block] = bytes;
    }
    return block;
  }
  void FreeMemory(void* block) override {
    if (block == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = sizes_.find(block);
      if (found != sizes_.end()) {
        held_ -= found->second;
        sizes_.erase(found);
      }
    }
    FakeHost::FreeMemory(block);
  }
  int refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
  }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::size_t cap_;
  std::size_t held_ = 0;
  int refused_ = 0;
  std::map<void*, std::size_t> sizes_;
  mutable std::mutex mutex_;
};
