// The desktop store on a private session bus (the test runs under dbus-run-session): with a
// Secret Service on it, with none, and an entry a start without the keyring left in the file.
#include "secrets/keyring_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "secrets/secret_service_double.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkspace = "0b6c2d4e-0000-4000-8000-00000000a001";
constexpr const char* kName = "sync.secret.passphrase";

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
