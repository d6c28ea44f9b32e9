/*
 * Runs the Python sync server as a child process and drives it over HTTP on 127.0.0.1. The
 * constructor reads the port from the child's output and builds the base URL; every later request
 * goes through the one client made there.
 */
#include "support/sync_test_server.h"

#include <stdexcept>

namespace quirlo::testing {

SyncTestServer::SyncTestServer() {
  // logs_ is declared before process_, so its folder exists before the child starts and outlasts
  // the process_ object.
  process_ = std::make_unique<ChildProcess>(
      "/usr/bin/python3", std::vector<std::string>{QUIRLO_SYNC_TEST_SERVER},
      std::map<std::string, std::optional<std::string>>{}, logs_.path() / "server.log");
  std::optional<std::string> port = process_->read_line(std::chrono::seconds(20));
  if (!port) throw std::runtime_error("the test sync server did not start: " + process_->errors());
  url_ = "http://127.0.0.1:" + *port;
  client_ = make_curl_http_client({});
}

Json SyncTestServer::control(const std::string& what, const Json& body) {
  HttpRequest request{body.is_null() ? "GET" : "POST", url_ + "/_test/" + what, {}, std::nullopt};
  if (!body.is_null()) request.body = to_json_text(body);
  HttpOutcome outcome = client_->send(request);
  // Only 200 passes; even a 204 throws.
  if (!outcome.ok() || outcome.response().status != 200)
    throw std::runtime_error("test control " + what + " failed");
  return parse_json(outcome.response().body).value();
}

Json SyncTestServer::take_log() {
  HttpOutcome outcome = client_->send({"DELETE", url_ + "/_test/log", {}, std::nullopt});
  if (!outcome.ok()) throw std::runtime_error("test log unavailable");
  return parse_json(outcome.response().body).value();
}

std::string SyncTestServer::token_for(const std::string& email, const Json& extra) {
  Json body = extra;
  // Set after copying extra, so this address replaces any "email" in it.
  body["email"] = email;
  return control("account", body)["token"].get<std::string>();
}

}  // namespace quirlo::testing
