// Link previews: one small, quickly abandoned request, and the address alone when it fails.
#include "web/url_metadata.h"

#include <chrono>

#include "util/unicode.h"
#include "web/web.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;

// A preview is worth little time: a slow or large page yields the address alone.
constexpr size_t kMaxPreviewBodyBytes = 262'144;

}  // namespace

Result<Json> fetch_url_metadata(std::string_view url, AddressReach reach) {
  UrlParts asked = TRY(normalize_url(url));
  BrowserFetch fetch{3s,
                     4s,
                     5,
                     kMaxPreviewBodyBytes,
                     {{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
                      {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"}}};
  if (reach == AddressReach::public_only) {
    // Every inward address is then refused like a link-local one, redirects included.
    fetch.address_rule = [](const sockaddr& address) {
      AddressKind kind = classify_address(address);
      return kind == AddressKind::public_net ? kind : AddressKind::link_local;
    };
  }
  HttpOutcome outcome = browser_get(asked.url, fetch);
  bool answered = outcome.ok() && outcome.response().status >= 200 &&
                  outcome.response().status <= 299 && !outcome.response().body.empty();
  if (!answered) return fallback_metadata(asked).to_json();
  Result<UrlParts> final_parts = normalize_url(outcome.response().final_url);
  if (!final_parts.ok()) return fallback_metadata(asked).to_json();
  return scan_page_metadata(*final_parts, lossy_utf8(outcome.response().body)).to_json();
}

}  // namespace quirlo
