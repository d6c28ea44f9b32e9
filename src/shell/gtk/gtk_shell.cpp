/*
 * Creates, tracks and closes the desktop windows and runs the GTK loop they live in. create_window
 * fills a DesktopWindow, hands its address to the GTK signal handlers and stores it by label; the
 * handlers turn window events into messages for the page or into close requests. However a
 * window's widget is destroyed, on_destroy leads to forget, which frees the record and quits once
 * no window is left. Window calls from another thread are run on the loop's thread while their
 * caller waits. The shell is registered in current_shell from its constructor to its destructor,
 * which keeps a second one from being made.
 */
#include "shell/gtk/gtk_shell.h"

#include <atomic>

#include "shell/gtk/gtk_shell_impl.h"
#include "shell/gtk/page_request.h"
#include "util/random.h"
#include "util/start_trace.h"

namespace quirlo {
namespace {

// Process-wide, so a late callback of an earlier shell never matches a window of this one.
uint64_t next_window_serial() {
  // Counting starts at 1, so 0, the serial of a DesktopWindow not yet set up, matches no created
  // window.
  static std::atomic<uint64_t> serial{1};
  return serial++;
}

AppError window_not_found(const std::string& label) {
  return AppError::plain("window not found: " + label);
}

DesktopWindow& window_of(gpointer data) { return *static_cast<DesktopWindow*>(data); }

// Passes the serial and not the pointer, because the window may be gone by the time request_close
// looks it up again.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  DesktopWindow& window = window_of(data);
  window.shell->request_close(window.serial);
  return TRUE;  // the shell destroys the window itself once the close goes ahead
}

// forget frees the DesktopWindow that data points to, so nothing here may touch the window after
// that call.
void on_destroy(GtkWidget*, gpointer data) {
  DesktopWindow& window = window_of(data);
  window.shell->forget(&window);
}

void on_active_changed(GObject* object, GParamSpec*, gpointer data) {
  DesktopWindow& window = window_of(data);
  const bool active = gtk_window_is_active(GTK_WINDOW(object)) != 0;
  // A tooltip the page showed would stay above the dialog that took the focus (printing, a file
  // chooser): the view drops it, and takes the next one the page names.
  if (!active && window.view != nullptr) {
    gtk_widget_set_has_tooltip(GTK_WIDGET(window.view), FALSE);
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(window.view));
  }
  window.shell->deliver(window, "focus", "", Json(active));
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  trace_start_phase("window mapped");
  return FALSE;
}

// GTK sends this event for moves as well, so the last size is kept and the page hears of real size
// changes alone: a window dragged at 800 by 600 sends nothing, one pulled to 801 by 600 does.
// FALSE lets GTK's own handling go on.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  DesktopWindow& window = window_of(data);
  if (event->width != window.width || event->height != window.height) {
    window.width = event->width;
    window.height = event->height;
    window.shell->deliver(window, "resize", "", nullptr);
  }
  return FALSE;
}

// Leading slashes are dropped before one is added, so "index.html" and "//index.html" both give
// the origin plus "/index.html", and "" or "/" gives the origin plus "/".
std::string page_address(const std::string& url) {
  size_t start = url.find_first_not_of('/');
  return std::string(kAppOrigin) + "/" + (start == std::string::npos ? "" : url.substr(start));
}

}  // namespace

GtkShell::Impl*& current_shell() {
  static GtkShell::Impl* shell = nullptr;
  return shell;
}

bool desktop_available() {
  // GTK is started on the first call and the answer kept, a failure included, so later calls cost
  // nothing and do not try again. The program name is set first because GDK derives the windows'
  // class from it.
  static const bool available = [] {
    g_set_prgname("quirlo");
    const bool opened = gtk_init_check(nullptr, nullptr) != 0;
    trace_start_phase("gtk started");
    return opened;
  }();
  return available;
}

GtkShell::Impl::Impl(PageCallHandler page_handler)
    : handler(std::move(page_handler)), loop(g_main_loop_new(nullptr, FALSE)) {
  shared_web_context();
  current_shell() = this;
}

