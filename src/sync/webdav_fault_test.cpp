// Sync through a proxy in front of a real apache that breaks chosen exchanges: refused and
// failing answers, cut or forged bodies, a server that stops answering. Every failed run ends
// with its message and leaves the workspace and its bases as they were.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "support/eventually.h"
#include "support/recording_hooks.h"
#include "support/workspace.h"
#include "sync/loopback_webdav_testing.h"
#include "sync/sync_engine.h"
#include "sync/webdav_store.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;

// What the proxy does to one exchange. `code` is read for `status` alone, so a rule may fill it in
// even when it picks `pass`.
struct Fault {
  enum Kind { pass, status, cut_body, forged_body, stall } kind = pass;
  int code = 0;
};

using FaultRule = std::function<Fault(const std::string& method, const std::string& path)>;

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection the
    // peer has closed into an error return; without it SIGPIPE could end the whole test process.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// One request per connection: the head, then as many body bytes as Content-Length says.
std::optional<std::string> read_request(int fd, std::string& method, std::string& path) {
  std::string data;
  char chunk[65536];
  size_t head_end = std::string::npos;
  // A single recv may stop inside the head or bring part of the body along, so the search runs
  // over everything gathered so far.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return std::nullopt;
    data.append(chunk, static_cast<size_t>(got));
  }
  // Stays 0 when the header is absent, so a request without a body is complete at its blank line.
  size_t length = 0;
  std::string lower;
  // Lowering keeps each byte's position. The header name with its leading line break and colon is
  // 17 characters, and stoul skips the space that follows.
  for (char c : data.substr(0, head_end)) lower += static_cast<char>(std::tolower(c));
  if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
    length = std::stoul(lower.substr(at + 17));
  while (data.size() < head_end + 4 + length) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return std::nullopt;
    data.append(chunk, static_cast<size_t>(got));
  }
  // For "PUT /a HTTP/1.1" the first space is at 3 and the second at 6, so the path is the 6 - 3 -
  // 1 = 2 characters "/a".
  size_t space = data.find(' ');
  method = data.substr(0, space);
  path = data.substr(space + 1, data.find(' ', space + 1) - space - 1);
  // The upstream closes after answering, so its answer can be relayed up to the close.
  std::string head = data.substr(0, head_end);
  // Each match begins at the line break before the header, and the search from at + 2 finds the
  // break after it. If the header is the last one there is no such break, and the erase runs to
  // the end of the head.
  for (const char* name : {"\r\nConnection:", "\r\nconnection:"}) {
    if (size_t at = head.find(name); at != std::string::npos)
      head.erase(at, head.find("\r\n", at + 2) - at);
  }
  // The rest of `data` starts with the blank line's four characters, so the added header closes
  // the head and the body follows unchanged.
  return head + "\r\nConnection: close" + data.substr(head_end);
}

std::string exchange_upstream(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Stays empty when connecting or sending fails; otherwise it is everything received until the
  // upstream closes.
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      send_all(fd, request)) {
    char chunk[65536];
    ssize_t got;
    while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, got);
  }
  ::close(fd);
  return answer;
}

