#pragma once
// Instants at which a test may change the world under a running program. Each is off unless
// its environment variable names a program, and only in a build with the test seams.
#include <string>

namespace vb {

// VELTBACK_TEST_AFTER_LISTING: run, and waited for, after the walk has listed a directory and
// before it opens any of the subdirectories found; its one argument is the directory's DOS
// path. Tests swap a subdirectory for a link at this instant.
void RunAfterListingHook(const std::string& dosPath);

}  // namespace vb
