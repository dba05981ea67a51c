#pragma once
// The threads that compress entries ahead of their turn, shared by every run of the process, and
// the budget of entries that may be held compressed in memory at once across all runs.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vb {

class CompressionPool {
 public:
  // The process's pool, with as many threads as the engine's thread count asks for.
  static CompressionPool& Get();
  ~CompressionPool();

  // Makes sure of n threads, and of a budget of 2n entries in memory.
  void EnsureThreads(int n);
  // Takes one entry's place in the budget; false when it is spent.
  bool TryAcquire();
  void Release(int count = 1);
  // Runs a task on one of the threads, in the order tasks came.
  void Post(std::function<void()> task);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  int budget_ = 0;
  int held_ = 0;
  bool stopping_ = false;
};

}  // namespace vb
