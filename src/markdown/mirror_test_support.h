// The mirror tests' fixture and helpers: a workspace with its mirror folder on, and the folder's
// files as text.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "db/mirror_files.h"
#include "markdown/mirror.h"
#include "markdown/mirror_manifest.h"
#include "support/temp_dir.h"
#include "support/workspace.h"

namespace quirlo::testing {

inline bool is_manifest_file(const std::string& relative) {
  return relative == kSyncManifestName || relative == kSyncManifestJournalName;
}

// Every file below the folder as a relative path, the manifest and its journal left out.
inline std::set<std::string> files_under(const std::filesystem::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string relative = entry.path().lexically_relative(folder).string();
    if (!entry.is_directory() && !is_manifest_file(relative)) files.insert(relative);
  }
  return files;
}

// Every file below the folder with its text; a manifest an earlier build left is left out.
inline std::map<std::string, std::string> tree_texts(const std::filesystem::path& folder) {
  std::map<std::string, std::string> texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).string();
    if (!entry.is_directory() && !is_manifest_file(relative)) {
      texts[relative] = read_text(entry.path());
    }
  }
  return texts;
}

// The files the workspace knows the mirror wrote into the folder (page id -> relative path).
inline SyncManifest known_files(TestWorkspace& workspace, const std::filesystem::path& folder) {
  auto state = mirror_folder_state(workspace.conn(), folder.string(), false, [] {
    return std::vector<std::pair<std::string, std::string>>();
  });
  EXPECT_TRUE(state.ok() && state->known) << folder;
  if (!state.ok()) return {};
  auto files = read_mirror_files(workspace.conn(), state->id);
  EXPECT_TRUE(files.ok());
  return files.ok() ? SyncManifest(files->begin(), files->end()) : SyncManifest();
}

inline ino_t inode_of(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_ino;
}

inline void set_title(TestWorkspace& workspace, const std::string& id, const std::string& title) {
  auto stmt = workspace.conn().prepare("UPDATE pages SET title = ?2 WHERE id = ?1");
  ASSERT_TRUE(stmt.ok());
  stmt->bind(1, id).bind(2, title);
  ASSERT_TRUE(stmt->run().ok());
}

inline void set_trashed(TestWorkspace& workspace, const std::string& id) {
  auto stmt = workspace.conn().prepare("UPDATE pages SET is_trashed = 1 WHERE id = ?1");
  ASSERT_TRUE(stmt.ok());
  stmt->bind(1, id);
  ASSERT_TRUE(stmt->run().ok());
}

// The hooks run under the workspace lock; TestWorkspace::conn() takes it per call, so the fixture
// holds it only around each hook.
class MirrorHooks : public ::testing::Test {
 protected:
  std::filesystem::path mirror() const { return dir_ / "pages"; }
  void with_inner(const std::function<void(DbInner&)>& body) {
    Result<DbGuard> guard = lock_db(workspace_.db());
    ASSERT_TRUE(guard.ok());
    body(**guard);
  }
  void mirror_page(const std::string& id) {
    with_inner([&](DbInner& inner) { mirror_page_to_markdown(inner, id); });
  }
  void auto_sync() {
    with_inner([](DbInner& inner) { auto_sync_markdown_mirror(inner); });
  }
  void configure(const std::string& folder, bool auto_sync) {
    with_inner([&](DbInner& inner) {
      inner.config.markdown_sync_dir = folder;
      inner.config.auto_sync_markdown = auto_sync;
    });
  }
  void SetUp() override { configure(mirror().string(), true); }

  TestWorkspace workspace_;
  TempDir dir_;
};

}  // namespace quirlo::testing
