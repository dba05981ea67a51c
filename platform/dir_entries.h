#pragma once
// Reading the entries of an open directory in one pass, straight from the system's own listing
// calls: one open, the reads, one close, and nothing asked of the entries themselves.
#include <functional>

namespace vb {

// Which descriptor a listing reads.
enum class ListThrough {
  kOwnDescriptor,    // one opened for the listing: `dir` keeps its position
  kThisDescriptor,   // `dir` itself, from its start (its position moves): one call fewer, for a
                     // descriptor that nobody else reads at the same time
};

// Calls `entry` with the name and the kind the listing tells (a DT_ value, DT_UNKNOWN where the
// filesystem tells none) of each entry of the open directory `dir`, in the order the system
// gives, "." and ".." left out. False when it cannot be opened or a read fails: what was
// delivered before the failure is then no whole listing.
bool ForEachDirectoryEntry(int dir, const std::function<void(const char* name, unsigned char type)>& entry,
                           ListThrough through = ListThrough::kOwnDescriptor);

}  // namespace vb
