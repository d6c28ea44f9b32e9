#include "secrets/secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(FileSecretStore, KeepsEachWorkspaceInAPrivateFile) {
  testing::TempDir dir;
  const fs::path folder = dir / "config" / "credentials";
  auto store = make_file_secret_store(folder);
  ASSERT_TRUE(store->write("w-1", "sync.secret.passphrase", "pass one").ok());
  ASSERT_TRUE(store->write("w-2", "sync.secret.passphrase", "pass two").ok());
  EXPECT_EQ(*store->read("w-1", "sync.secret.passphrase"), "pass one");
  EXPECT_EQ(*store->read("w-2", "sync.secret.passphrase"), "pass two");
  EXPECT_EQ(*store->read("w-1", "missing"), std::nullopt);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "w-1.json"), 0600u);

  // A second store over the same folder (the next start) reads what the first wrote.
  auto again = make_file_secret_store(folder);
  EXPECT_EQ(*again->read("w-1", "sync.secret.passphrase"), "pass one");
  ASSERT_TRUE(again->remove("w-1", "sync.secret.passphrase").ok());
  ASSERT_TRUE(again->remove("w-1", "sync.secret.passphrase").ok());
  EXPECT_EQ(*store->read("w-1", "sync.secret.passphrase"), std::nullopt);
}

TEST(FileSecretStore, RefusesAnIdentityThatIsNotOneItMade) {
  testing::TempDir dir;
  auto store = make_file_secret_store(dir / "credentials");
  for (const std::string& bad : {std::string(""), std::string("../x"), std::string("a/b"),
                                 std::string("A"), std::string(1, '\0')}) {
    EXPECT_FALSE(store->write(bad, "k", "v").ok()) << bad;
    EXPECT_FALSE(store->read(bad, "k").ok()) << bad;
  }
  EXPECT_FALSE(fs::exists(dir / "x.json"));
}

}  // namespace
}  // namespace quirlo
