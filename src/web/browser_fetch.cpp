// The GET that every request on the page's behalf makes, and how its failures read.
#include "web/web.h"

namespace quirlo {

HttpOutcome browser_get(std::string_view url, const BrowserFetch& fetch) {
  HttpClientOptions options;
  options.connect_timeout = fetch.connect_timeout;
  options.overall_timeout = fetch.overall_timeout;
  options.follow_redirects = true;
  options.max_redirects = fetch.max_redirects;
  options.max_body_bytes = fetch.max_body_bytes;
  options.cut_long_body = true;
  options.page_address_rule = fetch.address_rule;
  HttpRequest request{"GET", std::string(url), fetch.headers, std::nullopt};
  // Added to the request's own copy of the headers, so the caller's BrowserFetch stays unchanged.
  request.headers.push_back({"User-Agent", std::string(kBrowserUserAgent)});
  return make_curl_http_client(options)->send(request);
}

bool request_failed(const HttpOutcome& outcome) {
  // The order matters: the response is looked at only once the outcome is known to hold one.
  return !outcome.ok() || outcome.response().status >= 400;
}

std::string request_failure_text(std::string_view url, const HttpOutcome& outcome) {
  if (!outcome.ok()) return std::string(url) + ": " + outcome.failure().message;
  const HttpResponse& response = outcome.response();
  std::string text = response.final_url + ": status code " + std::to_string(response.status);
  if (response.final_url != url) text += " (redirected from " + std::string(url) + ")";
  return text;
}

}  // namespace quirlo
