// Link previews: one small, quickly abandoned request, and the address alone when it fails.
#include "web/url_metadata.h"

#include <chrono>

#include "db/database.h"
#include "util/unicode.h"
#include "web/web.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;

// A preview is worth little time: a slow or large page yields the address alone.
constexpr size_t kMaxPreviewBodyBytes = 262'144;

}  // namespace

Result<Json> fetch_url_metadata(std::string_view url) {
  UrlParts asked = TRY(normalize_url(url));
  BrowserFetch fetch{3s,
                     4s,
                     5,
                     kMaxPreviewBodyBytes,
                     {{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
                      {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"}}};
  HttpOutcome outcome = browser_get(asked.url, fetch);
  bool answered = outcome.ok() && outcome.response().status >= 200 &&
                  outcome.response().status <= 299 && !outcome.response().body.empty();
  if (!answered) return fallback_metadata(asked).to_json();
  Result<UrlParts> final_parts = normalize_url(outcome.response().final_url);
  if (!final_parts.ok()) return fallback_metadata(asked).to_json();
  return scan_page_metadata(*final_parts, lossy_utf8(outcome.response().body)).to_json();
}

void register_web_commands(Dispatcher& dispatcher) {
  (void)dispatcher.handle("fetch_url_metadata", [](CommandCall& call) -> Result<Json> {
    return fetch_url_metadata(TRY(call.args().text("url")));
  });
  (void)dispatcher.handle("fetch_web_page", [](CommandCall& call) -> Result<Json> {
    return fetch_web_page(TRY(call.args().text("url")));
  });
  (void)dispatcher.handle("ai_complete", [](CommandCall& call) -> Result<Json> {
    std::string system = TRY(call.args().text("system"));
    std::string prompt = TRY(call.args().text("prompt"));
    return Json(TRY(ai_complete(call.state<Database>(), system, prompt)));
  });
}

}  // namespace quirlo
