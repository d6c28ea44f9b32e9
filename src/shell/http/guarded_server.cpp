#include "shell/http/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <optional>
#include <thread>
#include <vector>

namespace quirlo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWriteLimit = std::chrono::seconds(5);
constexpr auto kStopCheck = std::chrono::milliseconds(100);

// Waits for the socket until the deadline; true when it is ready.
bool wait_until(socket_t sock, short events, Clock::time_point deadline) {
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{sock, events, 0};
    int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

void address_of(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int got = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                 : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// A request's headers share one deadline, so a client that trickles them cannot hold the
// connection longer than a silent one; its body may take as long as it needs while bytes keep
// coming. Reads take what the socket holds, in large pieces for a large body.
class DeadlineStream : public httplib::Stream {
 public:
  explicit DeadlineStream(socket_t sock) : sock_(sock), buffer_(kHeaderBuffer) {}

  void start_request(Clock::time_point deadline) {
    deadline_ = deadline;
    silence_.reset();
    if (start_ == end_ && buffer_.size() > kHeaderBuffer) {
      buffer_.resize(kHeaderBuffer);
      buffer_.shrink_to_fit();
    }
  }
  void start_body(std::chrono::milliseconds silence, uint64_t length) {
    silence_ = silence;
    if (length > buffer_.size()) buffer_.resize(std::min<uint64_t>(length, kBodyBuffer));
  }

  bool is_readable() const override {
    return start_ < end_ || wait_until(sock_, POLLIN, next_deadline());
  }
  bool is_writable() const override {
    return wait_until(sock_, POLLOUT, Clock::now() + kWriteLimit);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_) {
      ssize_t got = fill();
      if (got <= 0) return got;
    }
    size_t n = std::min(size, end_ - start_);
    std::copy(buffer_.data() + start_, buffer_.data() + start_ + n, ptr);
    start_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t sent;
    do {
      sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  static constexpr size_t kHeaderBuffer = 16 * 1024;
  // A body's pieces pass through here on their way to the command's own buffer: a larger one
  // costs more in fresh pages than it saves in reads.
  static constexpr size_t kBodyBuffer = 64 * 1024;

  Clock::time_point next_deadline() const {
    return silence_ ? Clock::now() + *silence_ : deadline_;
  }

  // Waits only when the socket has nothing yet.
  ssize_t fill() {
    while (true) {
      ssize_t got = ::recv(sock_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
      if (got >= 0) {
        start_ = 0;
        end_ = static_cast<size_t>(got);
        return got;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!wait_until(sock_, POLLIN, next_deadline())) return -1;
    }
  }

  socket_t sock_;
  Clock::time_point deadline_;
  std::optional<std::chrono::milliseconds> silence_;
  std::vector<char> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
};

// The order the accepting thread took the connection in, for the connection's own thread:
// threads start in any order, and the oldest connection must be the first accepted.
thread_local uint64_t t_accept_order = 0;

// One thread per connection; shutdown waits for all of them.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    uint64_t order = 0;
    {
      std::lock_guard lock(mutex_);
      ++running_;
      order = ++accepted_;
    }
    std::thread([this, order, task = std::move(task)] {
      t_accept_order = order;
      task();
      std::lock_guard lock(mutex_);
      if (--running_ == 0) idle_.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t running_ = 0;
  uint64_t accepted_ = 0;
};

void close_socket(socket_t sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [] { return new ConnectionThreads(); };
}

void GuardedServer::widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

std::optional<GuardedServer::OpenList::iterator> GuardedServer::admit(socket_t sock,
                                                                      const std::string& address) {
  const uint64_t order = t_accept_order;
  std::lock_guard lock(mutex_);
  size_t open = 0;
  size_t keyless = 0;
  auto oldest_keyless = open_.end();
  auto place = open_.end();
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (place == open_.end() && it->order > order) place = it;
    if (it->address != address || it->closing) continue;
    ++open;
    if (it->keyed) continue;
    if (keyless++ == 0) oldest_keyless = it;
  }
  const size_t keyless_cap =
      limits_.per_address - std::min(limits_.keyed_reserve, limits_.per_address - 1);
  if (open >= limits_.per_address || keyless >= keyless_cap) {
    // A connection whose thread came late is itself the oldest: it is the one to go.
    if (oldest_keyless == open_.end() || oldest_keyless->order > order) return std::nullopt;
    // Its own thread sees the connection end, closes it and gives its place back.
    oldest_keyless->closing = true;
    ::shutdown(oldest_keyless->sock, SHUT_RDWR);
  }
  return open_.insert(place, Open{sock, address, order});
}

void GuardedServer::release(OpenList::iterator connection) {
  std::lock_guard lock(mutex_);
  open_.erase(connection);
}

void GuardedServer::note_key(OpenList::iterator connection, const httplib::Request& req) {
  if (key_.empty() ||
      (req.get_header_value("X-Quirlo-Key") != key_ && req.get_param_value("key") != key_))
    return;
  std::lock_guard lock(mutex_);
  connection->keyed = true;
}

bool GuardedServer::wait_for_request(socket_t sock) const {
  const Clock::time_point deadline = Clock::now() + limits_.idle;
  while (svr_sock_ != INVALID_SOCKET) {
    Clock::time_point slice = std::min(deadline, Clock::now() + kStopCheck);
    if (wait_until(sock, POLLIN, slice)) return true;
    if (Clock::now() >= deadline) return false;
  }
  return false;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  std::string address;
  int port = 0;
  address_of(sock, true, address, port);
  const std::optional<OpenList::iterator> admitted = admit(sock, address);
  if (!admitted) {
    close_socket(sock);
    return false;
  }
  const OpenList::iterator self = *admitted;
  DeadlineStream stream(sock);
  // Called once a request's headers are read, before its body.
  auto read_body = [&](httplib::Request& req) {
    note_key(self, req);
    stream.start_body(limits_.body_silence, req.get_header_value<uint64_t>("Content-Length"));
  };
  bool served = true;
  for (size_t count = keep_alive_max_count_; count > 0; --count) {
    if (!wait_for_request(sock)) break;
    stream.start_request(Clock::now() + limits_.request_read);
    bool last = count == 1 || svr_sock_ == INVALID_SOCKET;
    bool closed = false;
    served = process_request(stream, last, closed, read_body);
    if (!served || closed || last) break;
  }
  // Out of the list before the descriptor is closed: a number the system hands out again must
  // never be shut down in its place.
  release(self);
  close_socket(sock);
  return served;
}

}  // namespace quirlo
