/*
 * Sends HTTP requests through libcurl, which is loaded at run time and called through a table of
 * function pointers. A send checks the request, builds the header list, sets up a new handle and
 * runs it to the end. Meanwhile libcurl calls back with header lines and body chunks, which
 * collect in a Transfer on the stack of that send, and, when an address rule is set, for each
 * socket it wants to open. The result code and the Transfer's flags then decide between a response
 * and a kind of failure. The same address classes and URL check are offered to callers.
 */
#include "util/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quirlo {
namespace {

// libcurl with its TLS, SSH, LDAP and Kerberos libraries is a third of the shared objects the
// program would map at start, and most runs send no request: it is opened on the first client.
struct Curl {
  // decltype takes the types from libcurl's header without referring to the functions, so nothing
  // here needs libcurl at link time. The pointers may be used only when `failure` is empty.
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  // Variadic, so numbers are not converted to the type an option expects: they must be passed as
  // long or curl_off_t, as the option demands.
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  std::string failure;  // why it could not be opened; empty when it was
};

// Deduces the pointer type from the field to be filled, so the cast cannot disagree with it.
template <typename Function>
bool find_symbol(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

Curl open_curl() {
  Curl opened;
  // RTLD_NOW resolves the library's symbols here, so a missing dependency shows up as a failure to
  // load and not in the middle of a transfer. RTLD_LOCAL keeps its symbols from serving other
  // libraries.
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    opened.failure = "libcurl cannot be loaded: " + std::string(reason ? reason : "unknown error");
    return opened;
  }
  // Stops at the first missing symbol and leaves the later pointers null, which is why `failure`
  // has to be checked before a call.
  const bool found = find_symbol(library, "curl_global_init", opened.global_init) &&
                     find_symbol(library, "curl_easy_init", opened.easy_init) &&
                     find_symbol(library, "curl_easy_setopt", opened.easy_setopt) &&
                     find_symbol(library, "curl_easy_perform", opened.easy_perform) &&
                     find_symbol(library, "curl_easy_getinfo", opened.easy_getinfo) &&
                     find_symbol(library, "curl_easy_cleanup", opened.easy_cleanup) &&
                     find_symbol(library, "curl_easy_strerror", opened.easy_strerror) &&
                     find_symbol(library, "curl_slist_append", opened.slist_append) &&
                     find_symbol(library, "curl_slist_free_all", opened.slist_free_all);
  if (!found) {
    opened.failure = "libcurl lacks a function it should have";
  } else if (opened.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::abort();  // as a failed set-up of a linked libcurl would
  }
  return opened;
}

// Opened and set up once, the first user waiting for it (the set-up must not run beside another
// thread's use); never closed.
const Curl& curl() {
  static const Curl opened = open_curl();
  return opened;
}

// Unlike std::tolower it does not depend on the locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// RFC 9110 token characters: what a method or a header name may hold.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!allowed) return false;
  }
  return true;
}

// A value with a line break would let it add headers of its own.
bool is_safe_header_value(std::string_view value) {
  // The length is given because the set includes a NUL, at which a view made from the bare literal
  // would end.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trim_header_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Line ends are stripped at the back only: libcurl hands over header lines with their CR LF, so
  // the blank line that ends the headers trims to nothing.
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  return text;
}

// Statuses that libcurl may follow to another address. 304 is not among them, as it names no new
// address.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one transfer gathers from libcurl's callbacks.
struct Transfer {
  size_t max_body_bytes = 0;
  // Chooses what happens at the limit: keep the first max_body_bytes and succeed, or fail.
  bool cut_long_body = false;
  std::string body;
  bool body_too_large = false;
  bool body_cut = false;
  HttpHeaders headers;
  long last_status = 0;
  // True once the blank line after a status of 200 or more was seen; an interim 1xx answer does
  // not count.
  bool headers_complete = false;
};

// libcurl may deliver the body in many chunks. The stored body never exceeds the limit, so the
// subtraction below cannot wrap. With a limit of 100 and 90 bytes stored, a chunk of 20 adds 10
// when cutting and nothing otherwise; a body of exactly 100 passes whole.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (transfer->body.size() + bytes > transfer->max_body_bytes) {
    if (transfer->cut_long_body) {
      transfer->body.append(data, transfer->max_body_bytes - transfer->body.size());
      transfer->body_cut = true;
    } else {
      transfer->body_too_large = true;
    }
    // `bytes` cannot be zero here, so returning 0 is always a mismatch, which libcurl reports as a
    // write error.
    return 0;  // aborts the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// Called once for each complete header line, status lines and the closing blank line included.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect or an interim answer): forget the last one's.
    transfer->headers.clear();
    transfer->headers_complete = false;
    size_t space = line.find(' ');
    // "HTTP/1.1 301 Moved" gives 301: strtol stops at the first character that is not a digit.
    transfer->last_status =
        space == std::string_view::npos ? 0 : std::strtol(line.data() + space + 1, nullptr, 10);
    return bytes;
  }
  if (trim_header_space(line).empty()) {
    transfer->headers_complete = transfer->last_status >= 200;
    return bytes;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    transfer->headers.push_back({std::string(trim_header_space(line.substr(0, colon))),
                                 std::string(trim_header_space(line.substr(colon + 1)))});
  }
  return bytes;
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

