// The Python sync server of tests/sync_server on a free loopback port, and its unsigned test
// controls: scripted faults, a clock jump, accounts with inbox items, the log of requests.
#pragma once

#include <memory>
#include <string>

#include "process/child_process.h"
#include "support/temp_dir.h"
#include "util/http_client.h"
#include "util/json.h"

namespace quirlo::testing {

class SyncTestServer {
 public:
  SyncTestServer();
  const std::string& url() const { return url_; }

  // POST (or with a JSON null body, GET) to "/_test/<what>"; the parsed answer.
  Json control(const std::string& what, const Json& body = Json::object());
  // The next matching request gets this instead of its answer: members "method", "path"
  // (a prefix of the raw target), then "status" with "message" or "body", or "stall": no
  // answer until the client hangs up or that many seconds pass, "delay" seconds before the
  // normal answer, "size" bytes of body, "times".
  void fault(const Json& fault) { control("fault", fault); }
  // Stalled requests so far that the client ended by hanging up.
  int stalls_given_up() { return control("stalls", nullptr)["givenUp"].get<int>(); }
  // Every request so far, oldest first: method, target, verdict, ts, nonce, authorization,
  // contentType, ifNoneMatch, body; taking it empties it.
  Json take_log();
  // An account with this e-mail (created when new); answers a fresh sign-in token.
  std::string token_for(const std::string& email, const Json& extra = Json::object());

 private:
  TempDir logs_;
  std::unique_ptr<ChildProcess> process_;
  std::unique_ptr<HttpClient> client_;
  std::string url_;
};

}  // namespace quirlo::testing
