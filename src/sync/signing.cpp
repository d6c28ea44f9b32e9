/*
 * Signs requests with an HMAC over a canonical text and keeps their time stamps in step with the
 * server. build_signed_request reduces the URL to one canonical form, so different spellings of
 * the same target sign alike, and adds the signature headers. send_signed_request sends the
 * result, feeds the reply's clock header into g_clock_offset, and signs once more when the server
 * blames the clock. That offset is the one mutable state shared between requests:
 * signing_timestamp reads it for each new signature.
 */
#include "sync/signing.h"
#include "util/percent_encoding.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "sync/digest.h"
#include "sync/literals.h"
#include "util/random.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Known to the application and to the server: it marks requests as coming from this program; the
// user's own authority travels in the Authorization token. A self-hosted server may use its own
// key, given to the program in QUIRLO_SYNC_SIGNING_KEY.
constexpr auto kSigningKey =
    scramble_literal("quirlo-request-signing-key/v1:a1c2c7d833071dd3f116c017");
static_assert(kSigningKey.bytes.size() == 54);

std::string signing_key() {
  const char* configured = std::getenv("QUIRLO_SYNC_SIGNING_KEY");
  // An empty variable counts as unset. The environment is read again for each signature.
  if (configured != nullptr && *configured != '\0') return configured;
  return unscramble_literal(kSigningKey);
}

// One word read and written without a lock; when two replies race, one value stays.
std::atomic<int64_t> g_clock_offset{0};

// Decoding before escaping gives one spelling for equal text: "%7E" and "~" both end as "~".
std::string canonical_component(std::string_view text) {
  return query_escape(lossy_utf8(percent_decode(text)));
}

// Empty pieces are kept: "a//b" gives "a", "" and "b", and empty text gives one empty piece. The
// views point into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::string canonical_path(std::string_view path) {
  std::string out;
  bool first = true;
  // Splitting comes before decoding, so an escaped slash stays inside its segment: "a%2Fb" remains
  // "a%2Fb" and does not become two segments.
  for (std::string_view segment : split(path, '/')) {
    // A flag rather than out.empty(): for "/a" the first segment is empty, so out is still empty
    // when the slash before "a" is due.
    if (!first) out += '/';
    first = false;
    out += canonical_component(segment);
  }
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

// Each call takes a fresh time stamp and nonce, so a retry is a newly signed request and not a
// repeat of the first.
HttpOutcome sign_request(HttpClient& client, const SignedRequest& request) {
  return client.send(build_signed_request(request, signing_timestamp(), new_uuid_simple()));
}

std::string percent_escape(std::string_view text, bool keep_slash) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // char may be signed; without the cast a byte such as 0xE4 would be negative and index outside
    // kDigits. As unsigned it splits into 14 and 4, giving "%E4".
    auto byte = static_cast<unsigned char>(c);
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' || (keep_slash && c == '/');
    if (kept) {
      out += c;
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

}  // namespace

std::string query_escape(std::string_view text) { return percent_escape(text, false); }
std::string url_escape_segment(std::string_view text) { return percent_escape(text, true); }

std::string canonical_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::string_view piece : split(query, '&')) {
    if (piece.empty()) continue;
    size_t equals = piece.find('=');
    std::string_view name = piece.substr(0, equals);
    std::string_view value =
        equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    // A name without "=" gets an empty value, so "a" and "a=" both sign as "a=".
    pairs.emplace_back(canonical_component(name), canonical_component(value));
  }
  // Sorting makes the order of parameters irrelevant to the signature: "b=1&a=2&a=1" becomes
  // "a=1&a=2&b=1".
  std::stable_sort(pairs.begin(), pairs.end());
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += name + "=" + value;
  }
  return out;
}

std::string canonical_target(std::string_view url) {
  std::string_view text = trim_white_space(url.substr(0, url.find('#')));
  std::string_view target;
  if (size_t api = text.find("/api/v1"); api != std::string_view::npos) {
    target = text.substr(api);
  } else if (size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    size_t slash = text.find('/', scheme + 3);
    // A host without a path signs "/", dropping any query after the host.
    target = slash == std::string_view::npos ? std::string_view("/") : text.substr(slash);
  } else if (text.empty() || text.front() != '/') {
    // Text with neither a scheme nor a leading slash skips the canonical steps and just gains the
    // slash; empty text gives "/".
    return "/" + std::string(text);
  } else {
    target = text;
  }
  size_t question = target.find('?');
  std::string out = canonical_path(target.substr(0, question));
  if (question != std::string_view::npos) {
    std::string query = canonical_query(target.substr(question + 1));
    // A query without pairs, as in "/p?" or "/p?&", leaves no "?" behind.
    if (!query.empty()) out += "?" + query;
  }
  return out;
}

