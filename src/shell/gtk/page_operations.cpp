// What a page asks of the shell itself: events for the other windows, its own window's
// operations and notifications.
#include <string_view>

#include "shell/gtk/gtk_shell_impl.h"
#include "util/start_trace.h"

namespace quirlo {
namespace {

using Operation = CommandReply (*)(GtkShell::Impl&, DesktopWindow&, const Json&);

std::optional<std::string> text_field(const Json& args, std::string_view key) {
  const Json* value = json_field(args, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

CommandReply done() { return CommandReply::success(nullptr); }

CommandReply set_title(GtkShell::Impl&, DesktopWindow& window, const Json& args) {
  std::optional<std::string> title = text_field(args, "title");
  if (!title) return CommandReply::failure("invalid title");
  gtk_window_set_title(GTK_WINDOW(window.window), title->c_str());
  trace_start_phase("title set: ", *title);
  return done();
}

CommandReply started(GtkShell::Impl& shell, DesktopWindow& window, const Json&) {
  trace_start_phase("page started: ", window.label);
  if (start_trace_wanted()) shell.trace_page_timings(window);
  shell.end_start(window);
  return done();
}

// The page's first script has run: the keys held until now can go to it.
CommandReply keys_ready(GtkShell::Impl&, DesktopWindow& window, const Json&) {
  pass_held_keys(window);
  return done();
}

// GTK 3 has one theme preference for the whole application, not one per window.
CommandReply set_theme(GtkShell::Impl&, DesktopWindow&, const Json& args) {
  std::optional<std::string> theme = text_field(args, "theme");
  if (!theme || (*theme != "light" && *theme != "dark"))
    return CommandReply::failure("invalid theme");
  // Each set, even to the value it has, makes GTK parse its theme again: a tenth of a second of
  // the main thread, which every window's start asks for.
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  if ((dark != FALSE) != (*theme == "dark")) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? FALSE : TRUE, nullptr);
  }
  return done();
}

CommandReply minimize(GtkShell::Impl&, DesktopWindow& window, const Json&) {
  gtk_window_iconify(GTK_WINDOW(window.window));
  return done();
}

CommandReply toggle_maximize(GtkShell::Impl&, DesktopWindow& window, const Json&) {
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  if (gtk_window_is_maximized(gtk_window)) {
    gtk_window_unmaximize(gtk_window);
  } else {
    gtk_window_maximize(gtk_window);
  }
  return done();
}

// A frameless window moves with the pointer while the button pressed on its drag region is held.
// The move starts from the press (its button, point and time): the pointer may have moved on
// before the page's request arrives. A button already released starts nothing, else the window
// would follow a pointer no button holds.
CommandReply start_dragging(GtkShell::Impl&, DesktopWindow& window, const Json&) {
  std::optional<DesktopWindow::Press> press = window.held_press;
  window.held_press.reset();
  if (!press) return done();
  gtk_window_begin_move_drag(GTK_WINDOW(window.window), static_cast<gint>(press->button),
                             press->x_root, press->y_root, press->time);
  return done();
}

CommandReply is_maximized(GtkShell::Impl&, DesktopWindow& window, const Json&) {
  return CommandReply::success(gtk_window_is_maximized(GTK_WINDOW(window.window)) != 0);
}

// Both answer first; the window goes on a later turn of the loop.
CommandReply close(GtkShell::Impl& shell, DesktopWindow& window, const Json&) {
  shell.queue->post([&shell, serial = window.serial] { shell.request_close(serial); });
  return done();
}

CommandReply destroy(GtkShell::Impl& shell, DesktopWindow& window, const Json&) {
  shell.queue->post([&shell, serial = window.serial] { shell.close_now(serial); });
  return done();
}

}  // namespace

CommandReply GtkShell::Impl::page_emit(const Json& args) {
  std::optional<std::string> event = text_field(args, "event");
  if (!event) return CommandReply::failure("invalid event");
  const Json* payload = json_field(args, "payload");
  emit_event(nullptr, *event, payload ? *payload : Json(nullptr));
  return done();
}

CommandReply GtkShell::Impl::window_operation(DesktopWindow& window, const std::string& name,
                                              const Json& args) {
  static const std::pair<std::string_view, Operation> kOperations[] = {
      {"setTitle", set_title},       {"setTheme", set_theme},
      {"minimize", minimize},        {"toggleMaximize", toggle_maximize},
      {"isMaximized", is_maximized}, {"close", close},
      {"destroy", destroy},          {"startDragging", start_dragging},
      {"started", started},          {"keysReady", keys_ready},
  };
  for (const auto& [operation_name, operation] : kOperations) {
    if (operation_name == name) return operation(*this, window, args);
  }
  return CommandReply::failure("unknown window operation: " + name);
}

CommandReply GtkShell::Impl::notification_operation(const std::string& name, const Json& args) {
  if (name == "isPermissionGranted") return CommandReply::success(notifications_available());
  if (name == "requestPermission") {
    return CommandReply::success(notifications_available() ? "granted" : "denied");
  }
  if (name != "send") return CommandReply::failure("unknown notification operation: " + name);
  std::optional<std::string> title = text_field(args, "title");
  std::optional<std::string> body = text_field(args, "body");
  if (!title || !body) return CommandReply::failure("invalid notification");
  Status sent = send_notification(*title, *body);
  if (!sent.ok()) return CommandReply::failure(sent.error().text());
  return done();
}

}  // namespace quirlo
