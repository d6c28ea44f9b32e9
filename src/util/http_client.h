// Outgoing HTTP requests behind one interface, so that tests can answer them without a network.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quirlo {

struct HttpHeader {
  std::string name;
  std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// The first value of a header; names are compared without regard to ASCII case.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
  std::string method;  // sent exactly as written
  std::string url;     // http or https only
  HttpHeaders headers;
  std::optional<std::string> body;
};

// Any status the server answers, error statuses included.
struct HttpResponse {
  long status = 0;
  HttpHeaders headers;
  std::string body;
  std::string final_url;  // the address that answered, after any redirects

  std::optional<std::string> header(std::string_view name) const {
    return find_header(headers, name);
  }
};

struct HttpFailure {
  enum class Kind {
    no_response,     // refused, unresolved, TLS failure, time-out before an answer, bad request
    body_unreadable  // the answer began but its body could not be read whole (or was too large)
  };
  // What went wrong, for words the user understands; `message` keeps the client's own text.
  enum class Cause { other, refused, name_not_found, timed_out, certificate };
  Kind kind = Kind::no_response;
  std::string message;
  bool too_large = false;  // the body passed max_body_bytes
  Cause cause = Cause::other;
};

// A response, or the reason there is none.
class HttpOutcome {
 public:
  HttpOutcome(HttpResponse response) : data_(std::move(response)) {}  // NOLINT: implicit by design
  HttpOutcome(HttpFailure failure) : data_(std::move(failure)) {}     // NOLINT

  bool ok() const { return data_.index() == 0; }
  const HttpResponse& response() const { return std::get<0>(data_); }
  const HttpFailure& failure() const { return std::get<1>(data_); }

 private:
  std::variant<HttpResponse, HttpFailure> data_;
};

// Where a connection would lead, for requests made on a page's behalf.
enum class AddressKind { public_net, private_net, loopback, link_local };
// IPv4-mapped IPv6 addresses count as their IPv4 address; "any" addresses count as loopback.
AddressKind classify_address(const sockaddr& address);
using AddressRule = std::function<AddressKind(const sockaddr&)>;

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds overall_timeout{60000};  // the whole exchange, body included
  size_t max_body_bytes = static_cast<size_t>(10) << 20;
  bool follow_redirects = false;  // to http and https addresses only
  long max_redirects = 10;
  // Keep the first max_body_bytes of a longer body instead of failing.
  bool cut_long_body = false;
  // When set, the exchange never connects to a link-local address (cloud metadata services live
  // there), nor to a loopback or private one after a public one: a public site cannot redirect
  // into the user's machine or network. Checked on the address actually connected to.
  AddressRule page_address_rule;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Blocks until the exchange ends. Safe to call from several threads at once.
  virtual HttpOutcome send(const HttpRequest& request) = 0;
};

// libcurl with TLS verification always on.
std::unique_ptr<HttpClient> make_curl_http_client(const HttpClientOptions& options);

// True for addresses that start with "http://" or "https://" in any letter case.
bool is_http_url(std::string_view url);

}  // namespace quirlo
