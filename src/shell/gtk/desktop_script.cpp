/*
 * Builds the JavaScript that joins a page to the shell: a start script that defines two globals in
 * the top frame, and short pieces that call one of them later. From page to shell, each call is a
 * POST to the application scheme with the window's key in a header. From shell to page, the
 * receiver ignores a call whose key differs, so the later pieces need the key the start script was
 * built with. Handlers are kept in lists, and adding one returns the function that removes it. A
 * page that calls keysLater before DOMContentLoaded must call keysReady itself.
 */
#include "shell/gtk/desktop_script.h"

namespace quirlo {
namespace {

// Builtins are taken at document start, so nothing the page runs later can intercept the key.
constexpr const char* kScript = R"js(
(function () {
  "use strict";
  if (window.top !== window) return;
  var key = __KEY__;
  var label = __LABEL__;
  var base = "quirlo://localhost/__shell/";
  var send = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var isBytes = ArrayBuffer.isView;
  var encode = encodeURIComponent;
  var freeze = Object.freeze;
  var settleAll = Promise.allSettled.bind(Promise);
  var later = window.setTimeout.bind(window);

  var post = function (path, body) {
    var headers = { "Content-Type": "application/json", "X-Quirlo-Key": key };
    // A request the page wrote as bytes may be megabytes: its length lets the shell read it into
    // one buffer (WebKit sends no Content-Length to the application scheme).
    if (isBytes(body)) headers["X-Quirlo-Length"] = String(body.byteLength);
    return send(base + path, {
      method: "POST",
      headers: headers,
      // Bytes are a request's JSON text the page wrote itself.
      body: isBytes(body) ? body : stringify(body === undefined ? {} : body),
    }).then(
      function (res) {
        // A raw-bytes answer (a font file) reaches the page as a Uint8Array.
        if (res.ok && res.headers.get("Content-Type") === "application/octet-stream") {
          return res.arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
        }
        return res.text().then(function (text) {
          if (res.status === 400) throw text;
          if (!res.ok) throw "shell request failed with status " + res.status;
          return text === "" ? null : parse(text);
        });
      },
      function (error) {
        throw "shell request failed: " + String(error);
      },
    );
  };
  var nothing = function () {};

  var events = new Map();
  var closeHandlers = [];
  var focusHandlers = [];
  var resizeHandlers = [];
  var dragHandlers = [];
  var add = function (list, handler) {
    list.push(handler);
    return function () {
      var at = list.indexOf(handler);
      if (at >= 0) list.splice(at, 1);
    };
  };
  // A throwing handler must not stop the others; its error still reaches the console.
  var each = function (list, argument) {
    list.slice().forEach(function (handler) {
      try {
        handler(argument);
      } catch (error) {
        later(function () { throw error; });
      }
    });
  };

  Object.defineProperty(window, "__QUIRLO_SHELL_RECEIVE__", {
    configurable: false,
    writable: false,
    value: function (k, kind, name, payload) {
      if (k !== key) return null;
      if (kind === "event") {
        each(events.get(name) || [], { event: name, payload: payload === undefined ? null : payload });
      } else if (kind === "focus") {
        each(focusHandlers, payload === true);
      } else if (kind === "resize") {
        each(resizeHandlers, undefined);
      } else if (kind === "drag") {
        each(dragHandlers, { kind: payload.kind, paths: payload.paths });
      } else if (kind === "close") {
        return settleAll(closeHandlers.slice().map(function (handler) {
          try {
            return Promise.resolve(handler());
          } catch (error) {
            return Promise.reject(error);
          }
        })).then(function () { return null; });
      }
      return null;
    },
  });

  var operation = function (path, body) {
    return post(path, body).then(nothing);
  };
  // The page's own scripts have run before this event, its key listeners among them: the keys
  // the shell held until now can come, unless the page has said it will tell when (a field
  // that its scripts make only later).
  var keysLater = false;
  var keysReady = function () { return operation("window/keysReady"); };
  document.addEventListener("DOMContentLoaded", function () {
    if (!keysLater) keysReady().catch(nothing);
  }, { once: true });
  Object.defineProperty(window, "__QUIRLO_SHELL__", {
    configurable: false,
    writable: false,
    value: freeze({
      label: label,
      invoke: function (command, args) { return post("ipc/" + encode(command), args); },
      listen: function (event, handler) {
        if (!events.has(event)) events.set(event, []);
        return add(events.get(event), handler);
      },
      emit: function (event, payload) {
        return operation("emit", { event: event, payload: payload === undefined ? null : payload });
      },
      window: freeze({
        setTitle: function (title) { return operation("window/setTitle", { title: title }); },
        setTheme: function (theme) { return operation("window/setTheme", { theme: theme }); },
        minimize: function () { return operation("window/minimize"); },
        toggleMaximize: function () { return operation("window/toggleMaximize"); },
        startDragging: function () { return operation("window/startDragging"); },
        isMaximized: function () { return post("window/isMaximized"); },
        started: function () { return operation("window/started"); },
        keysLater: function () { keysLater = true; },
        keysReady: keysReady,
        close: function () { return operation("window/close"); },
        destroy: function () { return operation("window/destroy"); },
        onCloseRequested: function (handler) { return add(closeHandlers, handler); },
        onFocusChanged: function (handler) { return add(focusHandlers, handler); },
        onResized: function (handler) { return add(resizeHandlers, handler); },
      }),
      webview: freeze({
        onDragDrop: function (handler) { return add(dragHandlers, handler); },
      }),
      notification: freeze({
        isPermissionGranted: function () { return post("notification/isPermissionGranted"); },
        requestPermission: function () { return post("notification/requestPermission"); },
        send: function (note) {
          return operation("notification/send", { title: String(note.title), body: String(note.body) });
        },
      }),
    }),
  });
})();
)js";

// Puts the value in place of the first occurrence of the marker and leaves later ones alone. The
// marker has to be in the text: for a missing one find gives npos, and replace then throws
// std::out_of_range.
std::string replace_once(std::string text, std::string_view marker, const std::string& value) {
  size_t at = text.find(marker);
  // replace returns a reference to the local text, and returning it by value copies the string, so
  // nothing refers to the local afterwards.
  return text.replace(at, marker.size(), value);
}

}  // namespace

