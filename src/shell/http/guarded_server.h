// An HTTP server that local clients cannot starve: a request's headers must arrive within a time
// limit and its body must not fall silent, one client address holds a bounded number of
// connections (with room kept for those that present the page's key), and every connection runs
// on a thread of its own, so open event streams never hold up the command requests.
#pragma once

#include <httplib.h>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "shell/http/connection_limits.h"

namespace quirlo {

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ConnectionLimits limits);

  // After binding: a burst of connections waits in the queue instead of being retried by the
  // clients seconds later.
  void widen_backlog();
  // The key whose connections (the X-Quirlo-Key header or the "key" parameter) keep their room.
  void set_client_key(std::string key) { key_ = std::move(key); }

 private:
  struct Open {
    socket_t sock;
    std::string address;
    uint64_t order;  // accepted as the order-th connection
    bool keyed = false;
    bool closing = false;
  };

  using OpenList = std::list<Open>;

  bool process_and_close_socket(socket_t sock) override;
  // The connection's place among the open ones; nothing when it is refused.
  std::optional<OpenList::iterator> admit(socket_t sock, const std::string& address);
  void release(OpenList::iterator connection);
  void note_key(OpenList::iterator connection, const httplib::Request& req);
  // False when the client stayed silent for the idle limit or the server stops.
  bool wait_for_request(socket_t sock) const;

  const ConnectionLimits limits_;
  std::string key_;
  std::mutex mutex_;
  OpenList open_;  // in accept order, oldest first
};

}  // namespace quirlo
