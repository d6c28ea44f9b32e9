/*
 * Checks routing with a table of requests, then the empty expected key, then the removal of
 * preload tags. Everything under test is a plain function of its arguments, so no window or web
 * view is opened. The table's requests are checked against one fixed key, and each row changes a
 * part of the request to show which check answers it.
 */
#include "shell/gtk/page_request.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

// 40 characters long; the wrong-key row sends 40 zeros to match that length, so it is refused by
// the byte comparison and not by the size.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef01234567";

// `what` is printed when a row fails. `name` is compared with a std::string, so by its text and
// not by its pointer; it is "" for routes that carry no name.
struct RouteCase {
  const char* what;
  PageRequest request;
  PageRoute route;
  const char* name;
};

// By default a request that passes the checks: right key, no Origin. Passing std::nullopt as the
// key leaves the header out, while "" stands for a header sent empty.
PageRequest post(std::string path, std::optional<std::string> key = kKey,
                 std::optional<std::string> origin = std::nullopt) {
  return PageRequest{"POST", std::move(path), std::move(origin), std::move(key)};
}

TEST(PageRequestTest, RoutesAndRefusesRequests) {
  // Some rows fix the order of the checks: "/__shell/else" is forbidden without the key but not
  // found with it, and a GET that carries the key gets as far as wrong_method. The 39 and 41
  // character keys show that neither a prefix nor an extension of the key is accepted.
  const RouteCase cases[] = {
      {"start page", {"GET", "/", {}, {}}, PageRoute::asset, ""},
      {"asset", {"GET", "/assets/index.js", {}, {}}, PageRoute::asset, ""},
      {"asset from a foreign page",
       {"GET", "/index.html", "https://example.com", {}},
       PageRoute::asset,
       ""},
      {"asset written to", {"POST", "/index.html", {}, {}}, PageRoute::wrong_method, ""},
      {"command", post("/__shell/ipc/get_storage_info"), PageRoute::invoke, "get_storage_info"},
      {"command with own origin", post("/__shell/ipc/list_pages", kKey, kAppOrigin),
       PageRoute::invoke, "list_pages"},
      {"escaped name", post("/__shell/ipc/get%5Fx"), PageRoute::invoke, "get_x"},
      {"emit", post("/__shell/emit"), PageRoute::emit, ""},
      {"window operation", post("/__shell/window/setTitle"), PageRoute::window, "setTitle"},
      {"notification", post("/__shell/notification/send"), PageRoute::notification, "send"},
      {"no key", post("/__shell/ipc/get_storage_info", std::nullopt), PageRoute::forbidden, ""},
      {"wrong key", post("/__shell/ipc/get_storage_info", std::string(40, '0')),
       PageRoute::forbidden, ""},
      {"key prefix", post("/__shell/ipc/x", std::string(kKey).substr(0, 39)), PageRoute::forbidden,
       ""},
      {"key plus more", post("/__shell/ipc/x", std::string(kKey) + "0"), PageRoute::forbidden, ""},
      {"opaque origin", post("/__shell/ipc/x", kKey, "null"), PageRoute::forbidden, ""},
      {"foreign origin", post("/__shell/ipc/x", kKey, "https://example.com"), PageRoute::forbidden,
       ""},
      {"look-alike origin", post("/__shell/ipc/x", kKey, "quirlo://localhost.example"),
       PageRoute::forbidden, ""},
      {"other app host", post("/__shell/ipc/x", kKey, "quirlo://other"), PageRoute::forbidden, ""},
      {"unknown place without key", post("/__shell/else", std::nullopt), PageRoute::forbidden, ""},
      {"command read", {"GET", "/__shell/ipc/x", {}, kKey}, PageRoute::wrong_method, ""},
      {"empty name", post("/__shell/ipc/"), PageRoute::not_found, ""},
      {"name with separator", post("/__shell/ipc/a%2Fb"), PageRoute::not_found, ""},
      {"nested name", post("/__shell/window/a/b"), PageRoute::not_found, ""},
      {"broken escape", post("/__shell/ipc/a%G1"), PageRoute::not_found, ""},
      {"cut escape", post("/__shell/ipc/a%4"), PageRoute::not_found, ""},
      {"unknown place", post("/__shell/else"), PageRoute::not_found, ""},
  };
  for (const RouteCase& c : cases) {
    RouteDecision decision = route_page_request(c.request, kKey);
    EXPECT_EQ(decision.route, c.route) << c.what;
    EXPECT_EQ(decision.name, c.name) << c.what;
  }
}

// Covers both an empty key and an absent one, as they are refused by different conditions: without
// the empty test on the expected key, the first would match it.
TEST(PageRequestTest, AViewWithoutAKeyIsNeverServed) {
  // A request from a view the shell does not know is checked against an empty key.
  EXPECT_EQ(route_page_request(post("/__shell/ipc/x", ""), "").route, PageRoute::forbidden);
  EXPECT_EQ(route_page_request(post("/__shell/ipc/x", std::nullopt), "").route,
            PageRoute::forbidden);
}

TEST(PageRequestTest, ModulePreloadsAreDroppedFromThePage) {
  // Two preloads in a row test that the blank between them goes too: the second removal starts
  // where the first ended. The stylesheet and icon links must survive with their indentation.
  const char* page =
      "<head>\n    <script type=\"module\" src=\"./a.js\"></script>\n"
      "    <link rel=\"stylesheet\" href=\"./a.css\">\n"
      "    <link rel=\"modulepreload\" crossorigin href=\"./b.js\">\n"
      "    <link rel=\"modulepreload\" crossorigin href=\"./c.js\">\n"
      "  </head>\n<body><link rel=\"icon\" href=\"x\"></body>";
  EXPECT_EQ(without_module_preloads(page),
            "<head>\n    <script type=\"module\" src=\"./a.js\"></script>\n"
            "    <link rel=\"stylesheet\" href=\"./a.css\">\n"
            "  </head>\n<body><link rel=\"icon\" href=\"x\"></body>");
  EXPECT_EQ(without_module_preloads("<p>no links</p>"), "<p>no links</p>");
  // With no closing '>' the tag is never judged, so even a preload comes back as it was.
  EXPECT_EQ(without_module_preloads("<link rel=\"modulepreload\""),
            "<link rel=\"modulepreload\"");
}

}  // namespace
}  // namespace quirlo