// Fills the two markers of the script with this window's values. As JSON text they bring their own
// quotes and escapes, which is why the markers stand bare in the script: the label main turns "var
// label = __LABEL__;" into "var label = "main";".
std::string desktop_shell_script(const std::string& key, const std::string& label) {
  std::string script = replace_once(kScript, "__KEY__", to_json_text(Json(key)));
  // The key goes in first, so the label's text is never searched for a marker. The key's value now
  // stands ahead of the label marker and is searched, so a key must not contain "__LABEL__"
  // itself.
  return replace_once(std::move(script), "__LABEL__", to_json_text(Json(label)));
}

// JSON text is a valid script literal, so payloads need no escaping of their own.
std::string page_delivery(const std::string& key, const std::string& kind, const std::string& name,
                          const Json& payload) {
  // The arguments follow the receiver's order: key, kind, name, payload. Gaining focus, with an
  // empty name, ends in "focus", "", true); and anything but true counts there as losing it. The
  // name is read only for "event", while "drag" reads two fields of the payload and so needs an
  // object. The test in front makes the statement do nothing in a document where the start script
  // has not defined the receiver, instead of throwing.
  return "window.__QUIRLO_SHELL_RECEIVE__ && window.__QUIRLO_SHELL_RECEIVE__(" +
         to_json_text(Json(key)) + ", " + to_json_text(Json(kind)) + ", " +
         to_json_text(Json(name)) + ", " + to_json_text(payload) + ");";
}

// The receiver starts every close handler and answers with a promise that waits for all of them. A
// handler that throws or rejects counts as settled, so it cannot hold up the others, but one whose
// promise never settles keeps the whole answer pending. The results are dropped and the answer is
// null, so a handler cannot object to closing through its return value. With no handlers the
// promise settles at once.
std::string page_close_request(const std::string& key) {
  // The leading return passes the promise out of the async function, which is what makes the
  // caller wait for the handlers. Without a receiver, or with a key that differs, the answer is
  // null straight away.
  return "return window.__QUIRLO_SHELL_RECEIVE__ ? window.__QUIRLO_SHELL_RECEIVE__(" +
         to_json_text(Json(key)) + ", \"close\", \"\", null) : null;";
}

}  // namespace quirlo
