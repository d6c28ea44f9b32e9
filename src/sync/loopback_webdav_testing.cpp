#include "sync/loopback_webdav_testing.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace quirlo::testing {

using namespace std::chrono_literals;

int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t length = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool loopback_accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

std::unique_ptr<LoopbackWebDav> LoopbackWebDav::start(WebDavKind kind, std::string& failure) {
  std::unique_ptr<LoopbackWebDav> server(new LoopbackWebDav());
  server->kind_ = kind;
  server->served_ = server->dir_.path() / "dav";
  std::filesystem::create_directories(server->served_);
  // The port is free when picked, but another test process may bind it before the server does;
  // the server then ends at once and starts again on another port.
  for (int attempt = 0; attempt < 5; ++attempt) {
    server->port_ = free_loopback_port();
    failure = kind == WebDavKind::rclone ? server->start_rclone() : server->start_apache();
    if (failure.empty()) failure = server->wait_until_up();
    if (failure.empty() || !server->process_->wait(0ms)) break;
  }
  if (!failure.empty()) return nullptr;
  return server;
}

// The deadline only guards against a hang: a busy machine can take long to start a server.
std::string LoopbackWebDav::wait_until_up() {
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(25ms)) {
    if (loopback_accepts(port_)) return "";
    if (process_->wait(0ms)) return "the WebDAV server ended: " + process_->errors();
  }
  return "the WebDAV server did not start: " + process_->errors();
}

std::string LoopbackWebDav::start_rclone() {
  process_ = std::make_unique<ChildProcess>(
      "/usr/bin/rclone",
      std::vector<std::string>{"serve", "webdav", served_.string(), "--addr",
                               "127.0.0.1:" + std::to_string(port_), "--user", "u", "--pass", "p",
                               "--config", "/dev/null"},
      std::map<std::string, std::optional<std::string>>{}, dir_.path() / "rclone.log");
  return "";
}

std::string LoopbackWebDav::start_apache() {
  const auto& dir = dir_.path();
  std::string run_as;
  // As root, apache hands requests to workers running as www-data: they must reach the folders.
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam("www-data");
    const group* group = ::getgrnam("www-data");
    if (user == nullptr || group == nullptr) return "no www-data user";
    ::chmod(dir.c_str(), 0755);
    std::filesystem::create_directories(dir / "locks");
    for (const auto& folder : {served_, dir / "locks"}) {
      if (::chown(folder.c_str(), user->pw_uid, group->gr_gid) != 0) return "chown failed";
    }
    run_as = "User www-data\nGroup www-data\n";
  } else {
    std::filesystem::create_directories(dir / "locks");
  }
  // The password "p" as apache's {SHA} form: base64 of its SHA-1.
  write_text(dir / "htpasswd", "u:{SHA}UWuXg/ylF+7L0dBk2i0WUxCxl1k=\n");
  ::chmod((dir / "htpasswd").c_str(), 0644);
  std::string modules;
  for (const char* name : {"mpm_prefork", "authn_core", "authn_file", "authz_core", "authz_user",
                           "auth_basic", "dav", "dav_fs"}) {
    modules += std::string("LoadModule ") + name + "_module /usr/lib/apache2/modules/mod_" + name +
               ".so\n";
  }
  write_text(dir / "httpd.conf",
             "ServerName 127.0.0.1\nListen 127.0.0.1:" + std::to_string(port_) + "\nPidFile " +
                 (dir / "httpd.pid").string() + "\nErrorLog " + (dir / "error.log").string() +
                 "\nLogLevel warn\n" + run_as + modules +
                 "StartServers 1\nMinSpareServers 1\nMaxSpareServers 4\n"
                 "DavLockDB " +
                 (dir / "locks" / "DavLock").string() + "\nDocumentRoot " + served_.string() +
                 "\n<Directory " + served_.string() +
                 ">\n  Dav On\n  AuthType Basic\n  AuthName dav\n  AuthUserFile " +
                 (dir / "htpasswd").string() + "\n  Require valid-user\n</Directory>\n");
  // Its own session: on shutdown apache signals its whole process group.
  process_ = std::make_unique<ChildProcess>(
      "/usr/bin/setsid",
      std::vector<std::string>{"/usr/sbin/apache2", "-f", (dir / "httpd.conf").string(),
                               "-DFOREGROUND"},
      std::map<std::string, std::optional<std::string>>{}, dir / "apache.log");
  return "";
}

LoopbackWebDav::~LoopbackWebDav() {
  // Apache's parent stops its workers on SIGTERM; killing it outright would leave them behind.
  if (kind_ == WebDavKind::apache && process_) {
    std::ifstream pid_file(dir_.path() / "httpd.pid");
    pid_t pid = 0;
    if (pid_file >> pid && pid > 0) ::kill(pid, SIGTERM);
    process_->wait(10s);
  }
}

}  // namespace quirlo::testing
