// Where each live page's Markdown file goes, kept up to date page by page: a change lays out
// again only the changed pages, their subtrees and the folders they leave or enter.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "db/pages.h"
#include "db/sqlite.h"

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

  // The naming groups point into the entries: a layout moves, it is never copied.
  MirrorLayout() = default;
  MirrorLayout(MirrorLayout&&) = default;
  MirrorLayout& operator=(MirrorLayout&&) = default;
  MirrorLayout(const MirrorLayout&) = delete;
  MirrorLayout& operator=(const MirrorLayout&) = delete;

  // Page id -> relative path ("Projects/Plan.md").
  const std::map<std::string, std::string>& paths() const { return paths_; }

 private:
  // With the page id, the order pages are named in.
  struct Order {
    int64_t sort_order = 0;
    std::string created_at;
    int64_t row = 0;
  };
  struct Entry {
    std::optional<std::string> parent_id;
    std::string title;
    Order order;
    std::string folder;  // of its file, "/" between components
    std::string group;   // its naming group: the folder lower-cased and the class of its name
    std::vector<std::pair<std::string, std::string>> folder_names;  // (group, name) it takes
    bool in_cycle = false;
    bool placed = false;
  };

  using Slot = std::pair<const std::string, Entry>;  // an entry with its page id
  struct NamingOrder {
    bool operator()(const Slot* a, const Slot* b) const {
      const Order& x = a->second.order;
      const Order& y = b->second.order;
      return std::tie(x.sort_order, x.created_at, x.row, a->first) <
             std::tie(y.sort_order, y.created_at, y.row, b->first);
    }
  };

  void add(std::string id, Entry entry);
  void remove(const std::string& id);
  void place(const std::string& id, std::set<std::string>& groups);
  void place_one(const std::string& id, std::set<std::string>& groups);
  void unplace(const std::string& id, std::set<std::string>& groups);
  void name_group(const std::string& group);
  void collect_subtree(const std::string& id, std::set<std::string>& out) const;
  void remember_path(const std::string& id);

  std::unordered_map<std::string, Entry> entries_;
  std::unordered_map<std::string, std::set<std::string>> children_;  // by parent id
  // The placed pages of each naming group. An entry leaves its group before it changes or goes,
  // and an entry stays where it was put while it lives, so the pointers stay valid.
  std::map<std::string, std::set<const Slot*, NamingOrder>> groups_;
  // Folder names taken in each group, counted: folders are taken names too, so that no file
  // lands where a folder of the tree must be.
  std::map<std::string, std::map<std::string, int>> folder_names_;
  std::map<std::string, std::string> paths_;
  // During an update: each laid-out page's path before it (empty when it had none).
  std::map<std::string, std::string> previous_;
  size_t cycles_ = 0;  // placed pages whose ancestors run in a circle
};

}  // namespace quirlo