GtkShell::Impl::~Impl() {
  // Keeps forget from calling quit when the last window is destroyed below.
  shutting_down = true;
  // Closed before the command thread is waited for: this thread no longer runs the loop, so a
  // command waiting in on_loop would otherwise never be answered.
  queue->close();
  commands.reset();  // runs what was sent; a call of it that needs the loop fails at once
  unbind_all();
  remove_all_trays();
  // The widgets are collected first because destroying one erases its entry from windows through
  // forget, which would break a loop over the map.
  std::vector<GtkWidget*> open;
  for (auto& [label, window] : windows) open.push_back(window->window);
  for (GtkWidget* widget : open) gtk_widget_destroy(widget);
  windows.clear();
  release_pending_requests();
  current_shell() = nullptr;
  g_main_loop_unref(loop);
}

DesktopWindow* GtkShell::Impl::find(const std::string& label) {
  auto found = windows.find(label);
  return found == windows.end() ? nullptr : found->second.get();
}

DesktopWindow* GtkShell::Impl::find_serial(uint64_t serial) {
  for (auto& [label, window] : windows) {
    if (window->serial == serial) return window.get();
  }
  return nullptr;
}

DesktopWindow* GtkShell::Impl::find_view(WebKitWebView* view) {
  for (auto& [label, window] : windows) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

// The application decides first (it may keep the window, hidden); then the page's own close
// handlers run, and the window goes when they have settled.
void GtkShell::Impl::request_close(uint64_t serial) {
  DesktopWindow* window = find_serial(serial);
  // Another click on the close button while the page's handlers are still running is ignored here.
  if (window == nullptr || window->closing) return;
  // Copied, since the handler may destroy the window and with it the string that holds the label.
  std::string label = window->label;
  if (close_handler && close_handler(label)) return;
  window = find_serial(serial);  // the handler may have destroyed it
  if (window == nullptr) return;
  window->closing = true;
  run_close_handlers(*window);
}

// Takes a serial so that a late call finds nothing when the window has already gone, even if a new
// window bears the same label.
void GtkShell::Impl::close_now(uint64_t serial) {
  if (DesktopWindow* window = find_serial(serial)) gtk_widget_destroy(window->window);
}

void GtkShell::Impl::forget(DesktopWindow* window) {
  auto found = windows.find(window->label);
  // The entry must hold this very window and not merely its label before it is erased.
  if (found == windows.end() || found->second.get() != window) return;
  windows.erase(found);
  if (windows.empty() && !shutting_down) quit(0);
}

// Also queued, so a quit from another thread just before the loop starts is not lost.
void GtkShell::Impl::quit(int code) {
  exit_code = code;
  // run() checks this before it enters the loop, because g_main_loop_run would override a
  // g_main_loop_quit that came earlier.
  quit_requested = true;
  g_main_loop_quit(loop);
  queue->post([main_loop = loop] { g_main_loop_quit(main_loop); });
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here, where Impl is complete, as unique_ptr needs the whole type to delete it.
GtkShell::~GtkShell() = default;

Result<std::unique_ptr<GtkShell>> make_gtk_shell(PageCallHandler handler) {
  if (!desktop_available()) return AppError::plain("no display can be opened");
  if (current_shell() != nullptr) return AppError::plain("a desktop shell is already running");
  return std::make_unique<GtkShell>(std::make_unique<GtkShell::Impl>(std::move(handler)));
}

int GtkShell::run() {
  trace_start_phase("main loop");
  // With no window the loop is not entered: it normally ends when forget removes the last one, and
  // that would not happen.
  if (!impl_->quit_requested && !impl_->windows.empty()) g_main_loop_run(impl_->loop);
  // Must come before finish_commands: this thread is about to block, so a command that waits for
  // the loop has to fail instead of holding up the commands behind it.
  impl_->queue->close();
  // A save sent just before the end is still written, before the caller closes the workspace.
  impl_->finish_commands();
  return impl_->exit_code;
}

// Commands run one at a time in order, so once this marker has run, all those posted before it
// have too. Called from the command thread itself, it would wait for ever.
void GtkShell::Impl::finish_commands() {
  std::promise<void> done;
  commands->post([&done] { done.set_value(); });
  done.get_future().wait();
}

void GtkShell::quit(int exit_code) { impl_->quit(exit_code); }

void GtkShell::run_on_main(std::function<void()> task) { impl_->queue->post(std::move(task)); }

void GtkShell::Impl::emit_event(const std::string* label, const std::string& event,
                                const Json& payload) {
  // The label is copied because the task may run after the caller's string is gone. Windows are
  // matched when the task runs, so an event for a label that has no window by then is dropped.
  std::optional<std::string> only = label ? std::optional<std::string>(*label) : std::nullopt;
  queue->post([shell = this, only, event, payload] {
    for (auto& [name, window] : shell->windows) {
      if (!only || name == *only) shell->deliver(*window, "event", event, payload);
    }
  });
}

void GtkShell::emit(const std::string& event, const Json& payload) {
  impl_->emit_event(nullptr, event, payload);
}

void GtkShell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  impl_->emit_event(&label, event, payload);
}

Status GtkShell::create_window(const WindowSpec& spec) {
  // From another thread the method calls itself on the loop's thread, where off_loop() is false
  // and the work below is done. Capturing spec by reference is sound because the caller waits. The
  // other window calls use the same pattern.
  if (impl_->off_loop())
    return impl_->on_loop<Status>([&] { return create_window(spec); }, loop_ended());
  Impl& shell = *impl_;
  if (spec.label.empty()) return AppError::plain("a window needs a label");
  if (shell.find(spec.label)) {
    return AppError::plain("a window labelled " + spec.label + " already exists");
  }
  // Allocated on the heap so its address stays the same when ownership moves into the map; the
  // signal handlers below keep that address.
  auto owned = std::make_unique<DesktopWindow>();
  DesktopWindow& window = *owned;
  window.shell = &shell;
  window.serial = next_window_serial();
  window.label = spec.label;
  window.key = random_hex(20);
  window.on_started = spec.on_started;
  window.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  gtk_window_set_title(gtk_window, spec.title.c_str());
  gtk_window_set_default_size(gtk_window, spec.width, spec.height);
  // A side left unset becomes 0, which sets no minimum for it: a min_width of 400 alone gives 400
  // by 0.
  if (spec.min_width || spec.min_height) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width.value_or(0);
    hints.min_height = spec.min_height.value_or(0);
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(gtk_window, spec.resizable);
  gtk_window_set_decorated(gtk_window, spec.decorations);
  // The page draws its own title area, drag regions and window buttons over the top of the
  // window: a title bar of GTK's own that never shows asks the window manager for no frame, so
  // one set of buttons shows, while GTK keeps the border the window is resized by.
  if (spec.decorations && spec.overlay_title_bar) {
    GtkWidget* title_bar = gtk_event_box_new();
    // Without this, gtk_widget_show_all at the end would show the title bar too.
    gtk_widget_set_no_show_all(title_bar, TRUE);
    gtk_window_set_titlebar(gtk_window, title_bar);
  }
  gtk_window_set_keep_above(gtk_window, spec.always_on_top);
  if (spec.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);

  window.view = shell.make_view(window);
  gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(window.view));
  g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete), &window);
  g_signal_connect(window.window, "destroy", G_CALLBACK(on_destroy), &window);
  g_signal_connect(window.window, "notify::is-active", G_CALLBACK(on_active_changed), &window);
  g_signal_connect(window.window, "configure-event", G_CALLBACK(on_configure), &window);
  g_signal_connect(window.window, "map-event", G_CALLBACK(on_mapped), &window);
  hold_early_keys(window);
  // Entered before the load starts, so that lookups by label, serial or view already find the
  // window while its page loads.
  shell.windows.emplace(spec.label, std::move(owned));

  webkit_web_view_load_uri(window.view, page_address(spec.url).c_str());
  if (!spec.shown) {
    gtk_widget_show(GTK_WIDGET(window.view));  // shown with its window later
    return {};
  }
  gtk_widget_show_all(window.window);
  gtk_window_present(gtk_window);
  return {};
}

