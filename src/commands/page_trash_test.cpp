#include "commands/page_tree_test_support.h"

#include "markdown/mirror_test_support.h"

namespace quirlo::testing {
namespace {

class PageTrashTest : public PageTreeTest {
 protected:
  // root > child > grandchild, plus an unrelated page.
  void SetUp() override {
    root_ = add_page("Root");
    child_ = add_page("Child", root_);
    grandchild_ = add_page("Grandchild", child_);
    other_ = add_page("Other");
  }

  Json call_on(const std::string& command, const std::string& id) {
    return ok(command, Json{{"id", id}});
  }

  bool exists(const std::string& id) {
    return count("SELECT COUNT(*) FROM pages WHERE id = ?1", id) == 1;
  }

  std::string root_, child_, grandchild_, other_;
};

TEST_F(PageTrashTest, TrashFlagsTheWholeSubtreeWithOneTime) {
  EXPECT_EQ(call_on("trash_page", root_), nullptr);
  EXPECT_EQ(ids(ok("list_pages")), (std::vector<std::string>{other_}));
  const Json trashed = ok("list_trashed_pages");
  ASSERT_EQ(trashed.size(), 3u);
  for (const Json& record : trashed) {
    EXPECT_EQ(record["isTrashed"], true);
    EXPECT_EQ(record["updatedAt"], trashed[0]["updatedAt"]);
  }
  EXPECT_EQ(page(child_)["parentId"], root_);
}

TEST_F(PageTrashTest, RestoreBringsTheSubtreeBackAndDetachesFromDeadParents) {
  call_on("trash_page", child_);
  // A live parent keeps the page where it was.
  Json restored = call_on("restore_page", child_);
  EXPECT_EQ(restored["parentId"], root_);
  EXPECT_EQ(restored["isTrashed"], false);
  EXPECT_EQ(page(grandchild_)["isTrashed"], false);

  // A trashed parent sends the page to the top level, keeping its sort order; restoring the
  // parent later does not take it back.
  exec("UPDATE pages SET sort_order = 7 WHERE id = '" + child_ + "'");
  call_on("trash_page", root_);
  restored = call_on("restore_page", child_);
  EXPECT_EQ(restored["parentId"], nullptr);
  EXPECT_EQ(restored["sortOrder"], 7);
  EXPECT_EQ(page(grandchild_)["isTrashed"], false);
  EXPECT_EQ(page(grandchild_)["parentId"], child_);
  call_on("restore_page", root_);
  EXPECT_EQ(page(child_)["parentId"], nullptr);

  // A parent that no longer exists does the same.
  const std::string orphan = add_page("Orphan", "no-such-page", true);
  EXPECT_EQ(call_on("restore_page", orphan)["parentId"], nullptr);
}

TEST_F(PageTrashTest, RestoreRevivesDescendantsTrashedOnTheirOwn) {
  call_on("trash_page", grandchild_);
  call_on("trash_page", root_);
  call_on("restore_page", root_);
  EXPECT_EQ(ok("list_trashed_pages"), Json::array());
}

TEST_F(PageTrashTest, MissingPagesAreNotFound) {
  forget_follow_ups();
  EXPECT_EQ(error("trash_page", Json{{"id", "nope"}}), "Not found: Page not found: nope");
  EXPECT_EQ(error("restore_page", Json{{"id", "nope"}}), "Not found: Page not found: nope");
  EXPECT_EQ(
      error("trash_page", Json::object()),
      "invalid args `id` for command `trash_page`: command trash_page missing required key id");
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(PageTrashTest, DeleteRemovesTheSubtreeAndWhatHangsOnIt) {
  const std::string table = add_page("Table", "", false, "database");
  exec(
      "INSERT INTO db_rows (id, page_id, cells_json, linked_page_id, sort_order, created_at, "
      "updated_at) VALUES ('r1', '" +
      table + "', '{}', '" + grandchild_ + "', 0, 't', 't')");
  workspace().add_block(child_, "paragraph", "x", "x");
  exec("INSERT INTO page_links (source_page_id, target_page_id) VALUES ('" + other_ + "', '" +
       child_ + "')");
  exec(
      "INSERT INTO page_versions (id, page_id, created_at, title, reason, size, snapshot_json) "
      "VALUES ('v1', '" +
      child_ + "', 't', 'Child', 'edit', 2, '{}')");

  EXPECT_EQ(call_on("delete_page_permanently", root_), nullptr);
  for (const std::string& id : {root_, child_, grandchild_}) {
    EXPECT_FALSE(exists(id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_tombstones WHERE page_id = ?1", id), 1);
  }
  EXPECT_TRUE(exists(other_));
  EXPECT_EQ(text("SELECT linked_page_id FROM db_rows WHERE id = 'r1'"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM page_links"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM page_versions"), 0);
}

TEST_F(PageTrashTest, DeletingAMissingPageSucceedsAndStillFollowsUp) {
  forget_follow_ups();
  EXPECT_EQ(call_on("delete_page_permanently", "nope"), nullptr);
  EXPECT_EQ(follow_ups(), (std::vector<std::string>{"mirror_page:nope", "kb_index:nope"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 4);
}

TEST_F(PageTrashTest, EmptyTrashDeletesTrashedPagesOnly) {
  call_on("trash_page", child_);
  forget_follow_ups();
  EXPECT_EQ(ok("empty_trash"), nullptr);
  EXPECT_FALSE(exists(child_));
  EXPECT_FALSE(exists(grandchild_));
  EXPECT_TRUE(exists(root_));
  EXPECT_EQ(follow_ups(), (std::vector<std::string>{"mirror_page:", "kb_sync"}));

  forget_follow_ups();
  EXPECT_EQ(ok("empty_trash"), nullptr);
  EXPECT_EQ(follow_ups(), (std::vector<std::string>{"mirror_page:", "kb_sync"}));
}

// Every page whose state changed is re-indexed, not only the one named, so the knowledge base
// never keeps trashed or deleted descendants.
TEST_F(PageTrashTest, KnowledgeBaseHearsOfEveryPageOfTheSubtree) {
  const std::vector<std::string> subtree = {"kb_index:" + root_, "kb_index:" + child_,
                                            "kb_index:" + grandchild_};
  for (const char* command : {"trash_page", "restore_page", "delete_page_permanently"}) {
    forget_follow_ups();
    call_on(command, root_);
    std::vector<std::string> expected = {"mirror_page:" + root_};
    expected.insert(expected.end(), subtree.begin(), subtree.end());
    EXPECT_EQ(follow_ups(), expected) << command;
  }
}

// Parent links that form a cycle (written by an import or a sync) must not hang the subtree walk.
TEST_F(PageTrashTest, SubtreeWalkEndsOnACycle) {
  exec("UPDATE pages SET parent_id = '" + grandchild_ + "' WHERE id = '" + root_ + "'");
  forget_follow_ups();
  call_on("trash_page", root_);
  EXPECT_EQ(ok("list_trashed_pages").size(), 3u);
  EXPECT_EQ(follow_ups(),
            (std::vector<std::string>{"mirror_page:" + root_, "kb_index:" + root_,
                                      "kb_index:" + child_, "kb_index:" + grandchild_}));
  call_on("restore_page", child_);
  EXPECT_EQ(ok("list_trashed_pages"), Json::array());
  call_on("delete_page_permanently", child_);
  EXPECT_EQ(ids(ok("list_pages")), (std::vector<std::string>{other_}));
}

// A live page moved under a trashed one must survive the trash being emptied: it moves to the
// top level instead of being deleted with its parent.
TEST_F(PageTrashTest, LivePagesUnderTrashedParentsSurviveEmptyTrash) {
  call_on("trash_page", root_);
  const std::string rescued = add_page("Rescued", child_);
  const std::string kept_child = add_page("Kept child", rescued);
  ok("empty_trash");
  EXPECT_FALSE(exists(root_));
  EXPECT_FALSE(exists(child_));
  EXPECT_EQ(page(rescued)["parentId"], nullptr);
  EXPECT_EQ(page(kept_child)["parentId"], rescued);
}

TEST_F(PageTrashTest, LivePagesUnderATrashedPageSurviveItsDeletion) {
  call_on("trash_page", root_);
  const std::string rescued = add_page("Rescued", child_);
  const std::string trashed_below = add_page("Below", rescued, true);
  forget_follow_ups();
  call_on("delete_page_permanently", root_);
  EXPECT_FALSE(exists(root_));
  EXPECT_FALSE(exists(child_));
  EXPECT_FALSE(exists(grandchild_));
  EXPECT_EQ(page(rescued)["parentId"], nullptr);
  // What hangs below the rescued page is not the deleted page's to take.
  EXPECT_TRUE(exists(trashed_below));
  EXPECT_EQ(follow_ups(),
            (std::vector<std::string>{"mirror_page:" + root_, "kb_index:" + root_,
                                      "kb_index:" + child_, "kb_index:" + grandchild_}));
  // Deleting a live page still takes its whole subtree.
  const std::string live_child = add_page("Live child", other_);
  call_on("delete_page_permanently", other_);
  EXPECT_FALSE(exists(live_child));
}

TEST_F(PageTrashTest, FailedWritesRollBackAndFireNoFollowUps) {
  exec(
      "CREATE TRIGGER block_delete BEFORE DELETE ON pages WHEN OLD.title = 'Grandchild' "
      "BEGIN SELECT RAISE(ABORT, 'blocked'); END");
  call_on("trash_page", root_);
  forget_follow_ups();
  EXPECT_EQ(error("delete_page_permanently", Json{{"id", root_}}), "SQLite error: blocked");
  EXPECT_EQ(error("empty_trash"), "SQLite error: blocked");
  EXPECT_EQ(ok("list_trashed_pages").size(), 3u);
  EXPECT_TRUE(follow_ups().empty());
}

// Trash, restore, deletion and emptying the trash mirror only what they change; the folder
// afterwards is what a fresh full mirror of the same workspace writes.
TEST_F(PageTrashTest, MirrorFollowsEachChangeAsAFullMirrorWould) {
  TempDir dir;
  const std::filesystem::path mirror = dir / "mirror";
  const std::filesystem::path full = dir / "full";
  {
    DbGuard guard = lock_db(workspace().db()).value();
    guard->config.markdown_sync_dir = mirror.string();
    guard->config.auto_sync_markdown = true;
    ASSERT_TRUE(mirror_pages_to_markdown(guard->conn, mirror).ok());
  }
  // A twin of the child at the top level, so that the child's return there renumbers a name.
  const std::string twin = add_page("Child");
  const std::string deep = add_page("Deep", grandchild_);
  workspace().add_block(deep, "paragraph", "deep text", "deep text");
  auto mirror_follow_ups = [&] {
    DbGuard guard = lock_db(workspace().db()).value();
    for (const std::string& call : follow_ups()) {
      if (call.starts_with("mirror_page:")) mirror_page_to_markdown(*guard, call.substr(12));
    }
    forget_follow_ups();
  };
  struct Step {
    const char* command;
    std::string id;
  };
  const Step steps[] = {
      {"trash_page", child_},   {"restore_page", child_}, {"trash_page", root_},
      {"restore_page", child_}, {"trash_page", twin},     {"delete_page_permanently", twin},
      {"trash_page", child_},   {"empty_trash", ""},      {"delete_page_permanently", other_},
  };
  // The layout of every page once, as the launch mirror leaves it.
  mirror_page_to_markdown(*lock_db(workspace().db()).value(), twin);
  for (const Step& step : steps) {
    forget_follow_ups();
    ok(step.command, step.id.empty() ? Json::object() : Json{{"id", step.id}});
    if (std::string(step.command) == "trash_page" && step.id == root_) {
      add_page("Rescued", child_);  // a live page under a trashed one
    }
    mirror_follow_ups();
    std::filesystem::remove_all(full);
    ASSERT_TRUE(mirror_pages_to_markdown(workspace().conn(), full).ok());
    EXPECT_EQ(tree_texts(mirror), tree_texts(full)) << step.command << " " << step.id;
  }
}

// A chain as deep as a user's outline can grow: every page of it is trashed, restored and moved
// by a retitled root, and the mirror ends as a fresh full mirror leaves it.
TEST_F(PageTrashTest, ADeepChainMovesWholeWithItsMirror) {
  TempDir dir;
  const std::filesystem::path mirror = dir / "mirror";
  const std::filesystem::path full = dir / "full";
  constexpr int kDepth = 200;
  std::vector<std::string> chain = {add_page("Top")};
  for (int level = 1; level < kDepth; ++level) {
    chain.push_back(add_page("p" + std::to_string(level), chain.back()));
  }
  workspace().add_block(chain.back(), "paragraph", "bottom text", "bottom text");
  {
    DbGuard guard = lock_db(workspace().db()).value();
    guard->config.markdown_sync_dir = mirror.string();
    guard->config.auto_sync_markdown = true;
    ASSERT_TRUE(mirror_pages_to_markdown(guard->conn, mirror).ok());
    mirror_page_to_markdown(*guard, other_);  // the layout of every page once
  }
  auto pages_with = [&](const std::string& condition) {
    return count(
        "SELECT COUNT(*) FROM pages WHERE id IN (SELECT value FROM json_each(?1)) AND " + condition,
        to_json_text(Json(chain)));
  };
  const std::pair<std::string, Json> steps[] = {
      {"trash_page", Json{{"id", chain[0]}}},
      {"restore_page", Json{{"id", chain[0]}}},
      {"update_page", Json{{"id", chain[0]}, {"patch", {{"title", "Renamed"}}}}},
      {"update_page", Json{{"id", chain[1]}, {"patch", {{"parentId", nullptr}}}}},
  };
  for (const auto& [command, args] : steps) {
    SCOPED_TRACE(command + " " + to_json_text(args));
    forget_follow_ups();
    ok(command, args);
    {
      DbGuard guard = lock_db(workspace().db()).value();
      for (const std::string& call : follow_ups()) {
        if (call.starts_with("mirror_page:")) mirror_page_to_markdown(*guard, call.substr(12));
      }
    }
    const bool trashed = command == "trash_page";
    EXPECT_EQ(pages_with(trashed ? "is_trashed = 1" : "is_trashed = 0"), kDepth);
    std::filesystem::remove_all(full);
    ASSERT_TRUE(mirror_pages_to_markdown(workspace().conn(), full).ok());
    const auto texts = tree_texts(mirror);
    EXPECT_EQ(texts, tree_texts(full));
    EXPECT_EQ(texts.size(), trashed ? 4u : 4u + kDepth);  // four other pages
  }
  EXPECT_EQ(text("SELECT title FROM pages WHERE id = ?1", chain[0]), "Renamed");
}

}  // namespace
}  // namespace quirlo::testing
