#pragma once
// The threads that compress entries ahead of their turn, shared by every run of the process, and
// the budget of entries that may be held compressed in memory at once across all runs.
#include <functional>
#include <mutex>

#include "platform/task_pool.h"

namespace vb {

class CompressionPool {
 public:
  // The process's pool.
  static CompressionPool& Get();

  // Makes sure of n threads, and of a budget of 2n entries in memory.
  void EnsureThreads(int n);
  // Takes one entry's place in the budget; false when it is spent.
  bool TryAcquire();
  void Release(int count = 1);
  // Runs a task on one of the threads, in the order tasks came.
  void Post(std::function<void()> task) { threads_.Post(std::move(task)); }

 private:
  std::mutex mutex_;
  int budget_ = 0;
  int held_ = 0;
  TaskPool threads_;  // last: its threads end before the budget goes
};

}  // namespace vb
