/*
 * Waits for a typed line with poll and remembers when standard input has ended.
 */
#include "platform/console_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vb {

bool InputIsTerminal() { return isatty(0) == 1; }

bool WaitForInputLine(int timeoutMs) {
  static bool inputEnded = false;
  if (inputEnded) {
    // Polling no descriptors just sleeps, so a countdown keeps its pace after the input has ended.
    if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
    return false;
  }
  pollfd fd{0, POLLIN, 0};
  int r = poll(&fd, 1, timeoutMs);
  if (r <= 0) return false;
  if (!(fd.revents & POLLIN)) {
    // Hung up or not readable: no line will ever come.
    inputEnded = true;
    return false;
  }
  // Single-byte reads leave whatever follows the newline for the next call.
  char c;
  for (;;) {
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      inputEnded = true;
      return false;
    }
    if (c == '\n') return true;
  }
}

}  // namespace vb
