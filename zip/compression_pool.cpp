#include "zip/compression_pool.h"

#include <atomic>

#include "platform/usable_cores.h"
#include "zip/zip_run.h"

namespace vb {
namespace {
std::atomic<int> g_zipThreads{1};
}  // namespace

void SetZipThreads(int setting) { g_zipThreads = ThreadCountOf(setting); }
int ZipThreads() { return g_zipThreads; }

CompressionPool& CompressionPool::Get() {
  static CompressionPool pool;
  return pool;
}

CompressionPool::~CompressionPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void CompressionPool::EnsureThreads(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (static_cast<int>(threads_.size()) < n) threads_.emplace_back([this] { Work(); });
  if (budget_ < 2 * n) budget_ = 2 * n;
}

bool CompressionPool::TryAcquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (held_ >= budget_) return false;
  ++held_;
  return true;
}

void CompressionPool::Release(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ -= count;
}

void CompressionPool::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void CompressionPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace vb
