// Local processes without the key must not starve the loopback server: slow clients are cut
// off, each address holds a bounded number of connections, open event streams hold no command
// worker and oversized bodies are refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "shell/http/http_shell.h"

namespace quirlo {
namespace {
using namespace std::chrono_literals;

// Guards against a hang only: a loaded machine may take long for any step, and the limits under
// test are far shorter, so waiting longer never hides a limit that does not work.
constexpr auto kGuard = 60s;

class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
  }
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }
  // What arrives within the time; stops early at the end of the stream.
  std::string receive(std::chrono::milliseconds within, bool* closed = nullptr) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) {
        if (closed) *closed = true;
        break;
      }
      out.append(buffer, static_cast<size_t>(got));
      if (!closed && out.find("\r\n\r\n") != std::string::npos) break;
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class LoopbackLimitsTest : public ::testing::Test {
 protected:
  void start(ConnectionLimits limits) {
    shell_ = std::make_unique<HttpShell>(
        [](const std::string&, Json args, const std::string&,
           const std::function<void(CommandReply)>& done) { done(CommandReply::success(args)); },
        limits);
    port_ = shell_->bind(0).value();
    server_ = std::thread([this] { shell_->serve(); });
  }
  void TearDown() override {
    shell_->stop();
    server_.join();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  httplib::Result echo() {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(kGuard);
    client.set_read_timeout(kGuard);
    return client.Post("/ipc/echo", {{"X-Quirlo-Key", shell_->key()}}, R"({"a":1})",
                       "application/json");
  }
  // A whole echo command on a connection kept open: once answered, the server holds it.
  void echo_on(RawConnection& connection) {
    ASSERT_TRUE(connection.send("POST /ipc/echo HTTP/1.1\r\nHost: " + host() +
                                "\r\nX-Quirlo-Key: " + shell_->key() +
                                "\r\nContent-Type: application/json\r\nContent-Length: 2"
                                "\r\n\r\n{}"));
    ASSERT_NE(connection.receive(kGuard).find("200 OK"), std::string::npos);
  }

  std::unique_ptr<HttpShell> shell_;
  int port_ = 0;
  std::thread server_;
};

TEST_F(LoopbackLimitsTest, SlowClientsAndOpenEventStreamsLeaveCommandsAnswered) {
  start(ConnectionLimits{.request_read = 1000ms, .idle = 3000ms, .per_address = 256});
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 70; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(streams.back()->send("GET /events?key=" + shell_->key() +
                                     " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
  }
  for (auto& stream : streams) {
    ASSERT_NE(stream->receive(kGuard).find("200 OK"), std::string::npos);
  }

  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->send("POST /ipc/list_pages HTTP/1.1\r\n"));
  }
  std::atomic<bool> trickling{true};
  // They keep sending until the test has seen them all cut off, so no idle limit can close them.
  std::thread trickle([&] {
    for (int line = 0; trickling; ++line) {
      for (auto& connection : slow) connection->send("X-Slow-" + std::to_string(line) + ": 1\r\n");
      std::this_thread::sleep_for(100ms);
    }
  });

  httplib::Result answer = echo();
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"a":1})");

  // The trickling clients are cut off once their request has taken the read limit, while they
  // still send.
  auto deadline = std::chrono::steady_clock::now() + kGuard;
  size_t cut = 0;
  for (auto& connection : slow) {
    bool closed = false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    connection->receive(std::max(left, 1ms), &closed);
    cut += closed ? 1 : 0;
  }
  trickling = false;
  trickle.join();
  EXPECT_EQ(cut, slow.size());
}

TEST_F(LoopbackLimitsTest, ConnectionsBeyondTheCapOfAnAddressAreClosed) {
  start(ConnectionLimits{.request_read = 60'000ms, .idle = 600'000ms, .per_address = 4});
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(port_));
    echo_on(*held.back());  // accepted and counted
  }

  RawConnection extra(port_);
  bool closed = false;
  extra.receive(kGuard, &closed);
  EXPECT_TRUE(closed);

  // Once the server has seen one of them go, a new connection is served again.
  held.pop_back();
  httplib::Result answer = echo();
  for (auto until = std::chrono::steady_clock::now() + kGuard;
       !answer && std::chrono::steady_clock::now() < until;) {
    answer = echo();
  }
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
}

TEST_F(LoopbackLimitsTest, AnOversizedBodyIsRefusedWith413AndAText) {
  start(ConnectionLimits{});
  RawConnection connection(port_);
  ASSERT_TRUE(connection.send("POST /ipc/echo HTTP/1.1\r\nHost: " + host() +
                              "\r\nX-Quirlo-Key: " + shell_->key() +
                              "\r\nContent-Type: application/json\r\n"
                              "Content-Length: 400000000\r\n\r\n{\"title\":\""));
  connection.finish_sending();
  bool closed = false;
  std::string response = connection.receive(kGuard, &closed);
  EXPECT_EQ(response.rfind("HTTP/1.1 413", 0), 0u) << response;
  EXPECT_NE(response.find("request body too large: at most 267 MB"), std::string::npos) << response;
}

}  // namespace
}  // namespace quirlo
