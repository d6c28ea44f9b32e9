/*
 * Sorts a request by its path, then by origin, key and method, and strips module preload tags from
 * a page's HTML. Paths outside the shell prefix need only a read method. Under it, the checks run
 * in a fixed order and the first failure decides the answer, so a caller without the key gets
 * forbidden for known and unknown places alike. Names are decoded only after those checks.
 */
#include "shell/gtk/page_request.h"

namespace quirlo {
namespace {

constexpr std::string_view kShellPrefix = "/__shell/";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-escapes decoded; nothing for a broken escape.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "a%4" the escape starts at 1, and 1 + 2 reaches the
    // size 3, so it is refused before either digit is read.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// One path segment naming a command or an operation: not empty and without a separator.
std::optional<std::string> single_segment(std::string_view escaped) {
  std::optional<std::string> name = percent_decode(escaped);
  // The separator is looked for after decoding, so "a%2Fb" is refused just like "a/b".
  if (!name || name->empty() || name->find('/') != std::string::npos) return std::nullopt;
  return name;
}

}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
  // Equal sizes also keep the index into `b` in range below.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // Differences are gathered with OR and the loop has no early exit, so a mismatch in the first
  // byte costs as many steps as one in the last.
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::string without_module_preloads(std::string_view html) {
  std::string kept;
  kept.reserve(html.size());
  size_t from = 0;
  for (size_t tag = html.find("<link", from); tag != std::string_view::npos;
       tag = html.find("<link", from)) {
    size_t end = html.find('>', tag);
    // An unclosed tag ends the search; the final append copies it unchanged.
    if (end == std::string_view::npos) break;
    std::string_view text = html.substr(tag, end + 1 - tag);
    if (text.find("rel=\"modulepreload\"") == std::string_view::npos) {
      kept.append(html.substr(from, end + 1 - from));
    } else {
      size_t start = tag;
      while (start > from && (html[start - 1] == ' ' || html[start - 1] == '\t')) --start;
      // Taking the line break before the tag leaves the one after it to end the previous line, so
      // no blank line remains. `from` bounds both steps back.
      if (start > from && html[start - 1] == '\n') --start;
      kept.append(html.substr(from, start - from));
    }
    from = end + 1;
  }
  kept.append(html.substr(from));
  return kept;
}

RouteDecision route_page_request(const PageRequest& request, std::string_view expected_key) {
  std::string_view path = request.path;
  if (!path.starts_with(kShellPrefix)) {
    if (request.method != "GET" && request.method != "HEAD") return {PageRoute::wrong_method, {}};
    return {PageRoute::asset, {}};
  }
  // Same-origin requests carry no Origin; any other origin, "null" included, is refused.
  if (request.origin && *request.origin != kAppOrigin) return {PageRoute::forbidden, {}};
  // The empty test must stay: two empty strings compare equal in `same_secret`, so an empty key
  // sent against an empty expected one would pass.
  if (expected_key.empty() || !request.key || !same_secret(*request.key, expected_key)) {
    return {PageRoute::forbidden, {}};
  }
  if (request.method != "POST") return {PageRoute::wrong_method, {}};

  std::string_view rest = path.substr(kShellPrefix.size());
  if (rest == "emit") return {PageRoute::emit, {}};
  struct Group {
    std::string_view prefix;
    PageRoute route;
  };
  for (Group group : {Group{"ipc/", PageRoute::invoke}, Group{"window/", PageRoute::window},
                      Group{"notification/", PageRoute::notification}}) {
    if (!rest.starts_with(group.prefix)) continue;
    std::optional<std::string> name = single_segment(rest.substr(group.prefix.size()));
    if (!name) return {PageRoute::not_found, {}};
    return {group.route, std::move(*name)};
  }
  return {PageRoute::not_found, {}};
}

}  // namespace quirlo
