#include "shell/page_security.h"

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

std::string inject_bootstrap(const std::string& html, const std::string& script,
                             const std::string& nonce) {
  std::string tag = "<script nonce=\"" + nonce + "\">" + script + "</script>";
  size_t head_end = html.find("</head>");
  if (head_end == std::string::npos) return tag + html;
  return html.substr(0, head_end) + tag + html.substr(head_end);
}

}  // namespace quirlo
