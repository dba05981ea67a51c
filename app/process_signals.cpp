/*
 * Ignores two signals process-wide, so the failing write itself returns the error.
 */
#include "app/process_signals.h"

#include <signal.h>

namespace vb {

void IgnoreRunEndingSignals() {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace vb
