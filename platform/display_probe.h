#pragma once
// Whether the windows can be shown: a display is named and answers.
#include <string>

namespace vb {

// True when DISPLAY or WAYLAND_DISPLAY names a display. A named display that does not answer
// still counts when QT_QPA_PLATFORM chooses a platform explicitly (the offscreen platform needs no
// server); otherwise it must accept a connection: the Wayland socket, or the X server's local
// socket (or its TCP port for a display on another host). A scheduled run whose environment
// carries a stale DISPLAY thus runs on the terminal instead of failing to open its windows.
bool DisplayAvailable();

// The X display's connection target, for tests: ":1" -> the local socket of display 1,
// "host:10.0" -> host and port 6010. False when the text is not a display name.
struct XDisplayAddress {
  std::string host;  // empty or "unix": the local socket
  int number = 0;
};
bool ParseXDisplay(const std::string& display, XDisplayAddress& address);

}  // namespace vb
