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

std::string inject_bootstrap(const std::string& html, const std::string& script,
                             const std::string& nonce) {
  std::string head = "<script nonce=\"" + nonce + "\">" + script + "</script>";
  // The page's classic script (the start's reads, at the top of its body, which needs the global)
  // moves up beside the bootstrap: below the head's style sheets it would wait for all of them
  // before asking anything.
  std::string page = html;
  size_t classic = page.find("<script src=\"");
  size_t classic_end = classic == std::string::npos ? classic : page.find("</script>", classic);
  if (classic_end != std::string::npos) {
    classic_end += std::string_view("</script>").size();
    head += page.substr(classic, classic_end - classic);
    page.erase(classic, classic_end - classic);
  }
  // Before the page's first script and style sheet: an inline script below a style sheet waits
  // for it too.
  size_t place = std::min(page.find("<script"), page.find("<link rel=\"stylesheet\""));
  if (place == std::string::npos) place = page.find("</head>");
  if (place == std::string::npos) return head + page;
  return page.substr(0, place) + head + page.substr(place);
}

}  // namespace quirlo
