// The web view side of the desktop shell: the application scheme (interface files and page
// requests), the user script that defines the shell global, and calls into the page.
#include <libsoup/soup.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "dispatch/in_place.h"
#include "dispatch/request_arguments.h"
#include "shell/assets/embedded_assets.h"
#include "shell/gtk/desktop_script.h"
#include "shell/gtk/gtk_shell_impl.h"
#include "shell/gtk/page_request.h"
#include "shell/gtk/request_body.h"
#include "shell/page_security.h"
#include "util/json_text.h"
#include "util/start_trace.h"

namespace quirlo {
namespace {

constexpr size_t kMaxBodyBytes = size_t{512} << 20;
constexpr const char* kPlainText = "text/plain; charset=utf-8";

// The answer's bytes handed to the view as they are: a large answer (the page list of a big
// workspace, an interface module) is never copied on the main thread.
template <typename Bytes>
GInputStream* stream_of(Bytes bytes, gint64& length) {
  auto* owned = new Bytes(std::move(bytes));
  length = static_cast<gint64>(owned->size());
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

// Headers given to a scheme answer replace the type set on it, so the type also goes among
// them: without it the view refuses style sheets and scripts under "nosniff" (and the page reads
// a font file's type from them).
template <typename Bytes>
void respond(WebKitURISchemeRequest* request, int status, const std::string& content_type,
             Bytes body, SoupMessageHeaders* headers = nullptr) {
  if (headers == nullptr) headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  gint64 length = 0;
  GInputStream* stream = stream_of(std::move(body), length);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers over
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void respond_text(WebKitURISchemeRequest* request, int status, const char* text) {
  respond(request, status, kPlainText, std::string(text));
}

void respond_file(WebKitURISchemeRequest* request, std::optional<EmbeddedFile> file) {
  if (!file) return respond_text(request, 404, "not found");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (file->content_type.starts_with("text/html")) {
    std::string nonce = new_page_nonce();
    soup_message_headers_append(headers, "Content-Security-Policy",
                                content_security_policy(nonce).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    return respond(request, 200, file->content_type,
                   with_page_nonce(without_module_preloads(file->bytes), nonce), headers);
  }
  respond(request, 200, file->content_type, std::move(file->bytes), headers);
}

void decompress_in_thread(GTask* task, gpointer, gpointer entry, GCancellable*) {
  auto* file = new std::optional<EmbeddedFile>(
      decompress_entry(*static_cast<const EmbeddedAssetEntry*>(entry)));
  g_task_return_pointer(task, file,
                        [](gpointer p) { delete static_cast<std::optional<EmbeddedFile>*>(p); });
}

void on_decompressed(GObject* request, GAsyncResult* result, gpointer) {
  std::unique_ptr<std::optional<EmbeddedFile>> file(
      static_cast<std::optional<EmbeddedFile>*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  respond_file(WEBKIT_URI_SCHEME_REQUEST(request), std::move(*file));
}

// The page asks for its dozen start modules at once: each is decompressed on a worker thread,
// beside the others, and answered on the main thread, which meanwhile serves the view.
void respond_asset(WebKitURISchemeRequest* request, const char* path) {
  const EmbeddedAssetEntry* entry = resolve_embedded_entry(path ? path : "/");
  if (entry == nullptr) return respond_text(request, 404, "not found");
  GTask* task = g_task_new(request, nullptr, on_decompressed, nullptr);
  // The worker holds its own copy of the entry (its texts and bytes are static): the table of
  // entries is destroyed at exit, when a worker may still be decompressing.
  g_task_set_task_data(task, new EmbeddedAssetEntry(*entry),
                       [](gpointer p) { delete static_cast<EmbeddedAssetEntry*>(p); });
  g_task_run_in_thread(task, decompress_in_thread);
  g_object_unref(task);
}

std::optional<std::string> header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A command's arguments as every transport takes them (a large save is handed over unparsed);
// the shell's own operations take the parsed object.
Result<Json> read_arguments(WebKitURISchemeRequest* request, const RouteDecision& decision) {
  JsonTextBytes bytes;
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    std::optional<uint64_t> announced;
    if (std::optional<std::string> length = header(request, "X-Quirlo-Length")) {
      uint64_t value = 0;
      const char* end = length->data() + length->size();
      if (std::from_chars(length->data(), end, value).ptr == end) announced = value;
    }
    Result<JsonTextBytes> read = read_request_body(body, announced, kMaxBodyBytes);
    g_object_unref(body);
    bytes = TRY(std::move(read));
  }
  if (decision.route == PageRoute::invoke)
    return request_arguments(decision.name, std::move(bytes));
  return parse_request_arguments(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  if (GtkShell::Impl* shell = current_shell()) return shell->handle_request(request);
  respond_text(request, 503, "the application is shutting down");
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  auto& window = *static_cast<DesktopWindow*>(data);
  pass_held_keys(window);  // to the error page
  window.shell->end_start(window);
  return FALSE;  // the view shows its error page
}

void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto& window = *static_cast<DesktopWindow*>(data);
  pass_held_keys(window);
  window.shell->end_start(window);
}

// The load's end is no sign that the page can take keys: WebKit reports it once every file has
// arrived, while the page's module scripts may still wait to run (on a busy machine up to a second
// before DOMContentLoaded). Only the page itself says when its scripts have run.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& window = *static_cast<DesktopWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    trace_start_phase("load committed: ", window.label);
    hold_keys_for_document(window, webkit_web_view_get_uri(view));
  }
  if (event == WEBKIT_LOAD_FINISHED) trace_start_phase("load finished: ", window.label);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->type == GDK_BUTTON_PRESS) {
    static_cast<DesktopWindow*>(data)->held_press =
        DesktopWindow::Press{event->button, static_cast<int>(event->x_root),
                             static_cast<int>(event->y_root), event->time};
  }
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& window = *static_cast<DesktopWindow*>(data);
  if (window.held_press && window.held_press->button == event->button) window.held_press.reset();
  return FALSE;
}

// Files dragged over the view: "enter" and "over" while moving, then "drop" with the paths or
// "leave". GTK reports a leave just before every drop, so a leave waits for an idle turn.
struct LeaveCheck {
  uint64_t serial;
};

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer data) {
  auto& window = *static_cast<DesktopWindow*>(data);
  Json payload = {{"kind", window.drag_inside ? "over" : "enter"}, {"paths", Json::array()}};
  if (!window.drag_inside) window.dropping = false;  // a new drag: any earlier drop is over
  window.drag_inside = true;
  window.shell->deliver(window, "drag", "", payload);
  return FALSE;  // the view goes on handling the drag itself
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto& window = *static_cast<DesktopWindow*>(data);
  auto* check = new LeaveCheck{window.serial};
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer raw) -> gboolean {
        GtkShell::Impl* shell = current_shell();
        DesktopWindow* window =
            shell ? shell->find_serial(static_cast<LeaveCheck*>(raw)->serial) : nullptr;
        if (window && window->drag_inside && !window->dropping) {
          window->drag_inside = false;
          shell->deliver(*window, "drag", "", {{"kind", "leave"}, {"paths", Json::array()}});
        }
        return G_SOURCE_REMOVE;
      },
      check, [](gpointer raw) { delete static_cast<LeaveCheck*>(raw); });
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer data) {
  static_cast<DesktopWindow*>(data)->dropping = true;
  return FALSE;
}