// For requests that fail before the transfer is started.
HttpFailure refused(std::string message) {
  return {HttpFailure::Kind::no_response, std::move(message)};
}

// Sorts libcurl's codes into the causes a caller can tell apart. Failed TLS handshakes count as
// certificate trouble, and a proxy name that does not resolve counts like a host name.
HttpFailure::Cause cause_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::Cause::refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailure::Cause::name_not_found;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::Cause::timed_out;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return HttpFailure::Cause::certificate;
    default:
      return HttpFailure::Cause::other;
  }
}

// Lines in libcurl's form: "Name: value"; "Name;" sends an empty value; "Name:" removes a header
// libcurl would add itself.
bool append_line(HeaderList& list, const std::string& line) {
  // libcurl copies the line. On failure it returns null and leaves the old list alone, which
  // `list` then still owns and frees.
  curl_slist* extended = curl().slist_append(list.get(), line.c_str());
  if (extended == nullptr) return false;
  (void)list.release();  // now owned by `extended`
  // Without the release before it, this would free the old head, which is usually the same pointer
  // as `extended`.
  list.reset(extended);
  return true;
}

std::string header_line(const HttpHeader& header) {
  // A header with an empty value needs the ";" form: "X-Note:" would make libcurl leave it out.
  return header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
}

// Lives for one send, across its redirects. Once set, `reached_public` stays set.
struct AddressGuard {
  const AddressRule* rule = nullptr;
  bool reached_public = false;
};

curl_socket_t open_checked_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* guard = static_cast<AddressGuard*>(user);
  AddressKind kind = (*guard->rule)(address->addr);
  bool inward = kind == AddressKind::loopback || kind == AddressKind::private_net;
  if (kind == AddressKind::link_local || (inward && guard->reached_public)) return CURL_SOCKET_BAD;
  if (kind == AddressKind::public_net) guard->reached_public = true;
  // SOCK_CLOEXEC keeps the socket out of programs this process starts.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Holds only its copy of the options; a send changes no member and leaves nothing behind for the
