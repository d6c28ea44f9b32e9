/*
 * Exercises atomic replacement and bounded reading on real files, with a new TempDir for each
 * test. The write tests count the folder's entries afterwards, so a temporary sibling left behind
 * shows up as one too many.
 */
#include "util/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace quirlo {
namespace {

TEST(AtomicWrite, ReplacesContentAndKeepsMode) {
  testing::TempDir dir;
  auto target = dir / "config.json";
  ASSERT_TRUE(write_file_atomic(target, "one", 0600).ok());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(target.c_str(), 0640);
  // The default mode of 0644 is passed here, so finding 0640 afterwards shows that the existing
  // file's mode won.
  ASSERT_TRUE(write_file_atomic(target, "two").ok());
  EXPECT_EQ(testing::read_text(target), "two");
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_TRUE(write_file_atomic(target, "three", 0600, Flush::skip).ok());
  EXPECT_EQ(testing::read_text(target), "three");
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicWrite, NameAtTheLengthLimit) {
  testing::TempDir dir;
  // The usual 24-byte suffix would make 279 bytes, so this takes the short form of the temporary
  // name.
  auto target = dir / (std::string(252, 'n') + ".md");  // 255 bytes, the longest name allowed
  ASSERT_TRUE(write_file_atomic(target, "one").ok());
  ASSERT_TRUE(write_file_atomic(target, "two").ok());
  EXPECT_EQ(testing::read_text(target), "two");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicWrite, FailedRenameLeavesNoTemporaryFile) {
  testing::TempDir dir;
  auto target = dir / "blocked";
  // The temporary file is written in full and only the rename fails, so this reaches the clean-up
  // after a late error.
  testing::write_text(target / "inside", "x");  // a non-empty folder where the file should go
  Status s = write_file_atomic(target, "new");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), ErrorKind::Io);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_EQ(testing::read_text(target / "inside"), "x");
}

TEST(ReadFile, BoundedAndRegularOnly) {
  testing::TempDir dir;
  testing::write_text(dir / "f", "12345");
  EXPECT_EQ(read_file(dir / "f", 5).value(), "12345");
  EXPECT_FALSE(read_file(dir / "f", 4).ok());
  // A folder can be opened for reading; it is the file type check that refuses it.
  EXPECT_FALSE(read_file(dir.path()).ok());
  EXPECT_EQ(read_file(dir / "missing").error().kind(), ErrorKind::Io);
}

TEST(ReadFile, FifoIsRefusedWithoutWaiting) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // no writer: a blocking open would hang
  Result<std::string> read = read_file(dir / "pipe");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind(), ErrorKind::Io);
}

TEST(AtomicWrite, FollowsASymbolicLink) {
  testing::TempDir dir;
  testing::write_text(dir / "real.json", "old");
  // The relative target is resolved from the link's own folder, not the current one.
  std::filesystem::create_symlink("real.json", dir / "link.json");
  ASSERT_TRUE(write_file_atomic(dir / "link.json", "new").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
  EXPECT_EQ(testing::read_text(dir / "real.json"), "new");
  // Two entries remain, the link and the file it leads to.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
}  // namespace quirlo