// The view asks for the dropped data itself; the paths are read from the same answer.
void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint,
                  guint, gpointer data) {
  auto& window = *static_cast<DesktopWindow*>(data);
  if (!window.dropping) return;
  window.dropping = false;
  window.drag_inside = false;
  Json paths = Json::array();
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.push_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  window.shell->deliver(window, "drag", "", {{"kind", "drop"}, {"paths", paths}});
}

struct ScriptCall {
  GtkShell::Impl* shell;
  uint64_t serial;
  std::function<void(Result<Json>)> done;  // empty for a close request
};

Result<Json> script_result(WebKitWebView* view, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
  if (value == nullptr) {
    std::string text = error ? error->message : "the script failed";
    if (error) g_error_free(error);
    return AppError::plain(text);
  }
  Json answer = nullptr;
  if (!jsc_value_is_undefined(value)) {
    gchar* json = jsc_value_to_json(value, 0);
    if (json != nullptr) {
      Result<Json> parsed = parse_json(json);
      g_free(json);
      if (!parsed.ok()) {
        g_object_unref(value);
        return std::move(parsed).error();
      }
      answer = std::move(parsed).value();
    }
  }
  g_object_unref(value);
  return answer;
}

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
  Result<Json> answer = script_result(WEBKIT_WEB_VIEW(source), result);
  if (call->done) return call->done(std::move(answer));
  // A close goes ahead whatever the page answered, even when its process has died.
  if (current_shell() == call->shell) call->shell->close_now(call->serial);
}

