// The desktop store on a private session bus (the test runs under dbus-run-session): with a
// Secret Service on it, with none, and an entry a start without the keyring left in the file.
#include "secrets/keyring_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "secrets/secret_service_double.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

extern char** environ;

// libsecret's item objects leave a few bytes of their D-Bus proxies' set-up behind when freed;
// the whole stack (GLib keeps no frame pointers) is what names them.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:secret_item_new_for_dbus_path\n";
}

namespace quirlo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkspace = "0b6c2d4e-0000-4000-8000-00000000a001";
constexpr const char* kName = "sync.secret.passphrase";

// The desktop's own keyring daemon on the test's bus, its keyrings in `folder`, unlocked with a
// password of the test's; ended with the object.
class GnomeKeyring {
 public:
  explicit GnomeKeyring(const fs::path& folder) {
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all);
    const std::string data = "XDG_DATA_HOME=" + (folder / "data").string();
    const std::string runtime = "XDG_RUNTIME_DIR=" + (folder / "run").string();
    std::vector<std::string> environment{data, runtime};
    for (char** at = environ; *at != nullptr; ++at) {
      const std::string_view entry(*at);
      if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("XDG_RUNTIME_DIR="))
        environment.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int password[2];
    EXPECT_EQ(::pipe(password), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, password[0], 0);
    posix_spawn_file_actions_addclose(&actions, password[1]);
    const char* argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock",
                          "--components=secrets", nullptr};
    spawned_ = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv),
                              envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(password[0]);
    EXPECT_EQ(::write(password[1], "keyring test", 12), 12);
    ::close(password[1]);
    EXPECT_TRUE(spawned_) << "gnome-keyring-daemon cannot be started";
    EXPECT_TRUE(testing::eventually([] { return service_owned(); }));
  }
  ~GnomeKeyring() {
    if (!spawned_) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  GnomeKeyring(const GnomeKeyring&) = delete;
  GnomeKeyring& operator=(const GnomeKeyring&) = delete;

 private:
  static bool service_owned() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (answer != nullptr) {
      g_variant_get(answer, "(b)", &owned);
      g_variant_unref(answer);
    }
    g_object_unref(bus);
    return owned != FALSE;
  }

  pid_t pid_ = -1;
  bool spawned_ = false;
};

// How an older build stored and found an entry: by workspace and name only, with no time.
const SecretSchema* older_schema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "com.orvik.vorpendesktop.Credential";
    made.attributes[0] = {"workspace", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &schema;
}

// The keyring's entries for the name, as an older build finds them.
std::vector<std::string> keyring_values(const char* workspace, const char* name) {
  std::vector<std::string> out;
  GList* found = secret_password_search_sync(
      older_schema(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, nullptr, "workspace", workspace, "name", name, nullptr);
  for (GList* at = found; at != nullptr; at = at->next) {
    SecretValue* value = secret_retrievable_retrieve_secret_sync(
        static_cast<SecretRetrievable*>(at->data), nullptr, nullptr);
    if (value == nullptr) continue;
    out.emplace_back(secret_value_get_text(value));
    secret_value_unref(value);
  }
  g_list_free_full(found, g_object_unref);
  return out;
}

class KeyringStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus != nullptr && bus[0] != '\0') << "runs on a private session bus";
  }
  fs::path folder() const { return dir_ / "credentials"; }
  fs::path file() const { return folder() / (std::string(kWorkspace) + ".json"); }
  std::shared_ptr<SecretStore> file_store() const { return make_file_secret_store(folder()); }
  std::shared_ptr<SecretStore> desktop_store() const {
    return make_desktop_secret_store(file_store());
  }

  testing::TempDir dir_;
};

TEST_F(KeyringStore, ABusWithoutAServiceUsesTheFile) {
  auto store = desktop_store();
  ASSERT_TRUE(store->write(kWorkspace, kName, "pass one").ok());
  Result<std::optional<std::string>> read = store->read(kWorkspace, kName);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, "pass one");
  EXPECT_EQ(*file_store()->read(kWorkspace, kName), "pass one");
  ASSERT_TRUE(store->remove(kWorkspace, kName).ok());
  EXPECT_EQ(*store->read(kWorkspace, kName), std::nullopt);
}

