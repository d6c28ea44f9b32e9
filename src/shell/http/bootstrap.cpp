// The shell global for pages served over loopback. It carries the invoke key, so it is only ever
// injected into a top-level page that was opened with that key (see http_shell.cpp).
#include "shell/page_security.h"
#include "util/json.h"

namespace quirlo {
namespace {

// A template, not a finished script: __KEY__ and __DOWNLOADS__ stand without quotes because JSON
// string literals, quotes included, take their place. The window's label comes from the "label"
// parameter, else "quick" for quick=1, else "main", and goes out with posts and the event stream.
// A failed post rejects with the answer's text, and an empty answer becomes null. All listeners
// share one EventSource, opened by the first listen; it cannot send custom headers, so its key
// travels in the query. The global is frozen and not writable, so later scripts on the page cannot
// swap its functions.
constexpr const char* kBootstrap = R"js(
(function () {
  if (window.top !== window) return;
  var key = __KEY__;
  var downloads = __DOWNLOADS__ + "/";
  var query = new URLSearchParams(location.search);
  var label = query.get("label") || (query.get("quick") === "1" ? "quick" : "main");
  var post = function (path, body) {
    return fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Quirlo-Key": key, "X-Quirlo-Label": label },
      // Bytes are a request's JSON text the page wrote itself.
      body: ArrayBuffer.isView(body) ? body : JSON.stringify(body === undefined ? {} : body),
    }).then(function (res) {
      // A raw-bytes answer (a font file) reaches the page as a Uint8Array.
      if (res.ok && res.headers.get("Content-Type") === "application/octet-stream") {
        return res.arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
      }
      return res.text().then(function (text) {
        if (!res.ok) throw text;
        return text === "" ? null : JSON.parse(text);
      });
    });
  };
  // An export's file, written for this page to take, arrives as a download (with any file the
  // export wrote beside it, such as the further images of a long page).
  var download = function (answer) {
    if (typeof answer !== "string" || answer.indexOf(downloads) !== 0) return answer;
    return post("/download/files", { path: answer }).then(function (files) {
      files.forEach(function (file) {
        var link = document.createElement("a");
        link.href = "/download?key=" + key + "&path=" + encodeURIComponent(file);
        link.download = file.slice(file.lastIndexOf("/") + 1);
        link.click();
      });
      return answer;
    });
  };
  var source = null;
  var listen = function (event, handler) {
    if (source === null) source = new EventSource("/events?key=" + key + "&label=" + encodeURIComponent(label));
    var wrapped = function (e) { handler({ event: event, payload: JSON.parse(e.data) }); };
    source.addEventListener(event, wrapped);
    return function () { source.removeEventListener(event, wrapped); };
  };
  var none = function () { return function () {}; };
  var done = function () { return Promise.resolve(); };
  Object.defineProperty(window, "__QUIRLO_SHELL__", {
    configurable: false,
    writable: false,
    value: Object.freeze({
      label: label,
      invoke: function (command, args) { return post("/ipc/" + encodeURIComponent(command), args).then(download); },
      listen: listen,
      emit: function (event, payload) { return post("/emit", { event: event, payload: payload === undefined ? null : payload }).then(function () {}); },
      dialogs: Object.freeze({
        open: function () { return post("/dialog/open"); },
        answer: function (id, path) { return post("/dialog/answer", { id: id, path: path }); },
        list: function (id, path) { return post("/dialog/list", { id: id, path: path }); },
        downloaded: function (path) { return typeof path === "string" && path.indexOf(downloads) === 0; },
      }),
      window: Object.freeze({
        setTitle: function (title) { document.title = title; return done(); },
        setTheme: done,
        minimize: done,
        toggleMaximize: done,
        startDragging: done,
        isMaximized: function () { return Promise.resolve(false); },
        started: done,
        // A browser hands keys to the page as they come: none are held.
        keysLater: function () {},
        keysReady: done,
        close: function () { window.close(); return done(); },
        destroy: function () { window.close(); return done(); },
        onCloseRequested: none,
        onFocusChanged: none,
        onResized: none,
      }),
      notification: Object.freeze({
        isPermissionGranted: function () { return Promise.resolve(false); },
        requestPermission: function () { return Promise.resolve("denied"); },
        send: done,
      }),
    }),
  });
})();
)js";

}  // namespace

// Expects the downloads folder without a trailing slash, as the script adds one before comparing
// prefixes: with "/tmp/d", an answer "/tmp/d/a.png" is fetched as a download, while
// "/tmp/data/a.png" is handed to the page as plain text.
std::string loopback_bootstrap(const std::string& key, const std::string& downloads) {
  // Each call fills its own copy, so the template keeps its placeholders for the next page.
  std::string script = kBootstrap;
  // The 7 is the length of "__KEY__" and must change with it. Only the first occurrence is filled,
  // so the template may name each placeholder once; were it absent, find would give npos and
  // replace would throw std::out_of_range.
  script.replace(script.find("__KEY__"), 7, to_json_text(Json(key)));
  // The folder goes in last, so a path that happened to contain "__KEY__" is not searched for it.
  // JSON escaping keeps a quote or backslash in the path from ending the script's string early; 13
  // is the length of "__DOWNLOADS__".
  return script.replace(script.find("__DOWNLOADS__"), 13, to_json_text(Json(downloads)));
}

}  // namespace quirlo
