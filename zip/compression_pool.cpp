/*
 * Counts held entries against one process-wide budget under a mutex: TryAcquire refuses at once
 * rather than waiting, and Release must give back exactly what was taken.
 */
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

void CompressionPool::EnsureThreads(int n) {
  threads_.EnsureThreads(n);
  std::lock_guard<std::mutex> lock(mutex_);
  // The budget only grows: after n = 8 sets 16, a later call with n = 4 leaves it at 16.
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

}  // namespace vb
