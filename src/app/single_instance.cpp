/*
 * Gives a launch one of three outcomes: its files go to an instance that already listens, it
 * becomes the listener itself, or it runs on with neither. The key, name and folder functions
 * supply the parts of a socket path, and claim_single_instance tries to connect there before it
 * binds. A request is one JSON text whose end is marked by closing the connection, so the reader
 * collects the stream to its end before parsing. IpcListener owns the descriptor and the socket
 * file together and is moved into the thread that serves it.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "util/files.h"
#include "util/json.h"
#include "util/unicode.h"

namespace quirlo {
namespace fs = std::filesystem;

namespace {

// A later launch whose listener has stopped reading must still end.
constexpr auto kSendTimeout = std::chrono::seconds(5);
// A listener that cannot accept (out of descriptors, say) waits before trying again.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

// Takes -1 as well, so error paths can pass a descriptor that was never opened.
void close_descriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

bool is_absolute_text(const char* value) { return value != nullptr && value[0] == '/'; }

// The kernel supplies these credentials, not the peer's own bytes. A failed query counts as
// another user.
bool peer_is_same_user(int fd) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::geteuid();
}

// sun_path holds 108 bytes; a longer socket path (a deep $XDG_RUNTIME_DIR or temporary folder)
// is reached through a descriptor of its folder, so such a user still gets one instance.
class SocketAddress {
 public:
  // A short path leaves folder_ at -1. A long one becomes, say,
  // "/proc/self/fd/7/quirlo-ipc-2bd806c97f0e00af.sock", 48 bytes. If the folder cannot be opened,
  // usable_ stays false.
  explicit SocketAddress(const fs::path& path) {
    if (!set(path.native())) {
      folder_ = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder_ >= 0)
        set("/proc/self/fd/" + std::to_string(folder_) + "/" + path.filename().native());
    }
  }
  // The /proc form resolves through folder_, so this object must outlive the connect or bind that
  // uses it.
  ~SocketAddress() { close_descriptor(folder_); }
  // A copy would close folder_ a second time.
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  bool usable() const { return usable_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  static constexpr socklen_t size() { return sizeof(sockaddr_un); }

 private:
  bool set(const std::string& text) {
    // Equality fails too, since the closing NUL needs a byte: 107 characters fit, 108 do not.
    if (text.size() >= sizeof address_.sun_path) return false;
    address_.sun_family = AF_UNIX;
    std::memcpy(address_.sun_path, text.c_str(), text.size() + 1);
    return usable_ = true;
  }

  sockaddr_un address_{};
  int folder_ = -1;
  bool usable_ = false;
};

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL a peer that has closed would end the process with SIGPIPE.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    // A stream socket may take only part of the bytes; the loop sends the rest.
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

// The whole stream, or nothing when it breaks, grows past the limit or outlasts the time.
std::optional<std::string> read_to_end(int fd, const IpcLimits& limits) {
  // Fixed once for the whole stream, so bytes that trickle in do not extend it.
  const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
  std::string bytes;
  char buffer[16384];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from poll, which would wait without end.
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{fd, POLLIN, 0};
    int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    // The peer has closed, the one successful end. The text may be empty.
    if (got == 0) return bytes;
    // Checked before appending, so exactly max_bytes passes and one byte more is refused.
    if (bytes.size() + static_cast<size_t>(got) > limits.max_bytes) return std::nullopt;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

// bind fails on an existing file, hence the unlink first. The caller must already have found that
// nobody answers there, or a live instance would lose its socket file.
std::optional<IpcListener> listen_at(const fs::path& path, const SocketAddress& address) {
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // The folder is private, so the socket is never reachable before its mode is narrowed.
  if (::bind(fd, address.get(), address.size()) != 0) {
    close_descriptor(fd);
    return std::nullopt;
  }
  // From here the listener owns both descriptor and file, so the failure return below cleans up
  // both.
  IpcListener listener(fd, path);
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) return std::nullopt;
  return listener;
}

}  // namespace

const char* process_environment(const char* name) { return std::getenv(name); }

// A variable set to empty text still wins; only an unset or invalid one passes the turn on.
std::string single_instance_key(const EnvironmentLookup& environment) {
  for (const char* name : {"USERNAME", "USER", "HOME", "USERPROFILE"}) {
    const char* value = environment(name);
    if (value != nullptr && is_valid_utf8(value)) return value;
  }
  return "default";
}

namespace {

// Resolves links and ".." so that two spellings of one folder give one text, even if its last
// parts do not exist yet.
std::string base_text(const LaunchPlace& place) {
  if (!place.base_dir) return "the default base folder";
  std::error_code ec;
  fs::path absolute = fs::absolute(*place.base_dir, ec);
  if (ec) return place.base_dir->string();
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : canonical).string();
}

}  // namespace

// For example "alice", "/w/base" and "window DISPLAY=:1" on three lines. The executable counts
// only when no base folder is given.
std::string instance_key(std::string_view user_key, const LaunchPlace& place) {
  std::string key(user_key);
  key += '\n';
  key += place.base_dir ? base_text(place) : "default " + place.executable.string();
  key += place.display ? "\nwindow " + *place.display : std::string("\nserve");
  return key;
}

std::string hand_over_text(const LaunchPlace& place) {
  std::string text = "quirlo: a Quirlo already runs on " + base_text(place);
  text += place.display ? " in a window on display " + *place.display +
                              "; it shows the files and its window there"
                        : " as a server; its page in the browser takes the files";
  return text + "\n";
}

std::string socket_file_name(std::string_view key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "quirlo-ipc-";
  // Eight bytes give 16 digits, high half first: 0x2b becomes "2b". The name has 32 characters
  // whatever the key's length.
  for (int i = 0; i < 8; ++i) {
    name.push_back(kHex[digest[i] >> 4]);
    name.push_back(kHex[digest[i] & 0x0f]);
  }
  return name + ".sock";
}

Result<fs::path> socket_folder(const EnvironmentLookup& environment) {
  const char* runtime = environment("XDG_RUNTIME_DIR");
  // The text check comes first because it rules out a null value.
  if (is_absolute_text(runtime) && check_private_folder(runtime).ok()) return fs::path(runtime);

  return private_temp_folder(environment("TMPDIR"));
}

std::string encode_ipc_open_request(const std::vector<std::string>& files) {
  return to_json_text(Json{{"files", files}});
}

Result<std::vector<std::string>> parse_ipc_open_request(std::string_view bytes) {
  Json value = TRY(parse_json(bytes));
  Json request = TRY(record_object(value, "IpcOpenRequest", {"files"}));
  const Json* files = json_field(request, "files");
  if (files == nullptr) return missing_field("files");
  if (!files->is_array()) return invalid_type(*files, "a sequence");
  std::vector<std::string> list;
  // One element that is not text fails the whole request; no partial list is returned.
  for (const Json& file : *files) list.push_back(TRY(read_json_text(file)));
  return list;
}

// The -1 left behind tells the destructor of the moved-from object to leave the file and
// descriptor alone.
IpcListener::IpcListener(IpcListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// The file goes before the socket closes. In the other order a new launch could bind its own file
// in between and have it deleted here.
IpcListener::~IpcListener() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  close_descriptor(fd_);
}

std::optional<std::vector<std::string>> IpcListener::next_request(const IpcLimits& limits) {
  int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) {
    // Keeps the serving loop from spinning while accept fails repeatedly.
    if (errno != EINTR) std::this_thread::sleep_for(kAcceptRetryPause);
    return std::nullopt;
  }
  std::optional<std::string> bytes;
  if (peer_is_same_user(client)) bytes = read_to_end(client, limits);
  close_descriptor(client);
  // No bytes means no request, unlike {"files":[]}, which yields an empty list.
  if (!bytes || bytes->empty()) return std::nullopt;
  Result<std::vector<std::string>> files = parse_ipc_open_request(*bytes);
  if (!files.ok()) return std::nullopt;
  return std::move(files).value();
}

InstanceClaim claim_single_instance(const fs::path& socket_path,
                                    const std::vector<std::string>& files) {
  const SocketAddress address(socket_path);
  if (!address.usable()) return {};
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A successful connect shows a live listener; a stale socket file refuses it.
  if (fd >= 0 && ::connect(fd, address.get(), address.size()) == 0) {
    // Not ours to hand files to, nor ours to replace: run on without a listener.
    if (!peer_is_same_user(fd)) {
      close_descriptor(fd);
      return {};
    }
    timeval limit{std::chrono::duration_cast<std::chrono::seconds>(kSendTimeout).count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    send_all(fd, encode_ipc_open_request(files));
    // Closing is what lets the other side's read_to_end finish.
    close_descriptor(fd);
    return {true, std::nullopt};
  }
  close_descriptor(fd);
  return {false, listen_at(socket_path, address)};
}

// on_request runs on the detached thread, not the caller's, and dropped connections never reach
// it.
void start_ipc_listener_thread(IpcListener listener,
                               std::function<void(std::vector<std::string>)> on_request) {
  try {
    std::thread([listener = std::move(listener), on_request = std::move(on_request)]() mutable {
      while (true) {
        if (auto files = listener.next_request()) on_request(std::move(*files));
      }
    }).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

}  // namespace quirlo
