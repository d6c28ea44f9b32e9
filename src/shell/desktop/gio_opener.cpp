// The desktop's services through GIO. Programs are started by GIO's own launcher (an argument
// vector, never a shell line) and are not waited for.
#include <gio/gio.h>

#include <memory>

#include "shell/desktop/desktop.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

struct ObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectRelease>;

struct TextRelease {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, TextRelease>;

// The failure as the system describes it; the GError is freed.
AppError failure(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return AppError::plain(message);
}

GText file_uri(const fs::path& path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  return GText(g_file_get_uri(file.get()));
}

Status launch_uri(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) return failure(error);
  return {};
}

// Long enough for a file manager that the bus has to start first.
constexpr int kShowItemsTimeoutMs = 5000;

// The freedesktop file-manager interface; false when no session bus or no file manager on it
// answers.
bool show_items(const char* uri) {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  const char* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

class GioDesktopOpener final : public DesktopOpener {
 public:
  Status open_path(const fs::path& path) override { return launch_uri(file_uri(path).get()); }

  Status open_url(const std::string& url) override { return launch_uri(url.c_str()); }

  Status reveal_path(const fs::path& path) override {
    if (show_items(file_uri(path).get())) return {};
    return open_path(path.parent_path());
  }

  Status trash_path(const fs::path& path) override {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    if (!g_file_trash(file.get(), nullptr, &error)) return failure(error);
    return {};
  }
};

}  // namespace

std::unique_ptr<DesktopOpener> make_desktop_opener() {
  return std::make_unique<GioDesktopOpener>();
}

}  // namespace quirlo
