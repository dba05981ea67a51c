#pragma once
// The System Agent's own store, $XDG_DATA_HOME/sage (default ~/.local/share/sage): its registry
// key and its task records. Shared by the program's binding and by our agent library.
#include <string>

namespace vb {

// The user's home folder: HOME, else the password database.
std::string SageHomeDirectory();

// An XDG base folder: the variable when it holds an absolute path, else HOME/fallback.
std::string XdgDirectory(const char* variable, const char* fallback);

// The store's folder; empty when no home folder is known.
std::string SageStoreDirectory();

// Creates a folder and its missing parents (mode 0700 for new ones). True when it exists after.
bool MakeDirectories(const std::string& path);

// Reads a whole regular file (never a FIFO or a device). False when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& data);

// Writes a file so that it is either old or new and whole: a new temporary file beside it
// (exclusive, no symbolic link followed), flushed to disk, then renamed over the old name.
bool WriteFileAtomically(const std::string& path, const std::string& data, unsigned mode);

}  // namespace vb