bool GtkShell::window_exists(const std::string& label) {
  // Once the loop has ended, a caller on another thread is told false.
  if (impl_->off_loop()) return impl_->on_loop<bool>([&] { return window_exists(label); }, false);
  return impl_->find(label) != nullptr;
}

Status GtkShell::show_window(const std::string& label) {
  if (impl_->off_loop())
    return impl_->on_loop<Status>([&] { return show_window(label); }, loop_ended());
  DesktopWindow* window = impl_->find(label);
  if (!window) return window_not_found(label);
  // Shows the window widget alone, which is enough because create_window has already shown the
  // view inside it.
  gtk_widget_show(window->window);
  return {};
}

Status GtkShell::hide_window(const std::string& label) {
  if (impl_->off_loop())
    return impl_->on_loop<Status>([&] { return hide_window(label); }, loop_ended());
  DesktopWindow* window = impl_->find(label);
  if (!window) return window_not_found(label);
  // A hidden window stays in the map: its label remains taken and the loop keeps running.
  gtk_widget_hide(window->window);
  return {};
}

Status GtkShell::focus_window(const std::string& label) {
  if (impl_->off_loop())
    return impl_->on_loop<Status>([&] { return focus_window(label); }, loop_ended());
  DesktopWindow* window = impl_->find(label);
  if (!window) return window_not_found(label);
  // Presenting also shows a window that was hidden.
  gtk_window_present(GTK_WINDOW(window->window));
  return {};
}

