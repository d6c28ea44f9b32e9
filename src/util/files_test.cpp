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
  ASSERT_TRUE(write_file_atomic(target, "two").ok());
  EXPECT_EQ(testing::read_text(target), "two");
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicWrite, FailedRenameLeavesNoTemporaryFile) {
  testing::TempDir dir;
  auto target = dir / "blocked";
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
  EXPECT_FALSE(read_file(dir.path()).ok());
  EXPECT_EQ(read_file(dir / "missing").error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace quirlo
