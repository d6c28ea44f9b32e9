/*
 * Runs LocalFolderStore against real folders and checks both its answers and the files it leaves
 * on disk. A put writes a temporary sibling and a remove merely queues the key; flush then carries
 * out both, so the tests look at the store before and after it. create needs no flush. Each test
 * works in its own TempDir.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.h"
#include "sync/remote_store.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

TEST(FolderStore, OpensQuotedFolderAndRefusesMissingOne) {
  TempDir dir;
  // Spaces go first, then the quotes, then the trailing slash: `  "/t/d/" ` becomes `/t/d`, which
  // the root check below relies on.
  auto store = open_local_folder_store("  \"" + dir.path().string() + "/\" ");
  ASSERT_TRUE(store.ok()) << store.error().text();
  EXPECT_EQ((*store)->root(), dir.path() / "QuirloSync");
  EXPECT_TRUE(fs::is_directory(dir.path() / "QuirloSync" / "pages"));
  write_text(dir / "file", "x");
  for (fs::path bad : {dir / "file", dir / "missing"}) {
    auto refused = open_local_folder_store(bad.string());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "同步文件夹不存在：" + bad.string());
  }
  // The folder check comes before any folder is made, so a mistyped path is not created by opening
  // it.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A relative folder would act beside the working folder; a NUL byte would cut the path short.
TEST(FolderStore, RefusesRelativeAndNulFolders) {
  TempDir dir;
  fs::create_directories(dir / "work" / "sub");
  const fs::path before = fs::current_path();
  fs::current_path(dir / "work");
  // Each of these would name an existing folder if taken loosely: the first two from the working
  // folder, the third once cut at its NUL.
  for (const std::string& bad : {std::string("."), std::string("sub"),
                                 (dir / "work").string() + std::string(1, '\0') + "/x"}) {
    auto refused = open_local_folder_store(bad);
    EXPECT_FALSE(refused.ok()) << bad;
  }
  // The working folder belongs to the whole process, so it is put back for later tests; the loop
  // uses EXPECT because a failed ASSERT would return before this.
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(dir / "work" / "QuirloSync"));
  EXPECT_FALSE(fs::exists(dir / "work" / "sub" / "QuirloSync"));
}

TEST(FolderStore, ListsOnlyFinishedJsonFiles) {
  TempDir dir;
  auto store = std::move(open_local_folder_store(dir.path().string())).value();
  fs::path pages = store->root() / "pages";
  // Besides a.json, each name breaks one rule of the name filter: a leading dot, a temporary mark
  // anywhere (even before ".json"), or an ending that is not exactly ".json" in lower case.
  for (const char* name : {"a.json", ".b.json", "c.tmp-1234.json", "d.JSON", "e.txt",
                           "g.json.quirlo-tmp-ab", "h.quirlo-tmp-1.json"})
    write_text(pages / name, "{}");
  // Its name passes the filter, so the entry's type has to exclude it.
  fs::create_directories(pages / "f.json");
  EXPECT_EQ(*store->list("pages/"), std::vector<std::string>{"pages/a.json"});
  fs::remove_all(pages);
  EXPECT_TRUE(store->list("pages/")->empty());
}

TEST(FolderStore, ReadWriteDelete) {
  TempDir dir;
  auto store = std::move(open_local_folder_store(dir.path().string())).value();
  EXPECT_FALSE(store->get("pages/x~y.json")->has_value());
  // Queues a removal for a file that never existed; the flush below meets ENOENT for it and must
  // still succeed.
  EXPECT_TRUE(store->remove("pages/x~y.json").ok());
  ASSERT_TRUE(store->put("pages/new/x.json", "one").ok());
  EXPECT_FALSE(store->get("pages/new/x.json")->has_value());  // not before the flush
  ASSERT_TRUE(store->put("pages/new/x.json", "two").ok());
  ASSERT_TRUE(store->flush().ok());
  EXPECT_EQ(**store->get("pages/new/x.json"), "two");
  // The second put unlinked the temporary file of the first, and the flush renamed its own, so one
  // entry remains.
  for (const auto& entry : fs::directory_iterator(store->root() / "pages" / "new"))
    EXPECT_EQ(entry.path().filename(), "x.json");
  ASSERT_TRUE(store->remove("pages/new/x.json").ok());
  EXPECT_EQ(**store->get("pages/new/x.json"), "two");
  ASSERT_TRUE(store->flush().ok());
  EXPECT_FALSE(store->get("pages/new/x.json")->has_value());
  // An empty, "." or ".." segment is refused before anything is written or queued. The first key
  // would otherwise land beside QuirloSync, as dir / "x.json".
  for (const char* bad : {"../x.json", "pages//x.json", "", "/x.json", "pages/./x.json"}) {
    EXPECT_EQ(store->get(bad).error().message(), "非法的同步文件名") << bad;
    EXPECT_EQ(store->put(bad, "x").error().message(), "非法的同步文件名") << bad;
    EXPECT_EQ(store->remove(bad).error().message(), "非法的同步文件名") << bad;
  }
  EXPECT_FALSE(fs::exists(dir / "x.json"));
}

// The last put or remove of a key wins at the flush; what was never flushed leaves no file.
TEST(FolderStore, OnlyFlushedFilesStay) {
  TempDir dir;
  auto store = std::move(open_local_folder_store(dir.path().string())).value();
  ASSERT_TRUE(store->put("pages/a.json", "old").ok());
  ASSERT_TRUE(store->flush().ok());
  ASSERT_TRUE(store->put("pages/b.json", "b").ok());
  ASSERT_TRUE(store->remove("pages/b.json").ok());
  // The reverse order of b.json: the put fills the entry that the remove left empty, so the flush
  // renames over the old file and deletes nothing.
  ASSERT_TRUE(store->remove("pages/a.json").ok());
  ASSERT_TRUE(store->put("pages/a.json", "new").ok());
  ASSERT_TRUE(store->flush().ok());
  EXPECT_EQ(**store->get("pages/a.json"), "new");
  EXPECT_EQ(*store->list("pages/"), std::vector<std::string>{"pages/a.json"});
  ASSERT_TRUE(store->put("pages/c.json", "never flushed").ok());
  ASSERT_TRUE(store->remove("pages/a.json").ok());
  const fs::path pages = store->root() / "pages";
  // The destructor unlinks the temporary file waiting for c.json but skips the queued removal of
  // a.json, so that file survives.
  store.reset();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(pages)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"a.json"});
}

// A name too long to take the temporary mark after it waits under another name, written over
// and flushed like any other.
TEST(FolderStore, ALongNameWaitsUnderAnotherName) {
  TempDir dir;
  auto store = std::move(open_local_folder_store(dir.path().string())).value();
  // 245 + 5 = 250 bytes fit the usual 255-byte limit for a name, but the 12 bytes of
  // ".quirlo-tmp-" would make 262.
  const std::string name = std::string(245, 'n') + ".json";
  ASSERT_TRUE(store->put("pages/" + name, "one").ok());
  ASSERT_TRUE(store->put("pages/" + name, "two").ok());
  ASSERT_TRUE(store->put("pages/short.json", "short").ok());
  ASSERT_TRUE(store->flush().ok());
  EXPECT_EQ(**store->get("pages/" + name), "two");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(store->root() / "pages"))
    left.push_back(entry.path().filename());
  // Directory order is unspecified; sorted, the name starting with "n" precedes "short.json".
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{name, "short.json"}));
}

TEST(FolderStore, CreateNeverReplaces) {
  TempDir dir;
  auto store = std::move(open_local_folder_store(dir.path().string())).value();
  EXPECT_TRUE(*store->create("quirlo-sync.json", "first"));
  // A taken name is an ordinary false, not an error, and the first content stays.
  EXPECT_FALSE(*store->create("quirlo-sync.json", "second"));
  EXPECT_EQ(**store->get("quirlo-sync.json"), "first");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(store->root())) ++entries;
  EXPECT_EQ(entries, 2);  // the vault file and "pages": no temporary file left
}

}  // namespace
}  // namespace quirlo
