// Global shortcut (keybinder, X11 only), native file dialogs and notifications (libnotify).
#include "shell/gtk/gtk_shell_impl.h"

#include <gdk/gdkx.h>
#include <keybinder.h>
#include <libnotify/notify.h>
#undef Status  // Xlib's macro; Status here is the back end's

namespace quirlo {

// One registered shortcut. Its address is handed to keybinder as callback data, so the object must
// stay at that address until the key is unbound.
struct KeyBinding {
  std::string keystring;  // "<Control><Alt>n"
  std::function<void()> on_press;
};

// The struct is complete only in this file, so the delete has to be compiled here; elsewhere only
// its name is known.
void KeyBindingDelete::operator()(KeyBinding* binding) const { delete binding; }

namespace {

// The same text is parsed by GTK, bound and later unbound, so it is built in one place with a
// fixed order of modifiers.
std::string keystring_of(const Accelerator& accelerator) {
  std::string text;
  if (accelerator.control) text += "<Control>";
  if (accelerator.alt) text += "<Alt>";
  if (accelerator.shift) text += "<Shift>";
  if (accelerator.super) text += "<Super>";
  return text + accelerator.key;
}

void on_key(const char*, void* data) { static_cast<KeyBinding*>(data)->on_press(); }

bool x11_session() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

// "*.[mM][dD]": GTK's patterns know no letter case of their own.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // Only ASCII letters get a pair, whatever the locale. Digits, dots and the bytes of UTF-8
    // characters pass unchanged: "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]".
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

GtkFileChooserAction action_of(DialogRequest::Kind kind) {
  switch (kind) {
    case DialogRequest::Kind::PickFolder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case DialogRequest::Kind::SaveFile:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    default:
      return GTK_FILE_CHOOSER_ACTION_OPEN;
  }
}

}  // namespace

// Called from another thread, it runs itself again on the loop's thread, where the first test no
// longer holds, and returns that result.
Status GtkShell::register_global_shortcut(const Accelerator& accelerator,
                                          std::function<void()> on_press) {
  if (impl_->off_loop()) {
    return impl_->on_loop<Status>(
        [&] { return register_global_shortcut(accelerator, std::move(on_press)); }, loop_ended());
  }
  if (!x11_session()) return AppError::plain("global shortcuts need an X11 session");
  // A static local is initialised once, so keybinder starts with the first registration in an X11
  // session and not again.
  static const bool initialised = [] {
    keybinder_init();
    return true;
  }();
  (void)initialised;
  std::string keystring = keystring_of(accelerator);
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(keystring.c_str(), &key, &modifiers);
  // The parser reports text it cannot read as key 0. Testing that first keeps an unknown key apart
  // from a combination that cannot be bound.
  if (key == 0) return AppError::plain("unknown key: " + accelerator.key);
  std::unique_ptr<KeyBinding, KeyBindingDelete> binding(
      new KeyBinding{keystring, std::move(on_press)});
  if (!keybinder_bind(keystring.c_str(), on_key, binding.get())) {
    return AppError::plain("the key combination " + keystring + " is taken by another program");
  }
  // Moving the pointer into the list leaves the object where keybinder expects it. On the failure
  // path above, the pointer frees the binding instead.
  impl_->bindings.push_back(std::move(binding));
  return {};
}

void GtkShell::unregister_global_shortcuts() {
  if (impl_->off_loop()) {
    (void)impl_->on_loop<bool>(
        [&] {
          // The bool is only there to give on_loop a result to carry back; it is not used.
          unregister_global_shortcuts();
          return true;
        },
        false);
    return;
  }
  impl_->unbind_all();
}

void GtkShell::Impl::unbind_all() {
  // All are unbound before any is freed, because keybinder holds plain pointers to them. The
  // handler is shared, so the key string tells the bindings apart.
  for (auto& binding : bindings) keybinder_unbind(binding->keystring.c_str(), on_key);
  bindings.clear();
}

// Free-standing and modal: the caller's thread (the main one) waits in a nested loop.
std::optional<std::string> GtkShell::run_dialog(const DialogRequest& request) {
  if (impl_->off_loop()) {
    return impl_->on_loop<std::optional<std::string>>([&] { return run_dialog(request); },
                                                      std::nullopt);
  }
  return run_native_dialog(request);
}

// Runs the dialog to its end and returns the chosen path, or nothing when it is cancelled or the
// choice has no local path. Null for the title or button labels leaves GTK's defaults.
std::optional<std::string> run_native_dialog(const DialogRequest& request) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(), nullptr,
                                  action_of(request.kind), nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (request.start_folder)
    gtk_file_chooser_set_current_folder(chooser, request.start_folder->c_str());
  if (request.kind == DialogRequest::Kind::SaveFile) {
    // Replacing a file the user did not mean to replace loses it.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // A suggested name has a meaning only when saving; the open and folder modes have no field for
    // it.
    if (request.default_name)
      gtk_file_chooser_set_current_name(chooser, request.default_name->c_str());
  }
  for (const FileFilter& filter : request.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
  std::optional<std::string> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
      chosen = path;
      g_free(path);
    }
  }
  // A native dialog belongs to its creator, unlike a GtkWindow, which GTK itself owns. The chooser
  // is the same object, so the path is read before this.
  g_object_unref(dialog);
  return chosen;
}

bool GtkShell::Impl::notifications_available() {
  // The first answer is kept for the life of the process, so a failed start is not tried again.
  static const bool initialised = notify_init("Quirlo") != 0;
  return initialised;
}

Status GtkShell::Impl::send_notification(const std::string& title, const std::string& body) {
  if (!notifications_available()) return AppError::plain("notifications are not available");
  NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  GError* error = nullptr;
  gboolean shown = notify_notification_show(note, &error);
  g_object_unref(note);
  if (shown) return {};
  // The message is copied before the error that owns it is freed.
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return AppError::plain("cannot show the notification: " + text);
}

Status GtkShell::notify(const std::string& title, const std::string& body) {
  if (impl_->off_loop())
    return impl_->on_loop<Status>([&] { return notify(title, body); }, loop_ended());
  return impl_->send_notification(title, body);
}

}  // namespace quirlo
