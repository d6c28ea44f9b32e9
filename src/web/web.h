// Requests made on the page's behalf: the browser-like GET that image downloads, link previews
// and the clipper's page fetch share, and the writing assistant's chat-completions request.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/dispatcher.h"
#include "util/error.h"
#include "util/http_client.h"
#include "util/json.h"

namespace quirlo {

class Database;

// Sites answer a desktop browser with the page a user would see.
inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36";

struct BrowserFetch {
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds overall_timeout;
  long max_redirects;
  size_t max_body_bytes;                        // a longer body is cut there
  HttpHeaders headers;                          // sent besides the User-Agent
  AddressRule address_rule = classify_address;  // tests put their own classes on loopback
};

// A GET to an http or https address (redirects to other schemes are refused) through a client of
// its own.
HttpOutcome browser_get(std::string_view url, const BrowserFetch& fetch);

// True when the request failed or its final status is 400 or more.
bool request_failed(const HttpOutcome& outcome);
// What the user reads about such a failure: "<address>: status code <n>" (with the first address
// when redirected) or "<address>: <transport failure>".
std::string request_failure_text(std::string_view url, const HttpOutcome& outcome);

// Which addresses a preview may reach: public ones only when the page asks by itself (on
// opening an imported or synced page); loopback and private ones too on the user's own action.
enum class AddressReach { any, public_only };
// A bookmark preview {url, title, description, siteName, favicon}; a page that cannot be read
// gives the preview made from the address alone. Only an empty or host-less address fails.
Result<Json> fetch_url_metadata(std::string_view url, AddressReach reach = AddressReach::any);

// A page for the clipper, {url, html}: the address that answered and the body decoded by its
// declared encoding. Failures are validation errors with the messages the user reads.
Result<Json> fetch_web_page(std::string_view url);

// Fetches an http or https image (at most 20 MiB) and answers its data URL, which the page keeps.
Result<std::string> download_image_asset(std::string_view url);

// The service address with one "/chat/completions" at its end.
std::string chat_completions_endpoint(std::string_view base_url);
// The writing assistant's answer to a prompt under the stored "ai.config" (or none), sent through
// `client`; failures are the Chinese messages the user reads.
Result<std::string> ai_complete(const std::optional<std::string>& config_text,
                                const std::string& system, const std::string& prompt,
                                HttpClient& client);
// The same with the workspace's settings over a fresh libcurl client.
Result<std::string> ai_complete(Database& db, const std::string& system, const std::string& prompt);

void register_web_commands(Dispatcher& dispatcher);

}  // namespace quirlo
