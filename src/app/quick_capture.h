// Quick capture: the global shortcut and the tray menu that toggle the small window "quick", and
// the three settings that control them.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "app/app_context.h"
#include "db/database.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

// Shared state object: whether the shortcut and the tray are really active. Registered with both
// flags false before the set-up hook runs.
struct QuickState {
  std::atomic<bool> shortcut_active{false};
  std::atomic<bool> tray_available{false};
};

inline constexpr const char* kDefaultQuickShortcut = "CommandOrControl+Alt+N";
inline constexpr const char* kMainTrayId = "main-tray";
inline constexpr const char* kQuickCaptureShowEvent = "quick-capture:show";
inline constexpr const char* kTrayDailyNoteEvent = "tray:daily-note";

struct QuickCaptureSettings {
  std::string shortcut = kDefaultQuickShortcut;  // as stored; empty means no shortcut
  bool tray = true;                              // on unless stored exactly "false"
  bool close_to_tray = false;                    // on only when stored exactly "true"
};

// The stored settings; the defaults when they cannot be read (or db is null).
QuickCaptureSettings read_quick_capture_config(Database* db);
// The QuickCaptureConfig record: the settings and the two QuickState flags.
Json load_quick_capture_status(AppContext& app, Database& db);

// Clears every global shortcut, then registers the trimmed text (none when empty).
Status register_quick_shortcut(AppContext& app, std::string_view text);
// Builds the tray icon "main-tray" with its menu unless it exists.
Status build_main_tray(AppContext& app);
// Saves new settings and applies them: the shortcut first (the old one comes back when the new
// one fails, and nothing is written), then the two switches, then the tray.
Result<Json> apply_quick_capture_config(AppContext& app, Database& db, std::string_view shortcut,
                                        bool tray, bool close_to_tray);

// On the main thread: creates "quick" when it does not exist yet (the start builds it unseen
// once the main window has loaded); afterwards hides it when it is visible
// and focused, else brings it forward and tells its page.
void toggle_quick_capture(AppContext& app);
void show_main_window(Shell& shell);
void handle_tray_menu_event(AppContext& app, const std::string& item_id);

}  // namespace quirlo
