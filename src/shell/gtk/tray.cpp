// The tray icon. A StatusNotifier host (most desktops today) gets an application indicator,
// whose menu opens on any click; a desktop with only an XEmbed tray gets a GtkStatusIcon, which
// keeps left click for on_left_click and opens the menu with the right button. Without either
// there is no tray.
#include "shell/gtk/gtk_shell_impl.h"

#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>
#undef Status  // Xlib's macro; Status here is the back end's

namespace quirlo {

// One tray and what it shows. Signal handlers keep this record's address, so it must stay where it
// is until take_down has run. After create_tray exactly one of indicator and status_icon is set.
struct TrayIcon {
  TraySpec spec;
  // An owned reference, taken in build_menu and dropped in take_down.
  GtkWidget* menu = nullptr;
  AppIndicator* indicator = nullptr;
  GtkStatusIcon* status_icon = nullptr;
};

// Frees the record alone. The menu and the icon are released by take_down, which has to come
// first.
void TrayIconDelete::operator()(TrayIcon* tray) const { delete tray; }

namespace {

constexpr const char* kTrayIconName = "accessories-text-editor";
constexpr const char* kItemIdKey = "quirlo-tray-item";

enum class TrayHost { status_notifier, xembed, none };

// Asks the session bus whether the watcher's name has an owner. No bus, an error or no reply
// within 1000 ms all count as no host, so the caller can be blocked for up to a second here.
bool status_notifier_host_running() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  // A gboolean and not a bool, because g_variant_get writes a value of gboolean's size.
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != 0;
}

// An XEmbed tray owns the manager selection of the screen.
bool xembed_tray_running() {
  GdkDisplay* display = gdk_display_get_default();
  // Under Wayland there is no X display to ask, and the X11 calls below would be given the wrong
  // kind of object.
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_screen_get_default();
  // Screen 0 gives "_NET_SYSTEM_TRAY_S0".
  std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  return XGetSelectionOwner(x_display, XInternAtom(x_display, selection.c_str(), False)) != None;
}

// The order is the preference: a desktop that offers both gets the indicator.
TrayHost detect_tray_host() {
  if (status_notifier_host_running()) return TrayHost::status_notifier;
  if (xembed_tray_running()) return TrayHost::xembed;
  return TrayHost::none;
}

void on_item(GtkMenuItem* item, gpointer data) {
  auto& tray = *static_cast<TrayIcon*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (id != nullptr && tray.spec.on_menu_item) tray.spec.on_menu_item(id);
}

// Builds the menu in the order of the spec. An entry with an empty id becomes a separator, which
// has no handler and ignores its label.
GtkWidget* build_menu(TrayIcon& tray) {
  GtkWidget* menu = gtk_menu_new();
  for (const TrayMenuItem& entry : tray.spec.items) {
    GtkWidget* item = entry.id.empty() ? gtk_separator_menu_item_new()
                                       : gtk_menu_item_new_with_label(entry.label.c_str());
    if (!entry.id.empty()) {
      // The item carries its own copy of the id, freed along with it, and on_item reads it back by
      // the same key.
      g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_item), &tray);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  // A new menu's reference is floating; sinking it makes it the record's own.
  return g_object_ref_sink(menu);
}

// GtkStatusIcon is deprecated in GTK 3 but is what an XEmbed tray needs, so the warnings are
// silenced for this stretch only.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto& tray = *static_cast<TrayIcon*>(data);
  if (event->button == GDK_BUTTON_PRIMARY && tray.spec.on_left_click) tray.spec.on_left_click();
  // FALSE lets the event go on to other handlers.
  return FALSE;
}

void on_popup(GtkStatusIcon*, guint, guint, gpointer data) {
  // With a null event GTK places the menu by the event being handled.
  gtk_menu_popup_at_pointer(GTK_MENU(static_cast<TrayIcon*>(data)->menu), nullptr);
}

