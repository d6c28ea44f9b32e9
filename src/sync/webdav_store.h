// Mode "webdav": the files live in the collection "QuirloSync/" under the user's WebDAV address,
// reached with HTTP Basic authentication. Redirects are never followed, so the credentials
// reach only the address the user typed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sync/remote_store.h"
#include "util/http_client.h"

namespace quirlo {

class WebDavStore final : public RemoteStore {
 public:
  WebDavStore(std::string root, std::string authorization, std::unique_ptr<HttpClient> client)
      : root_(std::move(root)),
        authorization_(std::move(authorization)),
        client_(std::move(client)) {}
  const std::string& root() const { return root_; }

  Result<std::vector<std::string>> list(std::string_view prefix) override;
  Result<std::optional<std::string>> get(std::string_view key) override;
  Status put(std::string_view key, std::string_view value) override;
  Status remove(std::string_view key) override;
  Result<bool> create(std::string_view key, std::string_view value) override;

 private:
  HttpOutcome send(std::string method, std::string_view key, HttpHeaders extra = {},
                   std::optional<std::string> body = std::nullopt);

  std::string root_;
  std::string authorization_;
  std::unique_ptr<HttpClient> client_;
};

// The client settings of every sync request: 15 s to connect, 60 s in all, 200 MiB bodies, no
// redirects.
HttpClientOptions sync_http_options();

// Checks the address, then creates "QuirloSync/" and "QuirloSync/pages/" (MKCOL), and first any
// folder of the address the server does not have yet; a folder the server refuses is named.
Result<std::unique_ptr<WebDavStore>> open_webdav_store(std::string_view url, std::string_view user,
                                                       std::string_view password,
                                                       std::unique_ptr<HttpClient> client);

// The hrefs of a multistatus answer, as received between the tags, trimmed. A text scan, not
// an XML parser: nothing is expanded.
std::vector<std::string> scan_hrefs(std::string_view body);
// The same, without the hrefs whose response says the resource is missing (see the listing).
std::vector<std::string> scan_present_hrefs(std::string_view body);

}  // namespace quirlo