// A loopback proxy with one accepting thread and one worker per connection, each worker handling a
// single request. The rule is shared between the test and the workers under `mutex_`; the stop
// flag and the stall count are atomic. `workers_` has no lock: the accepting thread alone appends
// to it, and the destructor reads it after that thread has ended.
class FaultProxy {
 public:
  FaultProxy(int upstream, FaultRule rule) : upstream_(upstream), rule_(std::move(rule)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // The port was left 0, so bind picked a free one; getsockname tells which, for url().
    socklen_t length = sizeof(addr);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    ::listen(listener_, 16);
    // Started last, since serve() accepts on the listener at once and ends at the first failed
    // accept.
    thread_ = std::thread([this] { serve(); });
  }
  ~FaultProxy() {
    // The order matters. The flag lets stalled workers leave their wait, the shutdown wakes the
    // blocked accept, and the accepting thread is joined before `workers_` is walked because it
    // may still be adding to it.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Takes effect for requests whose rule has not been asked yet; an exchange already under way
  // keeps the fault it was given.
  void set_rule(FaultRule rule) {
    std::lock_guard lock(mutex_);
    rule_ = std::move(rule);
  }
  // Stalled exchanges the client ended.
  int stalls_given_up() const { return stalls_given_up_; }

 private:
  void serve() {
    while (!stopping_) {
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      workers_.emplace_back([this, client] {
        handle(client);
        ::close(client);
      });
    }
  }

  void handle(int client) {
    std::string method, path;
    auto request = read_request(client, method, path);
    if (!request) return;
    Fault fault;
    {
      std::lock_guard lock(mutex_);
      // Asked once the whole request is in, and under the lock, so a rule is never replaced while
      // it runs. Rules must therefore not call set_rule themselves.
      fault = rule_(method, path);
    }
    // Answered here without contacting the upstream, so a refused PUT leaves nothing on the
    // server.
    if (fault.kind == Fault::status) {
      send_all(client, "HTTP/1.1 " + std::to_string(fault.code) +
                           " Fault\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    if (fault.kind == Fault::stall) {
      // No answer until the client gives up: only its own time limit can end the exchange.
      const auto guard = std::chrono::steady_clock::now() + testing::kHangGuard;
      // The request has been read in full, so the socket becoming readable is taken as the client
      // hanging up. Waiting in slices of 50 ms lets the destructor's flag be noticed soon.
      pollfd hangup{client, POLLIN, 0};
      int ready = 0;
      while (!stopping_ && std::chrono::steady_clock::now() < guard &&
             (ready = ::poll(&hangup, 1, 50)) == 0) {
      }
      // `ready` is still 0 when the guard time or the stop flag ended the wait, and such an
      // exchange is not counted.
      if (ready > 0) ++stalls_given_up_;
      return;
    }
    std::string answer = exchange_upstream(upstream_, *request);
    if (fault.kind == Fault::cut_body) {
      // The head promises the whole body; half of it arrives before the connection closes.
      size_t body = answer.find("\r\n\r\n") + 4;
      // With a 300-byte head and a 100-byte body, 350 bytes are kept.
      answer.resize(body + (answer.size() - body) / 2);
    } else if (fault.kind == Fault::forged_body) {
      // The forged answer is sound HTTP, with status 200 and a matching length, so only the
      // content can give it away: it is plain JSON without the envelope's marker.
      std::string forged = R"({"format":1,"id":"someone-else","hash":"0","deleted":false})";
      answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(forged.size()) +
               "\r\nConnection: close\r\n\r\n" + forged;
    }
    send_all(client, answer);
  }

  int upstream_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  FaultRule rule_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> stalls_given_up_{0};
  std::thread thread_;
  std::vector<std::thread> workers_;
};

// The MKCOL for the pages collection matches as well, so the rules below also test for GET.
bool is_page_file(const std::string& path) { return path.find("/pages/") != std::string::npos; }

// Gives the first column of each row. A failed prepare or step ends the reading without failing
// the test, so an empty result can also mean a bad query.
std::vector<std::string> column_texts(testing::TestWorkspace& ws, const std::string& sql) {
  std::vector<std::string> texts;
  auto statement = ws.conn().prepare(sql);
  while (statement.ok()) {
    auto more = statement->step();
    if (!more.ok() || !*more) break;
    texts.push_back(*statement->text(0));
  }
  return texts;
}

// The rows a failed run must leave alone.
std::string workspace_state(testing::TestWorkspace& ws) {
  // The fixed row order makes two readings comparable as text. `updated_at` and `base_hash` are
  // included, so a run that only touches a page or moves its base is noticed too.
  std::string state;
  for (const char* sql : {"SELECT id || title || updated_at FROM pages ORDER BY id",
                          "SELECT id || content FROM blocks ORDER BY id",
                          "SELECT page_id || base_hash FROM sync_state ORDER BY page_id"}) {
    for (const auto& row : column_texts(ws, sql)) state += row + "\n";
  }
  return state;
}

class WebDavFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string failure;
    server_ = testing::LoopbackWebDav::start(testing::WebDavKind::apache, failure);
    ASSERT_TRUE(server_) << failure;
    proxy_ = std::make_unique<FaultProxy>(server_->port(), [](auto&, auto&) { return Fault{}; });
  }

