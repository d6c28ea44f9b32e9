/*
 * Runs the file-backed store against real temporary folders and checks both its answers and what
 * lands on disk. Each test makes its own folder and store, so no state passes between tests. A
 * read answers in two layers, a Result for failure and an optional inside it for a missing name:
 * an absent credential is a success holding nothing, while a bad identity or a blocked folder is
 * an error.
 */
#include "secrets/secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// Masked to the permission bits because st_mode also holds the file type: a private regular file
// is 0100600 before the mask and 0600 after.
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
  // The first store must see a removal made through the second, so it cannot answer from a copy
  // kept since its own write.
  EXPECT_EQ(*store->read("w-1", "sync.secret.passphrase"), std::nullopt);
}

TEST(FileSecretStore, RefusesAnIdentityThatIsNotOneItMade) {
  testing::TempDir dir;
  auto store = make_file_secret_store(dir / "credentials");
  // The NUL case is built by count, since a "\0" literal would become an empty string and repeat
  // the first case.
  for (const std::string& bad : {std::string(""), std::string("../x"), std::string("a/b"),
                                 std::string("A"), std::string(1, '\0')}) {
    EXPECT_FALSE(store->write(bad, "k", "v").ok()) << bad;
    EXPECT_FALSE(store->read(bad, "k").ok()) << bad;
  }
  // Where "../x" would land if it were simply joined to the credentials folder.
  EXPECT_FALSE(fs::exists(dir / "x.json"));
}

TEST(FileSecretStore, MakesAWiderFilePrivateAgain) {
  testing::TempDir dir;
  const fs::path folder = dir / "credentials";
  auto store = make_file_secret_store(folder);
  ASSERT_TRUE(store->write("w-1", "a", "1").ok());
  // Widened by another program: a read and a write each make it private again.
  ASSERT_EQ(::chmod((folder / "w-1.json").c_str(), 0644), 0);
  EXPECT_EQ(*store->read("w-1", "a"), "1");
  EXPECT_EQ(mode_of(folder / "w-1.json"), 0600u);
  ASSERT_EQ(::chmod((folder / "w-1.json").c_str(), 0644), 0);
  ASSERT_TRUE(store->write("w-1", "b", "2").ok());
  EXPECT_EQ(mode_of(folder / "w-1.json"), 0600u);
}

TEST(FileSecretStore, ABlockedFolderIsNamedWithTheReason) {
  testing::TempDir dir;
  { std::ofstream blocker(dir / "config"); }
  // The parent is a regular file, so the folder cannot be made under it.
  const fs::path folder = dir / "config" / "credentials";
  auto store = make_file_secret_store(folder);
  Status written = store->write("w-1", "a", "1");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().text().find("凭据文件夹 " + folder.string()), std::string::npos)
      << written.error().text();
  EXPECT_NE(written.error().text().find("Not a directory"), std::string::npos);
  Result<std::optional<std::string>> read = store->read("w-1", "a");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().text().find(folder.string()), std::string::npos);
}

TEST(FileSecretStore, AHugeEntryAnOlderBuildWroteLeavesTheOthersReadable) {
  testing::TempDir dir;
  const fs::path folder = dir / "credentials";
  fs::create_directories(folder);
  {
    std::ofstream out(folder / "w-1.json");
    // 2 << 20 is 2,097,152 bytes, far over the 8,192 of kMaxCredentialBytes.
    out << R"({"sync.secret.serverToken":")" << std::string(2 << 20, 't')
        << R"(","sync.secret.passphrase":"kept"})";
  }
  auto store = make_file_secret_store(folder);
  Result<std::optional<std::string>> read = store->read("w-1", "sync.secret.passphrase");
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, "kept");
  ASSERT_TRUE(store->remove("w-1", "sync.secret.serverToken").ok());
  // Only the short passphrase entry is left, so a small file shows the large value is gone from
  // disk.
  EXPECT_LT(fs::file_size(folder / "w-1.json"), 1000u);
}

}  // namespace
}  // namespace quirlo
