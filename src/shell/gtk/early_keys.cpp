// Keys pressed in a window before its page can take them: a window that has just got the focus
// takes the user's first keys while its page still loads, when nothing in the page listens for
// them yet. They wait here and go to the view in order, through its input method as any key does,
// once the page says its scripts have run (at DOMContentLoaded, desktop_script.cpp).
#include "shell/gtk/gtk_shell_impl.h"
#include "shell/gtk/page_request.h"

namespace quirlo {
namespace {

// A key held down repeats: what waits is bounded.
constexpr size_t kMaxHeldKeys = 256;

gboolean on_key(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& window = *static_cast<DesktopWindow*>(data);
  if (window.keys_ready) return FALSE;
  if (window.held_keys.size() < kMaxHeldKeys) window.held_keys.emplace_back(gdk_event_copy(event));
  return TRUE;
}

}  // namespace

void HeldKeyFree::operator()(GdkEvent* event) const { gdk_event_free(event); }

void hold_early_keys(DesktopWindow& window) {
  g_signal_connect(window.window, "key-press-event", G_CALLBACK(on_key), &window);
  g_signal_connect(window.window, "key-release-event", G_CALLBACK(on_key), &window);
}

// Keys still held from before (a new window's first document) go to the new document. Only an
// application page says when its scripts have run; any other takes keys as they come.
void hold_keys_for_document(DesktopWindow& window, const char* uri) {
  const std::string_view address = uri == nullptr ? "" : uri;
  if (address.starts_with(std::string(kAppOrigin) + "/")) {
    window.keys_ready = false;
  } else {
    pass_held_keys(window);
  }
}

// From the loop, never from inside the view's own signal or request.
void pass_held_keys(DesktopWindow& window) {
  GtkShell::Impl& shell = *window.shell;
  shell.queue->post([&shell, serial = window.serial] {
    DesktopWindow* found = shell.find_serial(serial);
    if (found == nullptr || found->keys_ready) return;
    found->keys_ready = true;
    // A key may close the window: the keys are this loop's own by then.
    std::vector<std::unique_ptr<GdkEvent, HeldKeyFree>> held = std::move(found->held_keys);
    found->held_keys.clear();
    for (auto& event : held) gtk_main_do_event(event.get());
  });
}

}  // namespace quirlo
