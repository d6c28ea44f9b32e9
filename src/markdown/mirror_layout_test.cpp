// The remembered page layout, held packed: after each change the paths it gives are the ones
// written out here, the same as a fresh layout's, and it names the pages that moved.
#include "markdown/mirror_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "markdown/packed_text.h"
#include "support/workspace.h"

namespace quirlo {
namespace {

using testing::TestWorkspace;

// Pages go in by name ("a", "b", ...); SQL refers to their ids as {a}, {b}, ...
class LayoutSteps : public ::testing::Test {
 protected:
  void add(const std::string& name, const std::string& title, const std::string& parent = "") {
    ids_[name] = workspace_.add_page(title, parent.empty() ? "" : ids_.at(parent));
  }
  std::string with_ids(std::string sql) const {
    for (const auto& [name, id] : ids_) {
      const std::string slot = "{" + name + "}";
      for (size_t at = sql.find(slot); at != std::string::npos; at = sql.find(slot))
        sql.replace(at, slot.size(), "'" + id + "'");
    }
    return sql;
  }
  // Runs the SQL, updates the layout for the named pages and checks it: the paths as expected
  // (by page name), a fresh layout's paths, and the pages it says moved.
  void step(const std::string& sql, const std::vector<std::string>& changed,
            const std::map<std::string, std::string>& expected,
            const std::set<std::string>& moved) {
    SCOPED_TRACE(sql);
    ASSERT_TRUE(workspace_.conn().exec(with_ids(sql)).ok());
    std::vector<std::string> changed_ids;
    for (const std::string& name : changed) changed_ids.push_back(ids_.at(name));
    auto answer = layout_.update(workspace_.conn(), changed_ids);
    ASSERT_TRUE(answer.ok());
    ASSERT_TRUE(answer->has_value());
    std::set<std::string> moved_names;
    for (const auto& [name, id] : ids_) {
      if (std::find((*answer)->begin(), (*answer)->end(), id) != (*answer)->end())
        moved_names.insert(name);
    }
    EXPECT_EQ(moved_names, moved);
    expect_paths(expected);
  }
  void expect_paths(const std::map<std::string, std::string>& expected) {
    std::map<std::string, std::string> by_id;
    for (const auto& [name, path] : expected) by_id[ids_.at(name)] = path;
    EXPECT_EQ(layout_.paths(), by_id);
    EXPECT_EQ(layout_.paths(), MirrorLayout::of_workspace(workspace_.conn()).value().paths());
    const PackedManifest packed = layout_.packed_paths();
    ASSERT_EQ(packed.size(), by_id.size());
    for (const auto& [id, path] : by_id) {
      EXPECT_EQ(layout_.path_of(id), path);
      EXPECT_EQ(packed.find(id), path);
    }
  }
  void start() { layout_ = MirrorLayout::of_workspace(workspace_.conn()).value(); }

