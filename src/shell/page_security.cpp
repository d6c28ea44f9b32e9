#include "shell/page_security.h"

#include <algorithm>
#include <string_view>

#include "util/random.h"

namespace quirlo {

std::string new_page_nonce() { return random_hex(16); }

std::string content_security_policy(const std::string& nonce) {
  // Styles stay inline-capable: the formula and diagram renderers write style attributes and
  // elements. Scripts only from the application itself or carrying this answer's nonce.
  return "default-src 'self'; script-src 'self' 'nonce-" + nonce +
         "'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: http: https:; "
         "font-src 'self' data:; connect-src 'self'; media-src 'self' data: blob: http: https:; "
         "frame-src http: https:; object-src 'none'; base-uri 'none'; form-action 'none'";
}

std::string with_page_nonce(std::string html, const std::string& nonce) {
  const std::string_view inline_script = "<script>";
  const std::string with_nonce = "<script nonce=\"" + nonce + "\">";
  for (size_t at = html.find(inline_script); at != std::string::npos;
       at = html.find(inline_script, at + with_nonce.size()))
    html.replace(at, inline_script.size(), with_nonce);
  return html;
}

std::string inject_bootstrap(const std::string& html, const std::string& script,
                             const std::string& nonce) {
  std::string head = "<script nonce=\"" + nonce + "\">" + script + "</script>";
  // Before the page's first script (the start's reads, which need the global) and style sheet:
  // an inline script below a style sheet waits for it.
  size_t place = std::min(html.find("<script"), html.find("<link rel=\"stylesheet\""));
  if (place == std::string::npos) place = html.find("</head>");
  if (place == std::string::npos) return head + html;
  return html.substr(0, place) + head + html.substr(place);
}

}  // namespace quirlo
