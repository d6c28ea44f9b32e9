/*
 * Exercises the key, folder and message functions directly, then the socket hand-over with both
 * ends in one process. The listener tests claim a socket in a temporary folder, connect as a later
 * launch or as a raw client, and call next_request themselves instead of starting the listener
 * thread. Short requests can be sent and read on one thread because the kernel queues them; long
 * or slow ones need a sender thread. The last test covers the workspace lock, which admits one
 * holder per folder.
 */
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <thread>

#include "db/workspace_lock.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Copies of the lookup share one map, so the returned pointers stay valid as long as one copy
// lives.
EnvironmentLookup environment_of(std::map<std::string, std::string> values) {
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(values));
  return [shared](const char* name) -> const char* {
    auto it = shared->find(name);
    return it == shared->end() ? nullptr : it->second.c_str();
  };
}

// lstat reports on a link itself, not its target. The mask keeps the permission and special bits
// and drops the file type.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

int connect_to(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Returns quietly on an error, because the listener may close the connection while a client is
// still sending.
void send_text(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// A client on its own thread: sends the text, then closes (ending the request).
std::thread client(const fs::path& path, std::string text) {
  // Connecting before the thread starts means the connection is already queued when the test calls
  // next_request; only the sending runs in parallel.
  int fd = connect_to(path);
  return std::thread([fd, text = std::move(text)] {
    send_text(fd, text);
    ::close(fd);
  });
}

TEST(SingleInstanceTest, KeyIsTheFirstUsableUserVariable) {
  struct Case {
    std::map<std::string, std::string> environment;
    const char* key;
  };
  // An empty USERNAME is still chosen over USER, while "\xff" is not valid UTF-8 and falls through
  // to HOME.
  const Case cases[] = {
      {{{"USERNAME", "alice"}, {"USER", "bob"}}, "alice"},
      {{{"USER", "bob"}, {"HOME", "/root"}}, "bob"},
      {{{"USERNAME", ""}, {"USER", "bob"}}, ""},
      {{{"USERNAME", "\xff"}, {"HOME", "/root"}}, "/root"},
      {{{"USERPROFILE", "carol"}}, "carol"},
      {{}, "default"},
  };
  for (const Case& c : cases) EXPECT_EQ(single_instance_key(environment_of(c.environment)), c.key);
}

TEST(SingleInstanceTest, OnlyLaunchesOfOneBaseFolderAndOneDisplayShareAnInstance) {
  testing::TempDir dir;
  const fs::path base = dir / "base";
  fs::create_directory(base);
  const LaunchPlace window{base, "/opt/quirlo", "DISPLAY=:1"};
  const std::string key = instance_key("alice", window);
  // The same folder written another way is the same place.
  EXPECT_EQ(instance_key("alice", {dir / "base" / ".." / "base", "/usr/bin/quirlo", "DISPLAY=:1"}),
            key);
  // Each entry differs from `window` in a single field, so each inequality shows that this field
  // alone changes the key.
  const LaunchPlace others[] = {
      {base, "/opt/quirlo", std::nullopt},  // the headless server of that folder
      {dir / "other", "/opt/quirlo", "DISPLAY=:1"},
      {base, "/opt/quirlo", "DISPLAY=:2"},
      {std::nullopt, "/opt/quirlo", "DISPLAY=:1"},
  };
  for (const LaunchPlace& other : others) EXPECT_NE(instance_key("alice", other), key);
  EXPECT_NE(instance_key("bob", window), key);
  // The default folder depends on the install.
  EXPECT_NE(instance_key("alice", {std::nullopt, "/opt/quirlo", std::nullopt}),
            instance_key("alice", {std::nullopt, "/usr/bin/quirlo", std::nullopt}));
}

// Separate launches find each other by this name alone, so the expected values pin the hash, the
// digit order and the length.
TEST(SingleInstanceTest, SocketNameIsTheKeysDigestPrefix) {
  EXPECT_EQ(socket_file_name("alice"), "quirlo-ipc-2bd806c97f0e00af.sock");
  EXPECT_EQ(socket_file_name("bob"), "quirlo-ipc-81b637d8fcd2c6da.sock");
  EXPECT_EQ(socket_file_name("default"), "quirlo-ipc-37a8eec1ce19687d.sock");
}

TEST(SingleInstanceTest, SocketFolderIsPrivateToTheUser) {
  testing::TempDir dir;
  const fs::path runtime = dir / "runtime";
  // The mode of a new folder depends on the umask, so the test sets it explicitly.
  fs::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  EXPECT_EQ(
      socket_folder(environment_of({{"XDG_RUNTIME_DIR", runtime}, {"TMPDIR", dir.path()}})).value(),
      runtime);

  // A runtime folder others can enter is passed over for a private one in the temporary folder.
  ::chmod(runtime.c_str(), 0755);
  const fs::path own = dir / ("quirlo-" + std::to_string(::geteuid()));
  EXPECT_EQ(
      socket_folder(environment_of({{"XDG_RUNTIME_DIR", runtime}, {"TMPDIR", dir.path()}})).value(),
      own);
  EXPECT_EQ(mode_of(own), 0700u);
  EXPECT_EQ(socket_folder(environment_of({{"TMPDIR", dir.path()}})).value(), own);

  // Someone else's making (or a link) is refused rather than used.
  ::chmod(own.c_str(), 0777);
  // An existing folder with the wrong mode is refused, not repaired to 0700.
  EXPECT_FALSE(socket_folder(environment_of({{"TMPDIR", dir.path()}})).ok());
  fs::remove(own);
  fs::create_directory_symlink(runtime, own);
  ::chmod(runtime.c_str(), 0700);
  // The link's target is private by now, so the refusal is due to the link itself.
  EXPECT_FALSE(socket_folder(environment_of({{"TMPDIR", dir.path()}})).ok());
}

TEST(SingleInstanceTest, RequestsParseInBothFormsOnly) {
  struct Case {
    const char* bytes;
    std::optional<std::vector<std::string>> files;
  };
  // An unknown member is ignored, but a repeated "files" is an error. In the array form the outer
  // array is the record and its single element the list, so [["/a.md"]] parses while [] and a
  // two-element array do not.
  const Case cases[] = {
      {R"({"files":["/a.md","/b c.md"]})", std::vector<std::string>{"/a.md", "/b c.md"}},
      {" \n{\"files\":[],\"other\":1}\t", std::vector<std::string>{}},
      {R"([["/a.md"]])", std::vector<std::string>{"/a.md"}},
      {R"([])", std::nullopt},
      {R"([["/a.md"],["/b.md"]])", std::nullopt},
      {R"({"files":["/a.md"],"files":[]})", std::nullopt},
      {R"({"other":[]})", std::nullopt},
      {R"({"files":"/a.md"})", std::nullopt},
      {R"({"files":[1]})", std::nullopt},
      {R"({"files":[]} x)", std::nullopt},
      {R"("files")", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<std::vector<std::string>> files = parse_ipc_open_request(c.bytes);
    EXPECT_EQ(files.ok(), c.files.has_value()) << c.bytes;
    if (files.ok() && c.files) {
      EXPECT_EQ(*files, *c.files) << c.bytes;
    }
  }
  EXPECT_EQ(encode_ipc_open_request({"/a.md"}), R"({"files":["/a.md"]})");
}

// Each test starts as the first instance with an open listener. Members are destroyed in reverse
// order, so listener_ deletes its socket file before dir_ goes, and socket_ can be built from
// dir_.
class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(dir_.path().c_str(), 0700);
    InstanceClaim claim = claim_single_instance(socket_, {});
    ASSERT_FALSE(claim.forwarded);
    ASSERT_TRUE(claim.listener.has_value());
    // emplace builds the listener in place by its move constructor; IpcListener has no move
    // assignment.
    listener_.emplace(std::move(*claim.listener));
  }

  testing::TempDir dir_;
  fs::path socket_ = dir_ / socket_file_name("alice");
  std::optional<IpcListener> listener_;
};

TEST_F(ListenerTest, ALaterLaunchHandsItsFilesOver) {
  EXPECT_EQ(mode_of(socket_) & 0777, 0600u);
  // Returns before anything accepts: the connection waits in the backlog and the short request in
  // the socket buffer, where next_request finds them.
  InstanceClaim later = claim_single_instance(socket_, {"/a.md", "/b.md"});
  EXPECT_TRUE(later.forwarded);
  EXPECT_FALSE(later.listener.has_value());
  EXPECT_EQ(listener_->next_request(), (std::vector<std::string>{"/a.md", "/b.md"}));

  InstanceClaim empty = claim_single_instance(socket_, {});
  EXPECT_TRUE(empty.forwarded);
  // The result holds an empty list, which is different from the nullopt of a dropped connection.
  EXPECT_EQ(listener_->next_request(), std::vector<std::string>{});
}

TEST_F(ListenerTest, DroppingTheListenerDeletesItsSocketAndAStaleOneIsReplaced) {
  listener_.reset();
  EXPECT_FALSE(fs::exists(socket_));

  // A socket file whose listener has gone, as a crashed instance leaves it.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_.c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  // Closing a bound socket does not remove its file, which is what makes the stale state possible.
  ASSERT_TRUE(fs::exists(socket_));

  InstanceClaim claim = claim_single_instance(socket_, {"/x.md"});
  EXPECT_FALSE(claim.forwarded);
  ASSERT_TRUE(claim.listener.has_value());
  // A second claim that forwards shows that the replaced file leads to the new listener.
  EXPECT_TRUE(claim_single_instance(socket_, {"/y.md"}).forwarded);
  EXPECT_EQ(claim.listener->next_request(), std::vector<std::string>{"/y.md"});
}

TEST_F(ListenerTest, BadRequestsAreDroppedAndTheNextIsServed) {
  // The empty text is a client that closes without sending; the other two arrive whole but fail to
  // parse.
  for (const char* bad : {"", "{\"files\":", "not json"}) {
    std::thread sender = client(socket_, bad);
    EXPECT_EQ(listener_->next_request(), std::nullopt) << bad;
    sender.join();
  }
  EXPECT_TRUE(claim_single_instance(socket_, {"/next.md"}).forwarded);
  EXPECT_EQ(listener_->next_request(), std::vector<std::string>{"/next.md"});
}

TEST_F(ListenerTest, RequestsAreCappedAtOneMebibyte) {
  const std::string frame = R"({"files":[""]})";
  const size_t limit = IpcLimits{}.max_bytes;
  ASSERT_EQ(limit, size_t{1} << 20);
  // The frame is 14 bytes, so 1048576 - 14 = 1048562 letters bring the request to exactly the
  // limit.
  std::string at_limit = R"({"files":[")" + std::string(limit - frame.size(), 'a') + R"("]})";
  ASSERT_EQ(at_limit.size(), limit);

  // Sent from a thread because a text this long can fill the socket buffer and block until
  // next_request reads.
  std::thread fits = client(socket_, at_limit);
  std::optional<std::vector<std::string>> files = listener_->next_request();
  fits.join();
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(files->at(0).size(), limit - frame.size());

  // One letter more makes 1048577 bytes, the smallest size that is refused.
  std::string over = R"({"files":[")" + std::string(limit - frame.size() + 1, 'a') + R"("]})";
  std::thread too_long = client(socket_, over);
  EXPECT_EQ(listener_->next_request(), std::nullopt);
  // The join ends because next_request has closed its side, which makes a blocked send fail.
  too_long.join();
}

TEST_F(ListenerTest, ASilentOrSlowClientCannotHoldTheListener) {
  const IpcLimits limits{size_t{1} << 20, milliseconds(300)};

  // Connects but neither sends nor closes, so only the time limit can end the read.
  int silent = connect_to(socket_);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(listener_->next_request(limits), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, testing::kHangGuard);
  ::close(silent);

  // One byte at a time, never ending: the limit is for the whole request.
  int slow = connect_to(socket_);
  std::atomic<bool> stop{false};
  // A byte every 50 ms keeps the socket readable well within 300 ms, so a limit restarted by each
  // read would never run out.
  std::thread drip([slow, &stop] {
    while (!stop) {
      send_text(slow, " ");
      std::this_thread::sleep_for(milliseconds(50));
    }
  });
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(listener_->next_request(limits), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, testing::kHangGuard);
  // The drip goes on even after its sends fail, so it must be told to stop before the join. The
  // descriptor is closed only once the thread no longer uses it.
  stop = true;
  drip.join();
  ::close(slow);

  EXPECT_TRUE(claim_single_instance(socket_, {"/after.md"}).forwarded);
  EXPECT_EQ(listener_->next_request(limits), std::vector<std::string>{"/after.md"});
}

TEST(SingleInstanceTest, ASocketPathLongerThanAnAddressHoldsStillHandsOver) {
  testing::TempDir dir;
  // The 120-letter name alone exceeds the 108 bytes of sun_path, whatever the temporary folder is
  // called.
  fs::path deep = dir.path() / std::string(120, 'd');
  fs::create_directories(deep);
  const fs::path socket = deep / socket_file_name("alice");
  ASSERT_GT(socket.native().size(), sizeof(sockaddr_un{}.sun_path));

  InstanceClaim first = claim_single_instance(socket, {});
  ASSERT_TRUE(first.listener.has_value());
  EXPECT_TRUE(fs::exists(socket));
  EXPECT_EQ(mode_of(socket) & 0777, 0600u);
  // Here both bind and connect went through the address built on a folder descriptor, each side
  // with its own.
  EXPECT_TRUE(claim_single_instance(socket, {"/deep.md"}).forwarded);
  EXPECT_EQ(first.listener->next_request(), std::vector<std::string>{"/deep.md"});

  first.listener.reset();
  EXPECT_FALSE(fs::exists(socket));
  // A folder that is not there gives no listener, and the launch runs on without one.
  InstanceClaim nowhere = claim_single_instance(dir.path() / "missing" / deep.filename() / "s", {});
  // This path is too long as well, so its missing parent has to be opened first. That fails, and
  // the claim returns before creating a socket.
  EXPECT_FALSE(nowhere.forwarded);
  EXPECT_FALSE(nowhere.listener.has_value());
}

TEST(WorkspaceLockTest, OneHolderPerDataFolder) {
  testing::TempDir dir;
  Result<WorkspaceLock> first = WorkspaceLock::acquire(dir.path());
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(mode_of(dir / kWorkspaceLockFileName), 0600u);

  // The second attempt comes from the same process, so the lock must also keep out another holder
  // there.
  Result<WorkspaceLock> second = WorkspaceLock::acquire(dir.path());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text(), "another Quirlo is already using " + dir.path().string());

  { WorkspaceLock released = std::move(first).value(); }
  // The moved lock was destroyed at the end of its block, which frees the folder for a new holder.
  EXPECT_TRUE(WorkspaceLock::acquire(dir.path()).ok());
}

}  // namespace
}  // namespace quirlo
