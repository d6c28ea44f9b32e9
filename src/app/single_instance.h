// One running instance per user and place: a later launch hands its files to the first one of
// the same place over a Unix-domain socket and ends. A place is the base folder and what shows it:
// a window on one display, or the loopback server. So a window launch never goes to a headless
// server or to another workspace, where nothing would show.
//
// The socket lives in a folder only this user can enter ($XDG_RUNTIME_DIR, else a 0700 folder
// in the temporary directory), is itself 0600, and each end checks that the other runs as the
// same user, so no other account can send files or pose as the running instance.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace quirlo {

// An environment variable's value, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;
const char* process_environment(const char* name);

// The first of USERNAME, USER, HOME, USERPROFILE that is set and valid UTF-8, else "default".
std::string single_instance_key(const EnvironmentLookup& environment);
// Where a launch runs: its base folder (empty for the default one, then the program's path
// tells installs apart), and the display its window goes to, or nothing when it serves.
struct LaunchPlace {
  std::optional<std::filesystem::path> base_dir;
  std::filesystem::path executable;
  std::optional<std::string> display;
};
// The user key and the place in one key; launches of one key share one instance.
std::string instance_key(std::string_view user_key, const LaunchPlace& place);
// How the hand-over to the instance of `place` reads on the terminal.
std::string hand_over_text(const LaunchPlace& place);
// "quirlo-ipc-" + the first 8 bytes of the key's SHA-256 as hex + ".sock".
std::string socket_file_name(std::string_view key);
// $XDG_RUNTIME_DIR when it is this user's private folder, else "<temp>/quirlo-<uid>" (created
// 0700; refused when it exists with other owners or permissions).
Result<std::filesystem::path> socket_folder(const EnvironmentLookup& environment);

// The one message a later launch sends: {"files":[...]}, compact UTF-8, ended by closing.
std::string encode_ipc_open_request(const std::vector<std::string>& files);
// Accepts the object form (member "files" required) or a one-element array holding the list.
Result<std::vector<std::string>> parse_ipc_open_request(std::string_view bytes);

// What the listener accepts from one connection before dropping it.
struct IpcLimits {
  size_t max_bytes = size_t{1} << 20;
  std::chrono::milliseconds timeout{5000};  // for the whole request
};

// The bound listening socket and its file. Dropping it deletes the file and closes the socket.
class IpcListener {
 public:
  IpcListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  IpcListener(IpcListener&& other) noexcept;
  IpcListener& operator=(IpcListener&&) = delete;
  IpcListener(const IpcListener&) = delete;
  IpcListener& operator=(const IpcListener&) = delete;
  ~IpcListener();

  const std::filesystem::path& path() const { return path_; }

  // Waits for one connection and reads its request to the end. Nothing when the connection was
  // dropped: another user's, too long, too slow, empty or not a request.
  std::optional<std::vector<std::string>> next_request(const IpcLimits& limits = {});

 private:
  int fd_;
  std::filesystem::path path_;
};

struct InstanceClaim {
  bool forwarded = false;               // a running instance took the files: end with status 0
  std::optional<IpcListener> listener;  // this is the first instance (absent: run without one)
};

// Hands the files to the instance listening at socket_path, or becomes the one that listens
// there (replacing a stale socket file).
InstanceClaim claim_single_instance(const std::filesystem::path& socket_path,
                                    const std::vector<std::string>& files);

// Serves the listener for the life of the process on a thread of its own, calling on_request
// for every request.
void start_ipc_listener_thread(IpcListener listener,
                               std::function<void(std::vector<std::string>)> on_request);

}  // namespace quirlo
