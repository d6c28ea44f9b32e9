#include "shell/http/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <condition_variable>
#include <thread>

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

// Reads of one request share one deadline, so a client that trickles bytes cannot hold the
// connection longer than a silent one.
class DeadlineStream : public httplib::Stream {
 public:
  explicit DeadlineStream(socket_t sock) : sock_(sock) {}

  void start_request(Clock::time_point deadline) { deadline_ = deadline; }

  bool is_readable() const override {
    return start_ < end_ || wait_until(sock_, POLLIN, deadline_);
  }
  bool is_writable() const override {
    return wait_until(sock_, POLLOUT, Clock::now() + kWriteLimit);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_) {
      if (!wait_until(sock_, POLLIN, deadline_)) return -1;
      ssize_t got;
      do {
        got = ::recv(sock_, buffer_, sizeof buffer_, 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      start_ = 0;
      end_ = static_cast<size_t>(got);
    }
    size_t n = std::min(size, end_ - start_);
    std::copy(buffer_ + start_, buffer_ + start_ + n, ptr);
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
  socket_t sock_;
  Clock::time_point deadline_;
  char buffer_[16 * 1024];
  size_t start_ = 0;
  size_t end_ = 0;
};

// One thread per connection; shutdown waits for all of them.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    std::thread([this, task = std::move(task)] {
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

bool GuardedServer::admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  size_t& open = open_[address];
  if (open >= limits_.per_address) return false;
  ++open;
  return true;
}

void GuardedServer::release(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(address);
  if (it != open_.end() && --it->second == 0) open_.erase(it);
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
  if (!admit(address)) {
    close_socket(sock);
    return false;
  }
  DeadlineStream stream(sock);
  bool served = true;
  for (size_t count = keep_alive_max_count_; count > 0; --count) {
    if (!wait_for_request(sock)) break;
    stream.start_request(Clock::now() + limits_.request_read);
    bool last = count == 1 || svr_sock_ == INVALID_SOCKET;
    bool closed = false;
    served = process_request(stream, last, closed, {});
    if (!served || closed || last) break;
  }
  close_socket(sock);
  release(address);
  return served;
}

}  // namespace quirlo