  TestWorkspace workspace_;
  std::map<std::string, std::string> ids_;
  MirrorLayout layout_;
};

TEST_F(LayoutSteps, SameNameSiblingsAndRenames) {
  add("a", "Plan");
  add("b", "plan");
  add("c", "Plan");
  add("d", "Plan (2)");
  start();
  expect_paths(
      {{"a", "Plan.md"}, {"b", "plan (2).md"}, {"c", "Plan (3).md"}, {"d", "Plan (2) (2).md"}});
  step("UPDATE pages SET title = 'Other' WHERE id = {b}", {"b"},
       {{"a", "Plan.md"}, {"b", "Other.md"}, {"c", "Plan (2).md"}, {"d", "Plan (2) (2).md"}},
       {"b", "c"});
  step("UPDATE pages SET sort_order = -1 WHERE id = {c}", {"c"},
       {{"a", "Plan (2).md"}, {"b", "Other.md"}, {"c", "Plan.md"}, {"d", "Plan (2) (2).md"}},
       {"a", "c"});
  step("UPDATE pages SET title = 'PLAN' WHERE id = {b}", {"b"},
       {{"a", "Plan (2).md"}, {"b", "PLAN (3).md"}, {"c", "Plan.md"}, {"d", "Plan (2) (2).md"}},
       {"b"});
}

// Many pages of one title, as new pages are, with a page whose title is one of their names.
TEST_F(LayoutSteps, ManyPagesOfOneTitle) {
  std::map<std::string, std::string> paths;
  for (int n = 1; n <= 8; ++n) {
    const std::string name = "p" + std::to_string(n);
    add(name, "无标题");
    paths[name] = n == 1 ? "无标题.md" : "无标题 (" + std::to_string(n) + ").md";
  }
  add("x", "无标题 (5)");
  paths["x"] = "无标题 (5) (2).md";
  start();
  expect_paths(paths);
  for (int n = 2; n <= 8; ++n)
    paths["p" + std::to_string(n)] =
        n == 2 ? "无标题.md" : "无标题 (" + std::to_string(n - 1) + ").md";
  paths["p1"] = "Named.md";
  step("UPDATE pages SET title = 'Named' WHERE id = {p1}", {"p1"}, paths,
       {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"});
}

TEST_F(LayoutSteps, MovesDeletesAndParentsThatComeBack) {
  add("a", "A");
  add("b", "B", "a");
  add("c", "C", "b");
  add("x", "B");
  start();
  expect_paths({{"a", "A.md"}, {"b", "A/B.md"}, {"c", "A/B/C.md"}, {"x", "B.md"}});
  step("UPDATE pages SET parent_id = NULL WHERE id = {b}", {"b"},
       {{"a", "A.md"}, {"b", "B.md"}, {"c", "B/C.md"}, {"x", "B (2).md"}}, {"b", "c", "x"});
  // A folder is named after its page's title, not its file.
  step("UPDATE pages SET parent_id = {x} WHERE id = {a}", {"a"},
       {{"a", "B/A.md"}, {"b", "B.md"}, {"c", "B/C.md"}, {"x", "B (2).md"}}, {"a"});
  // The parent goes while its child stays: the child stands at the top until it comes back.
  step("UPDATE pages SET is_trashed = 1 WHERE id = {b}", {"b"},
       {{"a", "B/A.md"}, {"c", "C.md"}, {"x", "B.md"}}, {"b", "c", "x"});
  step("UPDATE pages SET is_trashed = 0 WHERE id = {b}", {"b"},
       {{"a", "B/A.md"}, {"b", "B.md"}, {"c", "B/C.md"}, {"x", "B (2).md"}}, {"b", "c", "x"});
  step("DELETE FROM pages WHERE id = {x}", {"x"}, {{"a", "A.md"}, {"b", "B.md"}, {"c", "B/C.md"}},
       {"a", "x"});
  step(
      "INSERT INTO pages (id, title, icon, page_type, sort_order, created_at, updated_at) "
      "VALUES ({x}, 'B', '', 'doc', -1, '', '')",
      {"x"}, {{"a", "B/A.md"}, {"b", "B (2).md"}, {"c", "B/C.md"}, {"x", "B.md"}}, {"a", "b", "x"});
}

TEST_F(LayoutSteps, DeepTreeMovesWhole) {
  add("n0", "n");
  std::map<std::string, std::string> expected = {{"n0", "n.md"}};
  std::map<std::string, std::string> renamed = {{"n0", "top.md"}};
  std::set<std::string> all = {"n0"};
  std::string folder = "n";
  std::string renamed_folder = "top";
  for (int depth = 1; depth < 300; ++depth) {
    const std::string name = "n" + std::to_string(depth);
    add(name, "n", "n" + std::to_string(depth - 1));
    expected[name] = folder + "/n.md";
    renamed[name] = renamed_folder + "/n.md";
    folder += "/n";
    renamed_folder += "/n";
    all.insert(name);
  }
  start();
  expect_paths(expected);
  step("UPDATE pages SET title = 'top' WHERE id = {n0}", {"n0"}, renamed, all);
}

// Many pages added and removed: freed places are taken again and the texts are compacted, and the
// layout still equals a fresh one.
TEST_F(LayoutSteps, ChurnReusesPlaces) {
  add("keep", "Keep");
  start();
  for (int round = 0; round < 12; ++round) {
    std::vector<std::string> changed;
    ASSERT_TRUE(workspace_.conn().exec("BEGIN").ok());
    for (int i = 0; i < 50; ++i) {
      const std::string name = "p" + std::to_string(i);
      if (round % 2 == 0) {
        add(name, "Page " + std::to_string(i % 7), i % 3 == 0 ? "keep" : "");
      } else {
        ASSERT_TRUE(
            workspace_.conn().exec(with_ids("DELETE FROM pages WHERE id = {" + name + "}")).ok());
      }
      changed.push_back(ids_.at(name));
    }
    ASSERT_TRUE(workspace_.conn().exec("COMMIT").ok());
    ASSERT_TRUE(layout_.update(workspace_.conn(), changed).ok());
    if (round % 2 == 1) {
      for (int i = 0; i < 50; ++i) ids_.erase("p" + std::to_string(i));
    }
    ASSERT_EQ(layout_.paths(), MirrorLayout::of_workspace(workspace_.conn()).value().paths())
        << "round " << round;
  }
}

// The index keeps finding every number after erases that shift runs back, wrapping around its end.
TEST(TextIndex, FindsWhatIsLeftAfterErases) {
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back("key " + std::to_string(i));
  const TextIndex::KeyOf key_of = [&keys](uint32_t n) { return std::string_view(keys[n]); };
  TextIndex index;
  std::set<uint32_t> present;
  for (uint32_t n = 0; n < keys.size(); ++n) {
    index.insert(n, key_of);
    present.insert(n);
  }
  for (uint32_t n = 0; n < keys.size(); n += (n % 5) + 1) {
    index.erase(keys[n], key_of);
    present.erase(n);
  }
  index.erase("no such key", key_of);
  EXPECT_EQ(index.size(), present.size());
  for (uint32_t n = 0; n < keys.size(); ++n) {
    EXPECT_EQ(index.find(keys[n], key_of), present.contains(n) ? n : kNoIndex) << keys[n];
  }
}

}  // namespace
}  // namespace quirlo