// next one.
class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(const HttpClientOptions& options) : options_(options) {}

  HttpOutcome send(const HttpRequest& request) override {
    // Has to come first, since the function pointers may be null after a failed load.
    if (!curl().failure.empty()) return refused(curl().failure);
    if (!is_http_url(request.url)) return refused("only http and https addresses can be requested");
    if (!is_token(request.method)) return refused("invalid request method");
    // Declared before the handle and so destroyed after it: libcurl does not copy the list and
    // needs it for the whole transfer.
    HeaderList headers;
    bool has_content_type = false;
    for (const HttpHeader& header : request.headers) {
      if (!is_token(header.name) || !is_safe_header_value(header.value)) {
        return refused("invalid request header " + header.name);
      }
      if (equals_ignoring_ascii_case(header.name, "Content-Type")) has_content_type = true;
      if (!append_line(headers, header_line(header))) return refused("out of memory");
    }
    // libcurl would otherwise add a form content type to bodies and wait for "100 Continue".
    if (request.body && !has_content_type && !append_line(headers, "Content-Type:"))
      return refused("out of memory");
    if (!append_line(headers, "Expect:")) return refused("out of memory");

    std::unique_ptr<CURL, EasyCleanup> easy(curl().easy_init());
    if (!easy) return refused("cannot start an HTTP transfer");
    Transfer transfer;
    transfer.max_body_bytes = options_.max_body_bytes;
    transfer.cut_long_body = options_.cut_long_body;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();

    curl().easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    AddressGuard guard{&options_.page_address_rule};
    // Without a rule libcurl opens its sockets itself.
    if (options_.page_address_rule) {
      curl().easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
      curl().easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &guard);
    }
    curl().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps a redirect from leading to another scheme, such as file or ftp, which the check of the
    // first URL cannot see.
    curl().easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
    curl().easy_setopt(handle, CURLOPT_MAXREDIRS, options_.max_redirects);
    curl().easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host; VERIFYPEER alone checks only its chain.
    curl().easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which does not work with several threads.
    curl().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(options_.connect_timeout.count()));
    curl().easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                       static_cast<long>(options_.overall_timeout.count()));
    // Lets libcurl give up early when the announced length is over the limit. It is left out when
    // cutting, as the start of a long body is then wanted. Bodies of unannounced length are
    // measured in on_body.
    if (!options_.cut_long_body) {
      curl().easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(options_.max_body_bytes));
    }
    curl().easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl().easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl().easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl().easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl().easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl().easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET" && !request.body) {
      curl().easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD" && !request.body) {
      // With "HEAD" set as a custom method libcurl would wait for a body that never comes.
      curl().easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
      curl().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (request.body) {
        // libcurl keeps this pointer without copying, so the request must stay unchanged until the
        // transfer ends. The explicit size lets the body hold NUL bytes.
        curl().easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
        curl().easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(request.body->size()));
      }
    }

    // Blocks until the transfer is over; the callbacks run inside this call.
    CURLcode code = curl().easy_perform(handle);
    // A cut body ends with a write error, although the response is usable.
    if (code == CURLE_OK || transfer.body_cut) {
      long status = 0;
      curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
      // The address after redirects. The string belongs to the handle, so it is copied into the
      // response before the handle goes.
      char* final_url = nullptr;
      curl().easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &final_url);
      return HttpResponse{status, std::move(transfer.headers), std::move(transfer.body),
                          final_url != nullptr ? final_url : request.url};
    }
    // Two ways to the same failure: on_body passed the limit, or the announced length was already
    // over it.
    if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return HttpFailure{
          HttpFailure::Kind::body_unreadable,
          "the response body is larger than " + std::to_string(options_.max_body_bytes) + " bytes",
          true};
    }
    // The error buffer holds the more detailed text but may stay empty.
    std::string message = error_text[0] != '\0' ? error_text : curl().easy_strerror(code);
    // Headers of the final answer arrived, so the body is what failed.
    bool following = options_.follow_redirects && is_redirect(transfer.last_status);
    const HttpFailure::Kind kind = transfer.headers_complete && !following
                                       ? HttpFailure::Kind::body_unreadable
                                       : HttpFailure::Kind::no_response;
    return HttpFailure{kind, std::move(message), false, cause_of(code)};
  }

 private:
  HttpClientOptions options_;
};

}  // namespace

// Returns the first match when a name is repeated. A header with an empty value gives an empty
// string, an absent one nullopt.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const HttpHeader& header : headers) {
    if (equals_ignoring_ascii_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

AddressKind classify_address(const sockaddr& address) {
  uint32_t v4 = 0;
  if (address.sa_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      std::memcpy(&v4, &v6.s6_addr[12], 4);
    } else {
      if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return AddressKind::loopback;
      if (IN6_IS_ADDR_LINKLOCAL(&v6)) return AddressKind::link_local;
      // The mask drops the lowest bit, so 0xFC and 0xFD both match.
      if ((v6.s6_addr[0] & 0xFE) == 0xFC) return AddressKind::private_net;  // fc00::/7
      return AddressKind::public_net;
    }
  } else if (address.sa_family == AF_INET) {
    v4 = reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr;
  } else {
    return AddressKind::public_net;
  }
  // Both paths leave `v4` in network order; the comparisons need host order.
  uint32_t host = ntohl(v4);
  auto in = [host](uint32_t network, int bits) {
    return (host >> (32 - bits)) == (network >> (32 - bits));
  };
  if (in(0x7F000000, 8) || in(0x00000000, 8)) return AddressKind::loopback;
  if (in(0xA9FE0000, 16)) return AddressKind::link_local;
  if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16))
    return AddressKind::private_net;
  return AddressKind::public_net;
}

// Looks at the scheme only, in any letter case; the rest of the URL is left to libcurl.
bool is_http_url(std::string_view url) {
  auto starts_with = [url](std::string_view prefix) {
    return url.size() >= prefix.size() &&
           equals_ignoring_ascii_case(url.substr(0, prefix.size()), prefix);
  };
  return starts_with("http://") || starts_with("https://");
}

// Loads libcurl now, so the first send does not have to. A failed load is not reported here: the
// client is still made, and its sends return the reason.
std::unique_ptr<HttpClient> make_curl_http_client(const HttpClientOptions& options) {
  (void)curl();
  return std::make_unique<CurlHttpClient>(options);
}

}  // namespace quirlo