void call_in_page(WebKitWebView* view, const std::string& body, ScriptCall* call) {
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_script_done, call);
}

// The desktop's message languages ("zh_CN.UTF-8" → "zh-CN"), most wanted first. WebKit on its
// own looks only at LC_CTYPE, so a desktop set to Chinese messages over an English character
// locale would show the page's "system" language as English.
std::vector<std::string> desktop_languages() {
  std::vector<std::string> tags;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    std::string tag(*name);
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  }
  return tags;
}

}  // namespace

WebKitWebContext* shared_web_context() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* created = webkit_web_context_new();
    webkit_web_context_set_cache_model(created, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    std::vector<std::string> languages = desktop_languages();
    if (!languages.empty()) {
      std::vector<const gchar*> list;
      for (const std::string& tag : languages) list.push_back(tag.c_str());
      list.push_back(nullptr);
      webkit_web_context_set_preferred_languages(created, list.data());
    }
    webkit_web_context_register_uri_scheme(created, kAppScheme, on_scheme_request, nullptr,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(created);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
    handle_downloads(created);
    return created;
  }();
  return context;
}

WebKitWebView* GtkShell::Impl::make_view(DesktopWindow& window) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Only application pages, and only their top frame, get the global and its key.
  const gchar* const allowed[] = {"quirlo://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      desktop_shell_script(window.key, window.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_web_context(),
                                   "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &window);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), &window);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &window);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), &window);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &window);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &window);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &window);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), &window);
  return view;
}

