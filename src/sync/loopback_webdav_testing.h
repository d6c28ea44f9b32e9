// Real WebDAV servers from Debian, started on 127.0.0.1 for the sync tests: rclone, and apache2
// with mod_dav. Both take the user "u" with the password "p".
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "../../tests/process/child_process.h"
#include "support/temp_dir.h"

namespace quirlo::testing {

enum class WebDavKind { rclone, apache };

int free_loopback_port();
bool loopback_accepts(int port);

class LoopbackWebDav {
 public:
  // Null with `failure` set when the server does not come up.
  static std::unique_ptr<LoopbackWebDav> start(WebDavKind kind, std::string& failure);
  ~LoopbackWebDav();

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // The folder the server shares.
  const std::filesystem::path& served() const { return served_; }

 private:
  LoopbackWebDav() = default;
  // "" once the server accepts connections, else what went wrong.
  std::string start_rclone();
  std::string start_apache();
  std::string wait_until_up();

  WebDavKind kind_ = WebDavKind::rclone;
  TempDir dir_;
  std::filesystem::path served_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace quirlo::testing
