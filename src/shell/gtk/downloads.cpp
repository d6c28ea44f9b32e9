// Downloads a page starts (an exported file offered as a download) open the native save dialog.
// WebKit writes a temporary sibling of the chosen file, which replaces the chosen file only once
// the download is complete: a failed or cancelled download never leaves half a file behind or
// destroys the file it was meant to replace.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "shell/gtk/gtk_shell_impl.h"
#include "util/random.h"

namespace quirlo {
namespace {

struct PendingDownload {
  std::filesystem::path chosen;
  std::filesystem::path partial;
  bool failed = false;
};

void forget(gpointer data) { delete static_cast<PendingDownload*>(data); }

PendingDownload* pending_of(WebKitDownload* download) {
  return static_cast<PendingDownload*>(g_object_get_data(G_OBJECT(download), "quirlo-download"));
}

// Flushed before the rename, so the replaced file is never swapped for one still in the cache.
bool flush_to_disk(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  DialogRequest request;
  request.kind = DialogRequest::Kind::SaveFile;
  if (suggested != nullptr && *suggested != '\0') request.default_name = suggested;
  std::optional<std::string> chosen = run_native_dialog(request);
  if (!chosen) {
    webkit_download_cancel(download);
    return TRUE;
  }
  auto* pending = new PendingDownload{*chosen, {}};
  const std::filesystem::path target(*chosen);
  pending->partial =
      target.parent_path() / ("." + target.filename().string() + "." + random_hex(6) + ".part");
  g_object_set_data_full(G_OBJECT(download), "quirlo-download", pending, forget);
  gchar* uri = g_filename_to_uri(pending->partial.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  if (PendingDownload* pending = pending_of(download)) pending->failed = true;
}

void on_finished(WebKitDownload* download, gpointer) {
  PendingDownload* pending = pending_of(download);
  if (pending == nullptr) return;
  std::error_code ignored;
  if (pending->failed || !flush_to_disk(pending->partial)) {
    std::filesystem::remove(pending->partial, ignored);
    return;
  }
  std::error_code error;
  std::filesystem::rename(pending->partial, pending->chosen, error);
  if (error) std::filesystem::remove(pending->partial, ignored);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void handle_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace quirlo
