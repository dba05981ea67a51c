// veltzip: the ZIP engine as a command. Its arguments go to the engine as they are; it runs in
// the current directory and exits with the result code, printing the code's text on a failure.
#include <cstdio>

#include "zip/zip_run.h"

int main(int argc, char** argv) {
  int code = vb::ZipMain(argc, argv, nullptr, nullptr);
  if (code != 0) std::fprintf(stderr, "veltzip: %s (%d)\n", vb::ZipResultText(code), code);
  return code;
}