  // `exchange_limit`: the client's time limit for each exchange of the run.
  Result<SyncReport> sync(testing::TestWorkspace& ws, const std::string& url,
                          const std::string& device,
                          std::chrono::milliseconds exchange_limit = testing::kHangGuard) {
    // Each call builds a new client and store, so opening the store repeats its MKCOL requests
    // through the proxy. A failure there is returned just like one from the sync itself.
    HttpClientOptions options = sync_http_options();
    options.overall_timeout = exchange_limit;
    auto store = open_webdav_store(url, "u", "p", make_curl_http_client(options));
    if (!store.ok()) return store.error();
    return sync_pages(ws.db(), **store, {.device = device, .passphrase = "fault pass"}, hooks_);
  }

  std::unique_ptr<testing::LoopbackWebDav> server_;
  // Declared after `server_` and so destroyed first: its workers are joined before the server
  // object goes.
  std::unique_ptr<FaultProxy> proxy_;
  testing::RecordingHooks hooks_;
};

TEST_F(WebDavFaults, AFailedRunChangesNothingAndTheNextCleanRunCatchesUp) {
  struct Case {
    const char* name;
    FaultRule rule;
    std::string message;  // the start of the run's error; empty: the page is skipped as damaged
    // A stalled exchange ends at the client's time limit: short, yet far longer than the run's
    // other exchanges take on a busy machine.
    bool stalls = false;
  };
  const Case cases[] = {
      {"refused listing",
       [](auto& method, auto&) {
         // The MKCOL requests made while opening the store still pass, so the refusal falls on the
         // listing.
         return Fault{method == "PROPFIND" ? Fault::status : Fault::pass, 401};
       },
       "WebDAV 用户名或密码不正确"},
      {"full disk",
       [](auto& method, auto&) {
         return Fault{method == "PUT" ? Fault::status : Fault::pass, 507};
       },
       "网盘空间不足"},
      {"conflict on upload",
       [](auto& method, auto&) {
         // Limited to PUT because a 409 to MKCOL means a missing parent, which the store answers
         // by creating the parent instead of failing.
         return Fault{method == "PUT" ? Fault::status : Fault::pass, 409};
       },
       "WebDAV 返回错误 409"},
      {"cut page body",
       [](auto& method, auto& path) {
         return Fault{method == "GET" && is_page_file(path) ? Fault::cut_body : Fault::pass};
       },
       "网络请求失败："},
      {"plain body in place of a sealed page",
       [](auto& method, auto& path) {
         return Fault{method == "GET" && is_page_file(path) ? Fault::forged_body : Fault::pass};
       },
       ""},
      {"stalled download",
       [](auto& method, auto& path) {
         return Fault{method == "GET" && is_page_file(path) ? Fault::stall : Fault::pass};
       },
       "网络请求失败：", true},
  };
  testing::TestWorkspace a, b;
  std::string shared = a.add_page("shared");
  a.add_block(shared, "paragraph", "<p>v1</p>", "v1");
  // Workspace a always talks to the server directly, so faults can only strike b. These two clean
  // runs give both sides the shared page before the first fault.
  ASSERT_TRUE(sync(a, server_->url(), "a").ok());
  ASSERT_TRUE(sync(b, proxy_->url(), "b").ok());
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Work on both sides, so the failing run has something to upload and to download.
    std::string text = "edit " + std::to_string(++round);
    ASSERT_TRUE(a.conn()
                    .exec("UPDATE blocks SET content = '<p>" + text + "</p>', plain_text = '" +
                          text + "' WHERE page_id = '" + shared + "'")
                    .ok());
    ASSERT_TRUE(sync(a, server_->url(), "a").ok());
    b.add_page("b page " + std::to_string(round));
    // Taken after b's own new page is added, so any later difference comes from the failing run.
    std::string before = workspace_state(b);
    const std::string shared_text =
        "SELECT plain_text FROM blocks WHERE page_id = '" + shared + "'";
    const std::vector<std::string> local_text = column_texts(b, shared_text);

    proxy_->set_rule(c.rule);
    const int stalls_before = proxy_->stalls_given_up();
    auto failed = c.stalls ? sync(b, proxy_->url(), "b", 3s) : sync(b, proxy_->url(), "b");
    if (c.stalls) {
      // The client can return before the proxy's worker has seen the hangup, hence the wait. The
      // count grows over the proxy's whole life, so it is compared with the value taken before the
      // run.
      EXPECT_TRUE(testing::eventually([&] { return proxy_->stalls_given_up() > stalls_before; }));
    }
    // This run succeeds and may upload b's new page and record its base, so the whole state is not
    // compared, only the shared page's text.
    if (c.message.empty()) {
      // A forged page file is named and skipped: the shared page keeps its local text.
      ASSERT_TRUE(failed.ok()) << failed.error().text();
      EXPECT_FALSE(failed->damaged_files.empty());
      EXPECT_EQ(column_texts(b, shared_text), local_text);
    } else {
      ASSERT_FALSE(failed.ok());
      // rfind with position 0 can match only at the start, so this is a prefix test; network
      // messages go on with a cause and a detail.
      EXPECT_EQ(failed.error().message().rfind(c.message, 0), 0u) << failed.error().message();
      EXPECT_EQ(workspace_state(b), before);
    }

    // Faults end here, so the same pending work can go through, and the next round's setup starts
    // from two workspaces in step.
    proxy_->set_rule([](auto&, auto&) { return Fault{}; });
    auto clean = sync(b, proxy_->url(), "b");
    ASSERT_TRUE(clean.ok()) << clean.error().text();
    EXPECT_EQ(column_texts(b, "SELECT plain_text FROM blocks WHERE page_id = '" + shared + "'"),
              std::vector<std::string>{text});
  }
}

