/*
 * Builds the specs of page windows and of the quick window, has the shell create them, and decides
 * what closing the main window does. A page window gets a random label on each call, while the
 * quick window has one fixed label, by which the functions here find, reuse and destroy it. At
 * startup that window is prepared unseen before quick capture starts. The close rule combines the
 * stored setting with the tray flag in QuickState.
 */
#include "app/windows.h"

#include "app/quick_capture.h"
#include "app/setup.h"
#include "util/random.h"
#include "util/unicode.h"

namespace quirlo {

namespace {
constexpr const char* kMainLabel = "main";
constexpr const char* kQuickLabel = "quick";

bool kept_in_page_id(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
}  // namespace

std::string new_page_window_label() { return "win-" + new_uuid_simple().substr(0, 8); }

std::string page_window_url(const std::optional<std::string>& page_id) {
  // Only a blank id opens a fresh page. An id that loses every character in the filter still takes
  // the page branch: "中文/页面" gives "index.html?page=".
  if (!page_id || trim_white_space(*page_id).empty()) return "index.html?fresh=1";
  std::string cleaned;
  for (char c : *page_id) {
    if (kept_in_page_id(c)) cleaned.push_back(c);
  }
  return "index.html?page=" + cleaned;
}

WindowSpec page_window_spec(const std::optional<std::string>& page_id) {
  WindowSpec spec;
  spec.label = new_page_window_label();
  spec.url = page_window_url(page_id);
  spec.title = "栖页 (Quirlo)";
  spec.width = 1180;
  spec.height = 800;
  spec.min_width = 900;
  spec.min_height = 600;
  spec.overlay_title_bar = true;
  return spec;
}

WindowSpec quick_window_spec() {
  WindowSpec spec;
  spec.label = kQuickLabel;
  spec.url = "index.html?quick=1";
  spec.title = "快速记录 - 栖页笔记";
  spec.width = 560;
  spec.height = 188;
  spec.resizable = false;
  spec.minimizable = false;
  spec.maximizable = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.centered = true;
  return spec;
}

Result<std::string> open_new_window(Shell& shell, const std::optional<std::string>& page_id) {
  WindowSpec spec = page_window_spec(page_id);
  Status created = shell.create_window(spec);
  if (!created.ok()) return AppError::plain("无法打开新窗口：" + created.error().text());
  return spec.label;
}

void create_quick_window(Shell& shell) {
  // Two toggles can queue two creations before the first has run.
  if (shell.window_exists(kQuickLabel)) return;
  // Focus is asked for only after a successful creation; a window that already exists returned
  // above and is not focused here.
  if (shell.create_window(quick_window_spec()).ok()) (void)shell.focus_window(kQuickLabel);
}

void prepare_quick_window(Shell& shell) {
  if (shell.window_exists(kQuickLabel)) return;
  WindowSpec spec = quick_window_spec();
  spec.shown = false;
  (void)shell.create_window(spec);
}

void start_after_first_page(AppContext& app) {
  prepare_quick_window(app.shell);
  start_quick_capture(app);
}

bool on_close_requested(AppContext& app, const std::string& label) {
  if (label != kMainLabel) return false;
  QuickCaptureSettings settings = read_quick_capture_config(app.states.find<Database>());
  QuickState* quick = app.states.find<QuickState>();
  // A missing QuickState counts as no tray, so main then closes for real instead of being hidden.
  if (settings.close_to_tray && quick != nullptr && quick->tray_available) {
    (void)app.shell.hide_window(kMainLabel);
    return true;
  }
  // The quick window may have existed unseen since startup, so it has to be destroyed here or it
  // would outlive main.
  if (app.shell.window_exists(kQuickLabel)) (void)app.shell.destroy_window(kQuickLabel);
  return false;
}

}  // namespace quirlo
