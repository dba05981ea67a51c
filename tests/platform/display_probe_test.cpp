/*
 * Checks how a display name is split into host and number, and when a display counts as available.
 * A name in the environment is not enough: something must accept a connection at the socket it
 * points to, unless a Qt platform is chosen by name.
 */
#include "platform/display_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vb {
namespace {

// The last colon parts host and number, so "::1:4" is host ::1 and display 4. A screen after the
// dot is dropped, as are brackets around the host.
TEST(DisplayProbe, ParsesDisplayNames) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int number;
  } cases[] = {
      {":0", true, "", 0},          {":1.0", true, "", 1},
      {"unix:2", true, "unix", 2},  {"localhost:10.0", true, "localhost", 10},
      {"[::1]:3", true, "::1", 3},  {"::1:4", true, "::1", 4},
      {"", false, "", 0},           {"0", false, "", 0},
      {":", false, "", 0},          {":x", false, "", 0},
      {":1x", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    XDisplayAddress address;
    ASSERT_EQ(ParseXDisplay(c.text, address), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.number, c.number);
  }
}

TEST(DisplayProbe, ANamedDisplayCountsOnlyWhenItAnswersOrAPlatformIsChosen) {
  vbtest::TempDir temp;
  vbtest::ScopedEnv env;
  env.Set("XDG_RUNTIME_DIR", temp.path()).Unset("DISPLAY").Unset("QT_QPA_PLATFORM");
  env.Unset("WAYLAND_DISPLAY");
  EXPECT_FALSE(DisplayAvailable());  // nothing named
  env.Set("WAYLAND_DISPLAY", "wayland-test");
  EXPECT_FALSE(DisplayAvailable());  // named, but no compositor listens

  // A listening socket where the name points makes it a display.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = temp / "wayland-test";
  // The last byte stays zero from the initialisation, which ends the path.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // No accept is needed, as the kernel completes connections into the backlog.
  ASSERT_EQ(listen(fd, 1), 0);
  EXPECT_TRUE(DisplayAvailable());
  close(fd);
  // Closing does not remove the socket's file.
  unlink(path.c_str());
  EXPECT_FALSE(DisplayAvailable());

  // A platform chosen by name (the offscreen one needs no server) is trusted.
  env.Set("QT_QPA_PLATFORM", "offscreen");
  EXPECT_TRUE(DisplayAvailable());
}

}  // namespace
}  // namespace vb
