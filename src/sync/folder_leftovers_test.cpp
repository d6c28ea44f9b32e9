// Temporary files a killed folder sync leaves in the sync folder, and the next run's sweep.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/temp_dir.h"
#include "sync/remote_store.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A child process writes page files and ends before its flush, as a killed run does.
void run_killed_before_flush(const fs::path& folder, const std::vector<std::string>& keys) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto store = open_local_folder_store(folder.string());
    for (const std::string& key : keys)
      if (!store.ok() || !(*store)->put(key, "{}").ok()) ::_exit(1);
    ::_exit(0);  // no destructor: the store's temporaries stay
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void age_files(const fs::path& folder, std::chrono::minutes age) {
  for (const auto& entry : fs::directory_iterator(folder))
    fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - age);
}

TEST(FolderLeftovers, TheNextRunRemovesTemporariesAKilledRunLeft) {
  TempDir cloud;
  const fs::path pages = cloud / "QuirloSync" / "pages";
  fs::create_directories(pages);
  testing::write_text(pages / "kept~1.json", "{}");
  testing::write_text(pages / "notes.txt", "mine");
  run_killed_before_flush(cloud.path(), {"pages/a~1.json", "pages/b~2.json"});
  ASSERT_EQ(names_in(pages).size(), 4u);
  age_files(pages, std::chrono::hours(1));

  auto store = open_local_folder_store(cloud.path().string());
  ASSERT_TRUE(store.ok()) << store.error().text();
  EXPECT_EQ(names_in(pages), (std::vector<std::string>{"kept~1.json", "notes.txt"}));
}

// The folder is shared through a cloud drive: another device's run may be writing its files
// into it at this moment, and those must stay.
TEST(FolderLeftovers, AYoungTemporaryMayBeAnotherDevicesRunAndStays) {
  TempDir cloud;
  const fs::path pages = cloud / "QuirloSync" / "pages";
  run_killed_before_flush(cloud.path(), {"pages/a~1.json"});
  age_files(pages, std::chrono::minutes(5));
  const std::vector<std::string> before = names_in(pages);
  ASSERT_EQ(before.size(), 1u);

  ASSERT_TRUE(open_local_folder_store(cloud.path().string()).ok());
  EXPECT_EQ(names_in(pages), before);
}

}  // namespace
}  // namespace quirlo
