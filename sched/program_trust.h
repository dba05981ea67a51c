#pragma once
// Whether a schedule may run a program file: a task runs it daily, unattended, as the user who
// registered it (root too), so nobody else may be able to put another program in its place.
// Shared by the program's registration and by our agent library.
#include <string>

namespace vb {

// Why a schedule must not run the program at `path`; empty when it may. It may when the file and
// every folder above it are owned by the running user or by root and writable by no one else
// (neither group nor others), and none of them is a symbolic link. A build below /tmp is refused:
// once that tree is deleted, any local user can make it again.
std::string ProgramTrustProblem(const std::string& path);

}  // namespace vb