TEST_F(WebDavFaults, AnExistingCollectionAnswer405IsAcceptedAndALost412VaultIsReported) {
  testing::TestWorkspace b;
  b.add_page("first");
  // 405 to every MKCOL is what a server says when the collections exist; 412 to the vault means
  // another device made it, so it is read back, and here there is none.
  proxy_->set_rule([](auto& method, auto& path) {
    if (method == "MKCOL") return Fault{Fault::status, 405};
    // The store's create() reads 412 as "not created" and not as an error, which sends the run on
    // to fetch the vault file.
    if (method == "PUT" && path.find("quirlo-sync.json") != std::string::npos)
      return Fault{Fault::status, 412};
    return Fault{};
  });
  // The proxy answers each MKCOL itself, so the server never gets one; the folders are made on
  // disk to make the 405 true.
  ASSERT_TRUE(std::filesystem::create_directories(server_->served() / "QuirloSync" / "pages"));
  std::string before = workspace_state(b);
  auto run = sync(b, proxy_->url(), "b");
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().message(), "远端的同步配置文件损坏");
  EXPECT_EQ(workspace_state(b), before);
  // No page may be uploaded before the vault is settled, so b's page must not have reached the
  // server.
  EXPECT_TRUE(std::filesystem::is_empty(server_->served() / "QuirloSync" / "pages"));
}

}  // namespace
}  // namespace quirlo
