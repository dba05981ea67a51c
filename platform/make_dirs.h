#pragma once
// Creating the folders that the program's own files live in.
#include <string>
#include <sys/types.h>

namespace vb {

// Creates a host directory and its missing parents with the given mode. True when it exists
// as a directory afterwards.
bool MakeDirectories(const std::string& dir, mode_t mode = 0700);

// The folder part of a host path ("/a/b" gives "/a", "b" gives ".", "/b" gives "/").
std::string ParentFolder(const std::string& path);

}  // namespace vb
