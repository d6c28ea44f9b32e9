/*
 * Keeps the global shortcut, the tray icon and their stored settings in step, and carries out what
 * they trigger. Saving goes through apply_quick_capture_config, which registers the shortcut and
 * builds or removes the tray; the outcome lands in the QuickState flags, which the status record
 * reports beside the stored settings. Shortcut presses and tray events come back through callbacks
 * that hold the AppContext by reference, so it must outlive both registrations.
 */
#include "app/quick_capture.h"

#include "app/accelerator.h"
#include "app/windows.h"
#include "util/unicode.h"

namespace quirlo {

namespace {

constexpr const char* kShortcutKey = "quickCapture.shortcut";
constexpr const char* kTrayKey = "quickCapture.tray";
constexpr const char* kCloseToTrayKey = "quickCapture.closeToTray";

QuickState& quick_state(AppContext& app) {
  // Registered when the application is assembled, before anything can reach here.
  return *app.states.find<QuickState>();
}

const char* switch_text(bool on) { return on ? "true" : "false"; }

}  // namespace

QuickCaptureSettings read_quick_capture_config(Database* db) {
  if (db == nullptr) return {};
  Result<std::optional<std::string>> shortcut = read_setting(*db, kShortcutKey);
  Result<std::optional<std::string>> tray = read_setting(*db, kTrayKey);
  Result<std::optional<std::string>> close_to_tray = read_setting(*db, kCloseToTrayKey);
  // One failed read discards all three values, so stored settings are never mixed with defaults
  // that stand in for an error.
  if (!shortcut.ok() || !tray.ok() || !close_to_tray.ok()) return {};
  QuickCaptureSettings settings;
  if (*shortcut) settings.shortcut = **shortcut;
  // Only the exact text decides: a stored "False" or "0" still leaves the tray on, and "TRUE"
  // leaves close-to-tray off.
  if (*tray) settings.tray = **tray != "false";
  if (*close_to_tray) settings.close_to_tray = **close_to_tray == "true";
  return settings;
}

Json load_quick_capture_status(AppContext& app, Database& db) {
  QuickCaptureSettings settings = read_quick_capture_config(&db);
  QuickState& quick = quick_state(app);
  Json status = Json::object();
  status["shortcut"] = settings.shortcut;
  status["tray"] = settings.tray;
  status["closeToTray"] = settings.close_to_tray;
  // These flags tell what is really in effect: a shortcut can be stored and yet be inactive
  // because its registration failed.
  status["shortcutActive"] = quick.shortcut_active.load();
  status["trayAvailable"] = quick.tray_available.load();
  return status;
}

Status register_quick_shortcut(AppContext& app, std::string_view text) {
  app.shell.unregister_global_shortcuts();
  QuickState& quick = quick_state(app);
  // Cleared together with the shortcuts, so each early return below, whether for empty text or an
  // error, leaves the flag false.
  quick.shortcut_active = false;
  const std::string trimmed(trim_white_space(text));
  if (trimmed.empty()) return {};
  Result<Accelerator> accelerator = parse_accelerator(trimmed);
  if (!accelerator.ok()) {
    return AppError::plain("快捷键「" + trimmed + "」无法识别：" + accelerator.error().text());
  }
  Status registered =
      app.shell.register_global_shortcut(*accelerator, [&app] { toggle_quick_capture(app); });
  if (!registered.ok()) {
    return AppError::plain("快捷键「" + trimmed + "」注册失败，可能已被其他程序占用：" +
                           registered.error().text());
  }
  quick.shortcut_active = true;
  return {};
}

Status build_main_tray(AppContext& app) {
  // Makes repeated calls harmless: a second one neither rebuilds the icon nor touches
  // `tray_available`.
  if (app.shell.tray_exists(kMainTrayId)) return {};
  TraySpec spec;
  spec.id = kMainTrayId;
  spec.tooltip = "栖页笔记";
  // The ids must match those compared in handle_tray_menu_event; the empty id matches none of
  // them.
  spec.items = {{"quick", "快速记录"},
                {"open", "打开栖页笔记"},
                {"daily", "今天的每日笔记"},
                {"", ""},
                {"quit", "退出栖页笔记"}};
  spec.on_menu_item = [&app](const std::string& item_id) { handle_tray_menu_event(app, item_id); };
  spec.on_left_click = [&app] { show_main_window(app.shell); };
  Status created = app.shell.create_tray(std::move(spec));
  quick_state(app).tray_available = created.ok();
  if (created.ok()) return {};
  if (created.error().message() == kNoTraySupport) {
    return AppError::plain("当前桌面环境不支持托盘图标");
  }
  return AppError::plain("托盘创建失败：" + created.error().text());
}

Result<Json> apply_quick_capture_config(AppContext& app, Database& db, std::string_view shortcut,
                                        bool tray, bool close_to_tray) {
  QuickCaptureSettings current = read_quick_capture_config(&db);
  const std::string trimmed(trim_white_space(shortcut));
  // The new text is trimmed but the stored one is compared as it is, so a stored " Ctrl+K " counts
  // as changed when "Ctrl+K" is saved. Equal texts skip the registration and leave the active
  // shortcut alone.
  if (trimmed != current.shortcut) {
    Status registered = register_quick_shortcut(app, trimmed);
    // The failed attempt has already cleared the old shortcut, so it must be registered again. The
    // outcome of that is ignored and the caller gets the first error.
    if (!registered.ok()) {
      (void)register_quick_shortcut(app, current.shortcut);
      return std::move(registered).error();
    }
    TRY_STATUS(write_setting(db, kShortcutKey, trimmed));
  }
  TRY_STATUS(write_setting(db, kTrayKey, switch_text(tray)));
  TRY_STATUS(write_setting(db, kCloseToTrayKey, switch_text(close_to_tray)));
  // The settings are already written here, so a tray that cannot be built gives an error while the
  // new values stay stored.
  if (tray) {
    TRY_STATUS(build_main_tray(app));
  } else {
    if (app.shell.tray_exists(kMainTrayId)) app.shell.remove_tray(kMainTrayId);
    quick_state(app).tray_available = false;
  }
  return load_quick_capture_status(app, db);
}

void toggle_quick_capture(AppContext& app) {
  Shell& shell = app.shell;
  if (!shell.window_exists("quick")) {
    // Built after the current handler returns, never inside the shortcut or tray callback.
    shell.run_on_main([&shell] { create_quick_window(shell); });
    return;
  }
  Result<bool> visible = shell.is_window_visible("quick");
  Result<bool> focused = shell.is_window_focused("quick");
  // A failed query counts as not visible or not focused, so in doubt the window is brought forward
  // rather than hidden.
  if (visible.ok() && *visible && focused.ok() && *focused) {
    (void)shell.hide_window("quick");
    return;
  }
  (void)shell.center_window("quick");
  (void)shell.show_window("quick");
  (void)shell.focus_window("quick");
  // Reached only for a window that already existed; the creation path above returns without this
  // event.
  shell.emit(kQuickCaptureShowEvent, nullptr);
}

void show_main_window(Shell& shell) {
  if (!shell.window_exists("main")) return;
  (void)shell.unminimize_window("main");
  (void)shell.show_window("main");
  (void)shell.focus_window("main");
}

// An unknown id does nothing.
void handle_tray_menu_event(AppContext& app, const std::string& item_id) {
  if (item_id == "open") {
    show_main_window(app.shell);
  } else if (item_id == "quit") {
    app.shell.quit(0);
  } else if (item_id == "quick") {
    toggle_quick_capture(app);
  } else if (item_id == "daily") {
    // The window is brought forward before its page gets the event.
    show_main_window(app.shell);
    app.shell.emit_to("main", kTrayDailyNoteEvent, nullptr);
  }
}

}  // namespace quirlo
