// The yardstick of the window start: a bare WebKitGTK window loading a trivial editable page. It
// names itself "bare ready" once the page has loaded, as the program's window takes its first
// page's title, and stamps the phases it shares with the program (QUIRLO_START_TRACE).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "util/start_trace.h"

namespace {

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  (void)view;
  if (event == WEBKIT_LOAD_COMMITTED) quirlo::trace_start_phase("load committed: bare");
  if (event != WEBKIT_LOAD_FINISHED) return;
  quirlo::trace_start_phase("load finished: bare");
  gtk_window_set_title(GTK_WINDOW(window), "bare ready");
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  quirlo::trace_start_phase("window mapped");
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  quirlo::trace_start_phase("main");
  gtk_init(&argc, &argv);
  quirlo::trace_start_phase("gtk started");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 840);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p contenteditable>bare</p>",
                            "about:blank");
  gtk_widget_show_all(window);
  quirlo::trace_start_phase("window made, its load started");
  gtk_main();
  return 0;
}