void show_status_icon(TrayIcon& tray) {
  tray.status_icon = gtk_status_icon_new_from_icon_name(kTrayIconName);
  gtk_status_icon_set_tooltip_text(tray.status_icon, tray.spec.tooltip.c_str());
  g_signal_connect(tray.status_icon, "button-release-event", G_CALLBACK(on_button_release), &tray);
  g_signal_connect(tray.status_icon, "popup-menu", G_CALLBACK(on_popup), &tray);
  gtk_status_icon_set_visible(tray.status_icon, TRUE);
}

void hide_status_icon(TrayIcon& tray) {
  gtk_status_icon_set_visible(tray.status_icon, FALSE);
  // Removes both handlers at once, matched by the record's address, which is about to be freed.
  g_signal_handlers_disconnect_by_data(tray.status_icon, &tray);
  g_object_unref(tray.status_icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

void show_indicator(TrayIcon& tray) {
  tray.indicator = app_indicator_new(tray.spec.id.c_str(), kTrayIconName,
                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(tray.indicator, tray.spec.tooltip.c_str());
  app_indicator_set_menu(tray.indicator, GTK_MENU(tray.menu));
  // An indicator starts out passive, that is hidden, so it is made active last, when its title and
  // menu are in place.
  app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_ACTIVE);
}

// Releases everything the record owns except the record itself. It works for either kind of icon,
// as the unused pointer is null.
void take_down(TrayIcon& tray) {
  if (tray.indicator != nullptr) {
    app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(tray.indicator);
  }
  if (tray.status_icon != nullptr) hide_status_icon(tray);
  // Destroying the menu takes its items and their handlers down even if something else still holds
  // a reference; the unref then drops ours.
  gtk_widget_destroy(tray.menu);
  g_object_unref(tray.menu);
}

}  // namespace

Status GtkShell::create_tray(TraySpec spec) {
  // GTK belongs to the loop's thread, so a call from another thread repeats itself there.
  if (impl_->off_loop())
    return impl_->on_loop<Status>([&] { return create_tray(std::move(spec)); }, loop_ended());
  if (spec.id.empty()) return AppError::plain("a tray icon needs an id");
  // Ids are the map's keys. A duplicate is turned down before the host check, which may wait on
  // the bus.
  if (impl_->trays.count(spec.id) > 0) {
    return AppError::plain("a tray icon with id " + spec.id + " already exists");
  }
  TrayHost host = detect_tray_host();
  if (host == TrayHost::none) return AppError::plain(kNoTraySupport);
  // On the heap from the start: build_menu and the icon hand out its address, and moving the
  // pointer into the map leaves the record in place.
  std::unique_ptr<TrayIcon, TrayIconDelete> tray(new TrayIcon());
  tray->spec = std::move(spec);
  tray->menu = build_menu(*tray);
  if (host == TrayHost::status_notifier) {
    show_indicator(*tray);
  } else {
    show_status_icon(*tray);
  }
  // The key comes from a copy, not from a string inside the record being handed over.
  std::string id = tray->spec.id;
  impl_->trays.emplace(id, std::move(tray));
  return {};
}

bool GtkShell::tray_exists(const std::string& id) {
  if (impl_->off_loop()) return impl_->on_loop<bool>([&] { return tray_exists(id); }, false);
  return impl_->trays.count(id) > 0;
}

void GtkShell::remove_tray(const std::string& id) {
  if (impl_->off_loop()) {
    (void)impl_->on_loop<bool>(
        [&] {
          remove_tray(id);
          // The value means nothing; on_loop just needs one to return.
          return true;
        },
        false);
    return;
  }
  auto found = impl_->trays.find(id);
  // An unknown id is ignored, so removing a tray twice does no harm.
  if (found == impl_->trays.end()) return;
  // Before the erase, which frees the record the handlers point to.
  take_down(*found->second);
  impl_->trays.erase(found);
}

// Unlike remove_tray it doesn't switch threads, so it has to be called on the loop.
void GtkShell::Impl::remove_all_trays() {
  for (auto& [id, tray] : trays) take_down(*tray);
  trays.clear();
}

}  // namespace quirlo