std::string canonical_text(std::string_view method, std::string_view url, int64_t timestamp,
                           std::string_view nonce, std::string_view body) {
  std::string text(method);
  // Plain ASCII arithmetic keeps the result independent of the locale.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  text += '\n';
  text += canonical_target(url);
  text += '\n';
  text += std::to_string(timestamp);
  text += '\n';
  text += nonce;
  text += '\n';
  // The digest has a fixed length, and a missing body hashes like an empty one.
  text += hex_lower(sha256(body));
  return text;
}

HttpRequest build_signed_request(const SignedRequest& request, int64_t timestamp,
                                 const std::string& nonce) {
  std::string text = canonical_text(request.method, request.url, timestamp, nonce,
                                    request.body ? std::string_view(*request.body) : "");
  std::string signature = hex_lower(hmac_sha256(signing_key(), text));
  // The URL goes out as written while the signature covers its canonical form, so the server has
  // to canonicalize in the same way to get a match.
  HttpRequest out{request.method, request.url, {}, request.body};
  // The time stamp and nonce must be the very values signed above, since the server needs them to
  // rebuild the text.
  out.headers.push_back({"X-Zo-Ts", std::to_string(timestamp)});
  out.headers.push_back({"X-Zo-Nonce", nonce});
  out.headers.push_back({"X-Zo-Sig", "v1=" + signature});
  if (request.authorization) out.headers.push_back({"Authorization", *request.authorization});
  if (request.content_type) out.headers.push_back({"Content-Type", *request.content_type});
  for (const HttpHeader& header : request.extra_headers) out.headers.push_back(header);
  return out;
}

HttpOutcome send_signed_request(HttpClient& client, const SignedRequest& request) {
  HttpOutcome first = sign_request(client, request);
  // A transport failure is returned at once, without a second attempt.
  if (!first.ok()) return first;
  // Must run before the second signing, which reads the new offset; otherwise the retry would
  // carry the same wrong time.
  apply_server_clock(first.response().header("x-zo-server-ts"));
  std::optional<std::string> skew = first.response().header("x-zo-clock-skew");
  if (first.response().status != 401 || !skew || trim_white_space(*skew) != "1") return first;
  // Sent at most once more: whatever this reply says goes to the caller, even another 401.
  HttpOutcome second = sign_request(client, request);
  if (second.ok()) apply_server_clock(second.response().header("x-zo-server-ts"));
  return second;
}

int64_t unix_now_secs() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return std::max<int64_t>(seconds, 0);
}

int64_t clock_offset() { return g_clock_offset.load(std::memory_order_relaxed); }

int64_t signing_timestamp() {
  int64_t now = unix_now_secs();
  int64_t offset = clock_offset();
  int64_t sum = 0;
  // Checked addition, because signed overflow is undefined in C++; a sum too large is pinned to
  // the limit.
  if (!__builtin_add_overflow(now, offset, &sum)) return sum;
  return offset > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

void apply_server_clock(const std::optional<std::string>& server_time) {
  if (!server_time) return;
  // A header that cannot be used leaves the earlier offset in place.
  if (std::optional<int64_t> offset = server_clock_offset(*server_time, unix_now_secs())) {
    g_clock_offset.store(*offset, std::memory_order_relaxed);
  }
}

std::optional<int64_t> server_clock_offset(std::string_view server_time, int64_t now) {
  std::string_view text = trim_white_space(server_time);
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Beyond this check text holds at least one digit, which makes text.front() below valid.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes a "-" but not a "+".
  std::string_view number = text.front() == '+' ? digits : text;
  int64_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Digits too many for int64_t end here as an error from from_chars.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (value <= 1'700'000'000) return std::nullopt;
  // Positive when the local clock is behind: a server time of 1,700,000,100 against a local
  // 1,700,000,040 gives 60, which signing_timestamp adds back.
  return value - now;
}

}  // namespace quirlo