Status GtkShell::unminimize_window(const std::string& label) {
  if (impl_->off_loop())
    return impl_->on_loop<Status>([&] { return unminimize_window(label); }, loop_ended());
  DesktopWindow* window = impl_->find(label);
  if (!window) return window_not_found(label);
  gtk_window_deiconify(GTK_WINDOW(window->window));
  return {};
}

Status GtkShell::center_window(const std::string& label) {
  if (impl_->off_loop())
    return impl_->on_loop<Status>([&] { return center_window(label); }, loop_ended());
  DesktopWindow* window = impl_->find(label);
  if (!window) return window_not_found(label);
  GdkDisplay* display = gtk_widget_get_display(window->window);
  // Null until the window is realized, for instance when it was created hidden; the primary
  // monitor is used then.
  GdkWindow* surface = gtk_widget_get_window(window->window);
  GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface)
                                : gdk_display_get_primary_monitor(display);
  // Some displays, such as Wayland ones, report no primary monitor, so the first one is taken.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return AppError::plain("no monitor to centre the window on");
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window->window), &width, &height);
  // The work area leaves out panels and has its own origin. On a second monitor with its area at
  // 1920, 0 and 1920 by 1040 in size, an 800 by 600 window goes to x = 1920 + 560 = 2480 and y =
  // 220.
  gtk_window_move(GTK_WINDOW(window->window), area.x + (area.width - width) / 2,
                  area.y + (area.height - height) / 2);
  return {};
}

Status GtkShell::destroy_window(const std::string& label) {
  if (impl_->off_loop())
    return impl_->on_loop<Status>([&] { return destroy_window(label); }, loop_ended());
  DesktopWindow* window = impl_->find(label);
  if (!window) return window_not_found(label);
  // Skips both the close handler and the page's own close handlers. The record is freed before
  // this returns, and destroying the last window ends the loop.
  gtk_widget_destroy(window->window);
  return {};
}

Result<bool> GtkShell::is_window_visible(const std::string& label) {
  if (impl_->off_loop())
    return impl_->on_loop<Result<bool>>([&] { return is_window_visible(label); }, loop_ended());
  DesktopWindow* window = impl_->find(label);
  if (!window) return window_not_found(label);
  // Tells whether the window is shown or hidden; a minimized or covered window still counts as
  // visible.
  return gtk_widget_get_visible(window->window) != 0;
}

Result<bool> GtkShell::is_window_focused(const std::string& label) {
  if (impl_->off_loop())
    return impl_->on_loop<Result<bool>>([&] { return is_window_focused(label); }, loop_ended());
  DesktopWindow* window = impl_->find(label);
  if (!window) return window_not_found(label);
  return gtk_window_is_active(GTK_WINDOW(window->window)) != 0;
}

void GtkShell::set_close_request_handler(std::function<bool(const std::string&)> handler) {
  // A handler that returns true keeps the window; with an empty one, request_close goes straight
  // on to the page's handlers.
  impl_->close_handler = std::move(handler);
}

}  // namespace quirlo
