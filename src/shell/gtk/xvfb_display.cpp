#include "shell/gtk/xvfb_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xlib.h>

namespace quirlo::testing {
namespace {

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::filesystem::path candidate =
        std::filesystem::path(folders.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Server processes that fail to start are tried again this many times in all.
constexpr int kAttempts = 5;
// A guard against a hang only: a busy machine can take long to start a server.
constexpr int kStartTimeoutMs = 120'000;

// Openbox, as on a user's desktop: windows are managed, mapped where asked and take the focus.
// Ready once it owns the screen's window-manager selection.
void start_window_manager() {
  if (!on_path("openbox")) return;
  pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const Atom selection = XInternAtom(display, "WM_S0", False);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (XGetSelectionOwner(display, selection) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  XCloseDisplay(display);
}

// Whatever this process started and still runs at exit (the X server, the window manager, the
// web views' helper processes) could write into the private home while it is removed: it ends
// first, without a chance to write.
void end_own_children() {
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    std::string parent;
    if (!(rest >> state >> parent) || parent != self) continue;
    const pid_t child = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    ::kill(child, SIGKILL);
    // Another waiter (GLib's child watch) may reap it first; either way it has ended.
    ::waitpid(child, nullptr, 0);
  }
}

}  // namespace

// Xvfb writes the display number it chose to the -displayfd descriptor once it accepts clients.
// It listens only on its abstract socket ("@/tmp/.X11-unix/XN", which clients try first): that
// socket ends with the server however it ends, where the socket file in /tmp/.X11-unix would stay
// behind a killed server.
std::string start_xvfb() {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {};
    std::string fd_text = std::to_string(pipe_ends[1]);
    pid_t child = ::fork();
    if (child < 0) {
      ::close(pipe_ends[0]);
      ::close(pipe_ends[1]);
      return {};
    }
    if (child == 0) {
      ::close(pipe_ends[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server ends with the tests
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-nolisten", "unix", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_ends[1]);
    std::string number;
    pollfd wait{pipe_ends[0], POLLIN, 0};
    while (::poll(&wait, 1, kStartTimeoutMs) > 0) {
      char c = 0;
      if (::read(pipe_ends[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(pipe_ends[0]);
    if (!number.empty()) return ":" + number;
    // Xvfb picks a free display itself, but servers that other test processes start at the
    // same moment can pick the same one, and the later one fails to make its socket.
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }
  return {};
}

namespace {

std::string start() {
  if (!on_path("Xvfb")) return "Xvfb is not installed; the desktop tests need it";
  const std::string display = start_xvfb();
  if (display.empty()) return "Xvfb did not start";
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);  // the file chooser keeps its settings here
  // No session bus: no tray host, no notification server, nothing of the developer's desktop.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quirlo-test-bus", 1);
  static const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                            ("quirlo-desktop-test-" + std::to_string(::getpid()));
  std::atexit([] {
    end_own_children();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  });
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    std::filesystem::create_directories(home / name);
    ::setenv(name, (home / name).c_str(), 1);
  }
  start_window_manager();
  return {};
}

}  // namespace

const std::string& start_private_display() {
  static const std::string failure = start();
  return failure;
}

}  // namespace quirlo::testing
