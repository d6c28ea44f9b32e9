// Signed requests to a sync server or the maker's service: an HMAC-SHA256 over the method, the
// path from "/api/v1" on with a canonical query, a time stamp, a nonce and the body's digest,
// carried in X-Zo-Ts, X-Zo-Nonce and X-Zo-Sig. Time stamps follow the server's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/http_client.h"

namespace quirlo {

struct SignedRequest {
  std::string method;  // signed in upper case, sent as written
  std::string url;     // sent as written
  std::optional<std::string> authorization;
  std::optional<std::string> content_type;
  std::optional<std::string> body;
  HttpHeaders extra_headers;  // sent last, not signed
};

// Signs and sends; learns the server's clock from "x-zo-server-ts"; a 401 that carries
// "x-zo-clock-skew: 1" is signed again with the corrected clock and sent once more. Error
// statuses come back as responses; only transport failures are failures.
HttpOutcome send_signed_request(HttpClient& client, const SignedRequest& request);

// The request with its three signature headers (then Authorization and Content-Type).
HttpRequest build_signed_request(const SignedRequest& request, int64_t timestamp,
                                 const std::string& nonce);
// Method (ASCII upper case), canonical target, time stamp, nonce and the body's SHA-256 in hex,
// one per line.
std::string canonical_text(std::string_view method, std::string_view url, int64_t timestamp,
                           std::string_view nonce, std::string_view body);
// The path from "/api/v1" on (else the path after the host), each segment decoded and escaped,
// followed by "?" and the canonical query when there is one.
std::string canonical_target(std::string_view url);
// Pairs decoded, escaped and sorted by name, then value.
std::string canonical_query(std::string_view query);
// ASCII letters, digits and "-._~" stay; every other byte becomes "%XX".
std::string query_escape(std::string_view text);
// The same with "/" kept: a key as a URL path.
std::string url_escape_segment(std::string_view text);

// Unix seconds, 0 before 1970.
int64_t unix_now_secs();
// Server time minus local time in seconds, shared by the whole process; 0 at start.
int64_t clock_offset();
// The time stamp of a request signed now.
int64_t signing_timestamp();
// Takes the value of "x-zo-server-ts" when the reply has one.
void apply_server_clock(const std::optional<std::string>& server_time);
// The offset a server time implies: only a decimal number above 1,700,000,000 counts.
std::optional<int64_t> server_clock_offset(std::string_view server_time, int64_t now);

}  // namespace quirlo
