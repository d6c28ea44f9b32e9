#include "app/app_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "app/application.h"
#include "app/command_line.h"
#include "app/launch_files.h"
#include "app/single_instance.h"
#include "shell/desktop_module.h"
#include "shell/http/http_shell.h"
#include "util/idle_trim.h"
#include "util/start_trace.h"
#include "util/stop_request.h"

namespace quirlo {
namespace fs = std::filesystem;

namespace {

// The single-instance socket of this process. The listener's thread holds it for the life of the
// process and is never joined, so the socket file is removed at the end here.
std::optional<fs::path> g_socket_file;

// Background threads (listener, pool) are never joined; ending the process here keeps them from
// ever seeing the application go away under them.
[[noreturn]] void end_process(int exit_code) {
  if (g_socket_file) ::unlink(g_socket_file->c_str());
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

void report_setup_failure(const AppError& error) {
  std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
               error.text().c_str());
}

// A workspace that cannot be opened is shown by the page, which offers the ways on; any other
// set-up failure ends the program with its reason.
void handle_setup_failure(const Application& app, const AppError& error) {
  report_setup_failure(error);
  if (const WorkspaceProblem* problem = app.workspace_problem()) {
    std::fprintf(stderr, "quirlo: the workspace cannot be opened (%s): %s\n", problem->kind.c_str(),
                 problem->file.c_str());
    return;
  }
  end_process(1);
}

int g_signal_pipe = -1;

extern "C" void forward_shutdown_signal(int signal) {
  const unsigned char number = static_cast<unsigned char>(signal);
  ssize_t written = ::write(g_signal_pipe, &number, 1);
  (void)written;
}

// SIGTERM and SIGINT end the shell's loop (`quit`), so the process ends through the same path as
// a closed window (pending writes finished, the log folded in); a second one ends it at once. A
// handler, not a blocked mask, so helper programs the process starts keep the signals' usual
// meaning.
void end_in_order_on_signals(std::function<void()> quit) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  g_signal_pipe = pipe[1];
  std::thread([quit = std::move(quit), read_end = pipe[0]] {
    unsigned char number = 0;
    for (int received = 0;;) {
      ssize_t got = ::read(read_end, &number, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1) return;
      if (++received > 1) end_process(128 + number);
      // Work in progress (an import) gives up and rolls back instead of holding up the end.
      request_process_stop();
      quit();
    }
  }).detach();
  struct sigaction action {};
  action.sa_handler = forward_shutdown_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

[[noreturn]] void run_serve(Application& app, SetupInput input, int port) {
  HttpShell shell(app.page_call_handler());
  end_in_order_on_signals([&shell] { shell.quit(0); });
  app.attach(shell);
  Result<int> bound = shell.bind(port);
  if (!bound.ok()) {
    std::fprintf(stderr, "quirlo: %s\n", bound.error().text().c_str());
    end_process(1);
  }
  std::promise<Status> set_up;
  std::future<Status> result = set_up.get_future();
  shell.run_on_main([&] { set_up.set_value(app.setup(std::move(input))); });
  Status status = result.get();
  if (!status.ok()) handle_setup_failure(app, status.error());

  trace_start_phase("address printed");
  std::printf("%s\n", shell.address().c_str());
  std::fflush(stdout);
  shell.serve();
  app.finish_pending_writes();
  end_process(shell.exit_code());
}

// The main window of the application configuration.
WindowSpec main_window_spec() {
  WindowSpec spec;
  spec.label = "main";
  spec.url = "index.html";
  spec.title = "栖页 (Quirlo)";
  spec.width = 1320;
  spec.height = 840;
  spec.min_width = 900;
  spec.min_height = 600;
  spec.overlay_title_bar = true;
  return spec;
}

[[noreturn]] void run_desktop(Application& app, const DesktopModule& desktop, SetupInput input) {
  auto made = desktop.make_shell(app.page_call_handler());
  if (!made.ok()) {
    std::fprintf(stderr, "quirlo: %s\n", made.error().text().c_str());
    end_process(1);
  }
  WindowShell& shell = **made;
  // The window's loop is ended on its own thread.
  end_in_order_on_signals([&shell] { shell.run_on_main([&shell] { shell.quit(0); }); });
  trace_start_phase("shell made");
  app.attach(shell);
  WindowSpec main_window = main_window_spec();
  // The quick-capture page's own web process, the shortcut and the tray compete with the main
  // window's start, so they come once its first page shows (or its start failed).
  main_window.on_started = [&app] { app.start_after_first_page(); };
  if (Status window = shell.create_window(main_window); !window.ok()) {
    std::fprintf(stderr, "quirlo: %s\n", window.error().text().c_str());
    end_process(1);
  }
  trace_start_phase("window made, its load started");
  input.quick_capture_later = true;
  if (Status status = app.setup(std::move(input)); !status.ok()) {
    handle_setup_failure(app, status.error());
  }
  trace_start_phase("workspace set up");
  const int exit_code = shell.run();
  app.finish_pending_writes();
  end_process(exit_code);
}

// The display the window would go to; without one the desktop module is not even opened.
std::optional<std::string> display_named() {
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = process_environment(name);
    if (value != nullptr && *value != '\0') return std::string(name) + "=" + value;
  }
  return std::nullopt;
}

InstanceClaim claim_instance(const LaunchPlace& place, const std::vector<std::string>& files) {
  Result<fs::path> folder = socket_folder(process_environment);
  if (!folder.ok()) return {};
  std::string name =
      socket_file_name(instance_key(single_instance_key(process_environment), place));
  InstanceClaim claim = claim_single_instance(*folder / name, files);
  if (claim.forwarded) std::fputs(hand_over_text(place).c_str(), stderr);
  return claim;
}

}  // namespace

int app_main(const std::vector<std::string>& arguments) {
  use_one_heap();
  keep_heap_end_until_idle();
  trace_start_phase("main");
  Result<CommandLine> parsed = parse_command_line(arguments);
  if (!parsed.ok()) {
    std::fprintf(stderr, "quirlo: %s\n%s", parsed.error().text().c_str(), usage_text().c_str());
    return 2;
  }
  CommandLine& line = *parsed;
  if (line.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::puts(kVersionText);
    return 0;
  }

  std::error_code ec;
  fs::path working_dir = fs::current_path(ec);
  std::vector<std::string> files =
      launch_file_list(line.arguments, ec ? std::nullopt : std::optional<fs::path>(working_dir));
  // Without a display (or when asked) the interface is served on loopback instead.
  LaunchPlace place{line.base_dir, current_executable(),
                    line.serve ? std::nullopt : display_named()};
  const DesktopModule* desktop = nullptr;
  if (place.display) {
    Result<const DesktopModule*> opened = open_desktop_module(place.executable);
    if (!opened.ok()) {
      std::fprintf(stderr,
                   "quirlo: %s\n`quirlo --serve` serves the interface to a browser instead.\n",
                   opened.error().text().c_str());
      return 1;
    }
    if ((*opened)->available())
      desktop = *opened;
    else
      place.display.reset();
  }
  trace_start_phase("desktop module opened");
  InstanceClaim claim = claim_instance(place, files);
  if (claim.forwarded) return 0;

  if (claim.listener) g_socket_file = claim.listener->path();
  SetupInput input{line.base_dir, place.executable, std::move(files), std::move(claim.listener)};
  Application app;
  if (desktop != nullptr) run_desktop(app, *desktop, std::move(input));
  run_serve(app, std::move(input), line.port);
}

}  // namespace quirlo
