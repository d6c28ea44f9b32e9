// An HTTP server that local clients cannot starve: a request must arrive whole within a time
// limit, one client address holds a bounded number of connections, and every connection runs on
// a thread of its own, so open event streams never hold up the command requests.
#pragma once

#include <httplib.h>
#include <map>
#include <mutex>
#include <string>

#include "shell/http/connection_limits.h"

namespace quirlo {

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ConnectionLimits limits);

  // After binding: a burst of connections waits in the queue instead of being retried by the
  // clients seconds later.
  void widen_backlog();

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool admit(const std::string& address);
  void release(const std::string& address);
  // False when the client stayed silent for the idle limit or the server stops.
  bool wait_for_request(socket_t sock) const;

  const ConnectionLimits limits_;
  std::mutex mutex_;
  std::map<std::string, size_t> open_;  // connections by client address
};

}  // namespace quirlo
