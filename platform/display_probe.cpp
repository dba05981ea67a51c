/*
 * Finds out whether a display answers by connecting to it and closing the connection at once,
 * without speaking its protocol. The environment names the candidates: the Wayland socket is tried
 * first, then the X display, whose name is parsed into a host and a number. A local X display is
 * reached through Unix sockets, another host through TCP.
 */
#include "platform/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vb {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool ConnectUnix(const std::string& path, bool abstractName) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t offset = abstractName ? 1 : 0;
  // The path must leave at least one byte free, which the zeroed address keeps as the terminating
  // null.
  if (path.size() + offset >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path + offset, path.data(), path.size());
  // An abstract name starts with a null byte and is exactly as long as the length says, so no
  // closing null is counted; a path counts its own.
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstractName ? 0 : 1));
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
  close(fd);
  return ok;
}

// A TCP connection within two seconds; a display on another host must not hang the start.
bool ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return false;
  bool ok = false;
  for (addrinfo* ai = list; ai && !ok; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      // The socket does not block, so the connection may still be under way. It becomes writable
      // when the attempt ends, well or badly, and SO_ERROR tells which.
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      ok = poll(&p, 1, 2000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
           error == 0;
    }
    close(fd);
  }
  freeaddrinfo(list);
  return ok;
}

bool WaylandAnswers(const std::string& name) {
  if (name.empty()) return false;
  // An absolute name is the socket's path itself; other names lie in the runtime directory.
  if (name[0] == '/') return ConnectUnix(name, false);
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  return !runtime.empty() && ConnectUnix(runtime + "/" + name, false);
}

bool XAnswers(const std::string& display) {
  XDisplayAddress address;
  if (!ParseXDisplay(display, address)) return false;
  if (address.host.empty() || address.host == "unix") {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(address.number);
    // An X server may listen on the socket file, on the abstract name of the same text, or on
    // both.
    return ConnectUnix(socket, false) || ConnectUnix(socket, true);
  }
  // X display n listens on TCP port 6000 + n, so "host:1" means port 6001.
  return ConnectTcp(address.host, 6000 + address.number);
}

}  // namespace

bool ParseXDisplay(const std::string& display, XDisplayAddress& address) {
  // The last colon separates the number, because an IPv6 host has colons of its own.
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos || colon + 1 >= display.size()) return false;
  address.host = display.substr(0, colon);
  const std::string rest = display.substr(colon + 1);
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  // Six digits at most keep atoi in range. Only a screen number may follow: ":0.1" gives display
  // 0, while ":0x" is refused.
  if (digits == 0 || digits > 6 || (digits < rest.size() && rest[digits] != '.')) return false;
  address.number = std::atoi(rest.substr(0, digits).c_str());
  // "[::1]:0" and "::1:0" name an IPv6 host.
  if (address.host.size() > 1 && address.host.front() == '[' && address.host.back() == ']')
    address.host = address.host.substr(1, address.host.size() - 2);
  else if (!address.host.empty() && address.host.back() == ':')
    address.host.pop_back();
  return true;
}

bool DisplayAvailable() {
  const std::string x = Env("DISPLAY");
  const std::string wayland = Env("WAYLAND_DISPLAY");
  if (x.empty() && wayland.empty()) return false;
  // A Qt platform chosen by the user counts as a display without any probing, provided one of the
  // two variables is set.
  if (!Env("QT_QPA_PLATFORM").empty()) return true;
  return WaylandAnswers(wayland) || XAnswers(x);
}

}  // namespace vb
