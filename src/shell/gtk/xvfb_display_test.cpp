#include "shell/gtk/xvfb_display.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

// Last: its macros (None, Status, ...) would break the headers above.
#include <X11/Xlib.h>

namespace quirlo::testing {
namespace {

// A server that ends before it is ready, as one that lost its display to another test process
// does ("could not create socket"), is tried again.
TEST(XvfbDisplayTest, AServerThatEndsBeforeItIsReadyIsStartedAgain) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  TempDir dir;
  const auto tried = dir / "tried";
  const std::string mark = "'" + tried.string() + "'";
  write_text(dir / "Xvfb", "#!/bin/sh\n[ -e " + mark + " ] || { touch " + mark +
                               "; exit 1; }\nexec /usr/bin/Xvfb \"$@\"\n");
  ::chmod((dir / "Xvfb").c_str(), 0755);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (dir.path().string() + ":" + path).c_str(), 1);
  const std::string display = start_xvfb();
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(std::filesystem::exists(tried));
  EXPECT_EQ(display.rfind(':', 0), 0u) << display;
  EXPECT_GT(display.size(), 1u);
}

// Clients reach the server on its abstract socket; no socket file in /tmp/.X11-unix answers for
// it, so nothing is left there when the server is killed with the tests.
TEST(XvfbDisplayTest, TheServerListensWithoutASocketFile) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const std::string display = start_xvfb();
  ASSERT_EQ(display.rfind(':', 0), 0u) << display;
  Display* client = XOpenDisplay(display.c_str());
  EXPECT_NE(client, nullptr);
  if (client != nullptr) XCloseDisplay(client);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string file = "/tmp/.X11-unix/X" + display.substr(1);
  file.copy(address.sun_path, sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << file;
  ::close(fd);
}

}  // namespace
}  // namespace quirlo::testing
