// How the desktop shell sorts a web view's request to the application scheme. Asset requests
// are open; every request under /__shell/ must carry the window's invoke key and may not come
// from another origin, so sub-frames and foreign pages can never reach the back end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirlo {

inline constexpr const char* kAppScheme = "quirlo";
inline constexpr const char* kAppOrigin = "quirlo://localhost";
inline constexpr const char* kKeyHeader = "X-Quirlo-Key";

struct PageRequest {
  std::string method;
  std::string path;                   // as the web view gives it, still percent-escaped
  std::optional<std::string> origin;  // the Origin header, when sent
  std::optional<std::string> key;     // the invoke key header, when sent
};

enum class PageRoute {
  asset,         // GET of an interface file
  invoke,        // name: the command
  emit,          // an event for every window
  window,        // name: the window operation
  notification,  // name: the notification operation
  forbidden,     // 403
  not_found,     // 404
  wrong_method,  // 405
};

struct RouteDecision {
  PageRoute route;
  std::string name;
};

RouteDecision route_page_request(const PageRequest& request, std::string_view expected_key);

// The page without its <link rel="modulepreload"> tags (each with the blank before it on its
// line). Under the view's cache model, which keeps no memory cache, WebKit never hands a module
// preload to the import that wants it, so every preloaded module would be fetched and compiled
// twice.
std::string without_module_preloads(std::string_view html);

// A text compared in time independent of where it differs.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace quirlo
