// Where each live page's Markdown file goes, kept up to date page by page: a change lays out
// again only the changed pages, their subtrees and the folders they leave or enter.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/pages.h"
#include "db/sqlite.h"
#include "markdown/mirror_manifest.h"
#include "markdown/mirror_naming.h"
#include "markdown/packed_text.h"

namespace quirlo {

class MirrorLayout {
 public:
  // Pages in the order they are named in (clashing names get " (2)", ... in this order).
  static MirrorLayout of_pages(const std::vector<Page>& pages);
  // Every live page of the workspace, by sort order, creation time and row.
  static Result<MirrorLayout> of_workspace(Connection& conn);
  // The same in two halves: reading the pages needs the connection, laying them out (most of
  // the time on a large workspace) does not.
  static Result<MirrorLayout> read_workspace(Connection& conn);
  void lay_out();

  // Reads the changed pages again (gone or trashed ones leave) and lays out what they touch. The
  // answer names every page whose path changed or went; nullopt when everything was laid out
  // again and that is not known.
  Result<std::optional<std::vector<std::string>>> update(
      Connection& conn, const std::vector<std::string>& changed_ids);

  // The page's relative path ("Projects/Plan.md"); nullopt for a page that has none. Valid until
  // the layout next changes.
  std::optional<std::string_view> path_of(std::string_view id) const;
  // Every page's path, in page id order, packed.
  PackedManifest packed_paths() const;
  // The same as a map (page id -> path).
  std::map<std::string, std::string> paths() const;
  // Each page with a path: its id, path, folder (the path's start) and title.
  template <typename Visit>
  void for_each_named(Visit&& visit) const {
    for (const Node& node : nodes_) {
      if (node.named) visit(text(node.id), text(node.path), folder_of(node), text(node.title));
    }
  }
  // Whether some pages' ancestors run in a circle.
  bool has_cycles() const { return cycles_ > 0; }

 private:
  // A page id the layout knows: a live page, or a parent that live pages name. Links between
  // nodes are positions in nodes_; texts live in text_.
  struct Node {
    PooledText id;
    PooledText title;
    PooledText created_at;
    // Once named, the page's path, which starts with its folder (folder_size bytes); while placed
    // but not named yet, the folder alone.
    PooledText path;
    uint32_t folder_size = 0;
    int64_t sort_order = 0;
    int64_t row = 0;
    uint32_t parent = kNoIndex;
    uint32_t first_child = kNoIndex;   // children are listed whether or not this page is live
    uint32_t next_sibling = kNoIndex;  // also the free list's link
    uint32_t previous_sibling = kNoIndex;
    uint32_t group = kNoIndex;  // its naming group while placed
    uint32_t next_in_group = kNoIndex;
    uint32_t previous_in_group = kNoIndex;
    bool live = false;
    bool placed = false;
    bool named = false;
    bool in_cycle = false;
  };
  // The pages whose names may clash: one lower-cased folder and one class of name.
  struct Group {
    PooledText key;
    uint32_t first = kNoIndex;  // its first placed page; while unused, the free list's link
    bool used = false;
  };
  struct Fields {
    std::optional<std::string> parent_id;
    std::string title;
    int64_t sort_order = 0;
    std::string created_at;
    int64_t row = 0;
  };
  using GroupSet = std::vector<uint32_t>;  // groups to name again, repeats allowed

  std::string_view text(PooledText pooled) const { return text_.view(pooled); }
  std::string_view id_of(uint32_t node) const { return text(nodes_[node].id); }
  std::string_view folder_of(const Node& node) const {
    return text(node.path).substr(0, node.folder_size);
  }
  uint32_t find(std::string_view id) const;
  uint32_t intern(std::string_view id);
  void free_if_unused(uint32_t node);
  uint32_t intern_group(const std::string& key);
  void free_group_if_unused(uint32_t group);
  void set_text(PooledText& field, std::string_view value);
  bool naming_before(uint32_t a, uint32_t b) const;

  void add(std::string_view id, const Fields& fields);
  void remove(std::string_view id);
  void place(uint32_t node, GroupSet& groups);
  void place_one(uint32_t node, GroupSet& groups);
  void unplace(uint32_t node, GroupSet& groups);
  void name_group(uint32_t group);
  void collect_subtree(const std::string& id, std::set<std::string>& out) const;
  void remember_path(uint32_t node);
  void compact();

  TextPool text_;
  std::vector<Node> nodes_;
  uint32_t free_nodes_ = kNoIndex;
  TextIndex by_id_;
  std::vector<Group> groups_;
  uint32_t free_groups_ = kNoIndex;
  TextIndex by_key_;
  // Folder names taken in each group, counted: folders are taken names too, so that no file
  // lands where a folder of the tree must be. Only folders named like a file ("x.md") take one.
  std::unordered_map<uint32_t, std::map<std::string, int>> folder_names_;
  // The (group, lower-cased folder) names each placed node takes.
  std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, std::string>>> taken_folders_;
  // During an update: each laid-out page's path before it (empty when it had none).
  bool remembering_ = false;
  std::map<std::string, std::string> previous_;
  size_t cycles_ = 0;  // placed pages whose ancestors run in a circle
};

}  // namespace quirlo