TEST_F(KeyringStore, AnsweringServiceKeepsTheCredentialOutOfTheFile) {
  testing::SecretServiceDouble service;
  auto store = desktop_store();
  ASSERT_TRUE(store->write(kWorkspace, kName, "pass two").ok());
  EXPECT_EQ(service.secrets()[std::string(kWorkspace) + "/" + kName], "pass two");
  EXPECT_FALSE(fs::exists(file()));
  Result<std::optional<std::string>> read = store->read(kWorkspace, kName);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, "pass two");
  ASSERT_TRUE(store->remove(kWorkspace, kName).ok());
  EXPECT_TRUE(service.secrets().empty());
  EXPECT_EQ(*store->read(kWorkspace, kName), std::nullopt);
}

TEST_F(KeyringStore, AnEntryInTheFileIsFoundAndMovedIntoTheKeyringOnce) {
  // A start without the keyring (a --serve over SSH) wrote the file.
  ASSERT_TRUE(file_store()->write(kWorkspace, kName, "from serve").ok());
  ASSERT_TRUE(file_store()->write(kWorkspace, "sync.secret.serverToken", "token").ok());
  testing::SecretServiceDouble service;
  auto store = desktop_store();
  EXPECT_EQ(*store->read(kWorkspace, kName), "from serve");
  EXPECT_EQ(service.secrets()[std::string(kWorkspace) + "/" + kName], "from serve");
  EXPECT_EQ(*file_store()->read(kWorkspace, kName), std::nullopt);
  // The other entry stays in the file until it is read.
  EXPECT_EQ(*file_store()->read(kWorkspace, "sync.secret.serverToken"), "token");
  EXPECT_EQ(*store->read(kWorkspace, kName), "from serve");

  // A write where the keyring answers leaves no older copy in the file.
  ASSERT_TRUE(file_store()->write(kWorkspace, "ai.secret.apiKey", "old key").ok());
  ASSERT_TRUE(store->write(kWorkspace, "ai.secret.apiKey", "new key").ok());
  EXPECT_EQ(*file_store()->read(kWorkspace, "ai.secret.apiKey"), std::nullopt);
  EXPECT_EQ(*store->read(kWorkspace, "ai.secret.apiKey"), "new key");
}

// The desktop's keyring beside the file: a password changed in a start without the keyring
// (written to the file) wins over the keyring's older one, and moves there; entries an older
// build wrote, without a time, count as the oldest.
TEST_F(KeyringStore, TheNewerPasswordWinsBetweenTheKeyringAndTheFile) {
  GnomeKeyring keyring(dir_ / "keyring");
  ASSERT_TRUE(desktop_store()->write(kWorkspace, kName, "old password").ok());
  EXPECT_EQ(keyring_values(kWorkspace, kName), std::vector<std::string>{"old password"});
  // A start without the keyring changes it.
  ASSERT_TRUE(file_store()->write(kWorkspace, kName, "new password").ok());
  Result<std::optional<std::string>> read = desktop_store()->read(kWorkspace, kName);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, "new password");
  EXPECT_EQ(keyring_values(kWorkspace, kName), std::vector<std::string>{"new password"});
  EXPECT_EQ(*file_store()->read(kWorkspace, kName), std::nullopt);
  EXPECT_EQ(*desktop_store()->read(kWorkspace, kName), "new password");

  // An entry an older build left in the file, without a time, is older than the keyring's.
  {
    std::ofstream older(file());
    older << R"({"sync.secret.passphrase":"older build"})";
  }
  EXPECT_EQ(*desktop_store()->read(kWorkspace, kName), "new password");
  EXPECT_EQ(keyring_values(kWorkspace, kName), std::vector<std::string>{"new password"});

  // Both without a time: the file's came later, since every keyring write removes it.
  constexpr const char* kOther = "ai.secret.apiKey";
  ASSERT_TRUE(secret_password_store_sync(older_schema(), SECRET_COLLECTION_DEFAULT, "Quirlo",
                                         "keyring key", nullptr, nullptr, "workspace", kWorkspace,
                                         "name", kOther, nullptr));
  {
    std::ofstream older(file());
    older << R"({"ai.secret.apiKey":"file key"})";
  }
  EXPECT_EQ(*desktop_store()->read(kWorkspace, kOther), "file key");
  EXPECT_EQ(keyring_values(kWorkspace, kOther), std::vector<std::string>{"file key"});
  EXPECT_EQ(*file_store()->read(kWorkspace, kOther), std::nullopt);
}

TEST_F(KeyringStore, NoSessionBusAtAllUsesTheFile) {
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_runtime = runtime != nullptr ? runtime : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  auto store = desktop_store();
  Status written = store->write(kWorkspace, kName, "pass three");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  if (runtime != nullptr) ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  ASSERT_TRUE(written.ok()) << written.error().text();
  EXPECT_EQ(*file_store()->read(kWorkspace, kName), "pass three");
}

}  // namespace
}  // namespace quirlo