void GtkShell::Impl::deliver(DesktopWindow& window, const std::string& kind,
                             const std::string& name, const Json& payload) {
  std::string script = page_delivery(window.key, kind, name, payload);
  webkit_web_view_evaluate_javascript(window.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkShell::Impl::end_start(DesktopWindow& window) {
  // Run from the queue: the handler may make windows, which a page's request should not.
  if (window.on_started) queue->post(std::move(window.on_started));
  window.on_started = nullptr;
}

void GtkShell::Impl::run_close_handlers(DesktopWindow& window) {
  call_in_page(window.view, page_close_request(window.key),
               new ScriptCall{this, window.serial, {}});
}

// The page's timings as [phase, wall-clock ms] pairs: its document, the files it asked for before
// it was parsed, the end of parsing and running its modules, its load, its first paints and the
// marks its start leaves.
constexpr const char* kPageTimingsScript = R"js(
  const origin = performance.timeOrigin;
  const stamps = [];
  const add = (name, at) => at > 0 && stamps.push(["page " + name, origin + at]);
  const nav = performance.getEntriesByType("navigation")[0];
  if (!nav) return stamps;
  add("document arrived", nav.responseEnd);
  const early = performance.getEntriesByType("resource")
    .filter((entry) => entry.startTime < nav.domContentLoadedEventStart);
  add("start files asked", Math.max(0, ...early.map((entry) => entry.startTime)));
  add("start files arrived", Math.max(0, ...early.map((entry) => entry.responseEnd)));
  add("parsed, modules run", nav.domContentLoadedEventEnd);
  add("load event", nav.loadEventEnd);
  for (const paint of performance.getEntriesByType("paint")) add(paint.name, paint.startTime);
  for (const mark of performance.getEntriesByType("mark")) add(mark.name, mark.startTime);
  return stamps;
)js";

void trace_page_stamps(Result<Json> stamps) {
  if (!stamps.ok() || !stamps->is_array()) return;
  for (const Json& stamp : *stamps) {
    if (stamp.size() != 2 || !stamp[0].is_string() || !stamp[1].is_number()) continue;
    trace_start_phase_at(stamp[1].get<double>(), stamp[0].get<std::string>());
  }
}

void GtkShell::Impl::trace_page_timings(DesktopWindow& window) {
  call_in_page(window.view, kPageTimingsScript,
               new ScriptCall{this, window.serial, trace_page_stamps});
}

void GtkShell::run_page_script(const std::string& label, const std::string& body,
                               std::function<void(Result<Json>)> done) {
  DesktopWindow* window = impl_->find(label);
  if (window == nullptr) return done(AppError::plain("window not found: " + label));
  call_in_page(window->view, body, new ScriptCall{impl_.get(), window->serial, std::move(done)});
}

std::map<std::string, int> GtkShell::asset_requests() const { return impl_->asset_requests; }

void GtkShell::Impl::finish_reply(uint64_t request_id, CommandReply reply) {
  auto found = pending_requests.find(request_id);
  if (found == pending_requests.end()) return;
  WebKitURISchemeRequest* request = found->second;
  pending_requests.erase(found);
  if (reply.ok && reply.value.is_binary() && !is_json_text_value(reply.value)) {
    // Raw bytes (a font file) go out as they are, without a copy into JSON text.
    respond(request, 200, "application/octet-stream", std::move(reply.value.get_binary()));
  } else if (reply.ok) {
    respond(request, 200, "application/json", answer_json_text(reply.value));
  } else {
    respond(request, 400, kPlainText, std::move(reply.error));
  }
  g_object_unref(request);
}

void GtkShell::Impl::release_pending_requests() {
  for (auto& [id, request] : pending_requests) {
    respond_text(request, 503, "the application is shutting down");
    g_object_unref(request);
  }
  pending_requests.clear();
}

void GtkShell::Impl::handle_request(WebKitURISchemeRequest* request) {
  DesktopWindow* window = find_view(webkit_uri_scheme_request_get_web_view(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  PageRequest page{method ? method : "GET", path ? path : "/", header(request, "Origin"),
                   header(request, kKeyHeader)};
  RouteDecision decision = route_page_request(page, window ? window->key : "");
  trace_start_phase("request ", page.path);
  switch (decision.route) {
    case PageRoute::asset:
      ++asset_requests[page.path];
      return respond_asset(request, path);
    case PageRoute::forbidden:
      return respond_text(request, 403, "forbidden");
    case PageRoute::not_found:
      return respond_text(request, 404, "not found");
    case PageRoute::wrong_method:
      return respond_text(request, 405, "method not allowed");
    default:
      break;
  }
  Result<Json> args = read_arguments(request, decision);
  if (!args.ok()) return respond(request, 400, kPlainText, args.error().message());
  uint64_t id = next_request++;
  pending_requests.emplace(id, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  auto answer = [queue = queue, shell = this, id, path = page.path](CommandReply reply) {
    trace_start_phase("answered ", path);
    queue->post([shell, id, reply = std::move(reply)]() mutable {
      shell->finish_reply(id, std::move(reply));
    });
  };
  std::string label = window->label;  // a command may destroy the window while it runs
  switch (decision.route) {
    case PageRoute::invoke:
      // A read goes to the pool at once; any other command waits its turn on the command
      // thread, never on the loop, which meanwhile paints and takes the next request.
      if (runs_beside_main(decision.name))
        return handler(decision.name, std::move(args).value(), label, answer);
      return commands->post(
          [shell = this, name = decision.name, args = std::move(args).value(), label,
           answer]() mutable { shell->handler(name, std::move(args), label, answer); });
    case PageRoute::emit:
      return answer(page_emit(*args));
    case PageRoute::window:
      return answer(window_operation(*window, decision.name, *args));
    default:
      return answer(notification_operation(decision.name, *args));
  }
}

}  // namespace quirlo
