/*
 * Keeps each placed page's mirror path in SQLite tables and works out again only what noted page
 * changes can affect. store_layout fills the tables from a whole MirrorLayout and writes a marker
 * row last, by which layout_stored and update_stored_layout tell a stored layout from none. For an
 * update, a StoredUpdate erases the rows of the touched pages, puts the live ones back under their
 * folders, names the groups they left or entered, and compares paths before and after. The notes
 * are deleted only once that succeeds; a run that cannot place a page drops the whole stored
 * layout instead.
 */
#include "markdown/mirror_stored_layout.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace quirlo {

namespace {

// The statements a page's run keeps prepared (prepare_stored_layout_statements).
constexpr const char* kPutPath =
    "INSERT OR REPLACE INTO mirror_paths (page_id, path, folder_size, name_folder, name_class, "
    "taken_folder, taken_class) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kStoredPlace =
    "SELECT path, name_folder, name_class, taken_folder, taken_class FROM mirror_paths "
    "WHERE page_id = ?1";
constexpr const char* kErasePath = "DELETE FROM mirror_paths WHERE page_id = ?1";
// The left join keeps two cases apart for folder_below: no row means the page is missing or
// trashed, a row with a NULL path means it is live but has no stored place.
constexpr const char* kFolderBelow =
    "SELECT pages.title, mirror_paths.path, mirror_paths.folder_size FROM pages "
    "LEFT JOIN mirror_paths ON mirror_paths.page_id = pages.id "
    "WHERE pages.id = ?1 AND pages.is_trashed = 0";
constexpr const char* kGroupMembers =
    "SELECT mirror_paths.page_id, mirror_paths.path, mirror_paths.folder_size, pages.title, "
    "pages.sort_order, pages.created_at, pages.rowid FROM mirror_paths "
    "JOIN pages ON pages.id = mirror_paths.page_id "
    "WHERE mirror_paths.name_folder = ?1 AND mirror_paths.name_class = ?2";
// The rows matched are pages whose folder uses up a name in the group. Siblings share that folder,
// hence DISTINCT.
constexpr const char* kGroupTaken =
    "SELECT DISTINCT name_folder FROM mirror_paths WHERE taken_folder = ?1 AND taken_class = ?2";
constexpr const char* kSetPath = "UPDATE mirror_paths SET path = ?2 WHERE page_id = ?1";
constexpr const char* kLayoutStored = "SELECT EXISTS (SELECT 1 FROM mirror_paths_stored)";
constexpr const char* kLayoutCurrent =
    "SELECT EXISTS (SELECT 1 FROM mirror_paths_stored) AND "
    "NOT EXISTS (SELECT 1 FROM mirror_paths_changes)";
constexpr const char* kStoredPath = "SELECT path FROM mirror_paths WHERE page_id = ?1";
constexpr const char* kForgetNotes = "DELETE FROM mirror_paths_changes";
// The noted pages and every page below them.
constexpr const char* kTouched =
    "WITH RECURSIVE subtree(id) AS (SELECT page_id FROM mirror_paths_changes "
    "UNION SELECT pages.id FROM pages JOIN subtree ON pages.parent_id = subtree.id) "
    "SELECT subtree.id, pages.parent_id, pages.title, pages.is_trashed = 0 "
    "FROM subtree LEFT JOIN pages ON pages.id = subtree.id";

// The folder is stored as a length in bytes, so path must begin with folder: for "A/B (2).md" in
// folder "A" the size is 1.
Status put_path(Connection& conn, std::string_view page_id, std::string_view path,
                std::string_view folder, const NamingKeys& keys) {
  CachedStatement put = TRY(conn.prepare_cached(kPutPath));
  put->bind(1, page_id)
      .bind(2, path)
      .bind(3, static_cast<int64_t>(folder.size()))
      .bind(4, keys.group.folder)
      .bind(5, keys.group.name_class);
  if (keys.folder_takes) {
    put->bind(6, keys.folder_takes->folder).bind(7, keys.folder_takes->name_class);
  } else {
    // NULL equals nothing in kGroupTaken's comparison, so a page without folder_takes uses up no
    // name.
    put->bind(6, std::nullopt).bind(7, std::nullopt);
  }
  return put->run();
}

Status clear_stored(Connection& conn) {
  return conn.exec(
      "DELETE FROM mirror_paths_stored; DELETE FROM mirror_paths; "
      "DELETE FROM mirror_paths_changes;");
}

// A page the update lays out again: a noted page or one below it.
struct Touched {
  std::string id;
  std::optional<std::string> parent;
  std::string title;
  bool live = false;
  bool placed = false;
  bool waiting = false;
  std::string child_folder;  // the folder its children go in, once placed
};

// One update of the stored layout.
class StoredUpdate {
 public:
  explicit StoredUpdate(Connection& conn) : conn_(conn) {}

  // False when the notes make a circle or the stored layout lacks a page it should hold.
  Result<bool> run(std::vector<std::string>& moved) {
    TRY_STATUS(read_touched());
    // Old rows go first: put_path would overwrite the place that unplace has to read, and the
    // groups a page leaves would be lost.
    for (Touched& page : touched_) TRY_STATUS(unplace(page));
    for (size_t at = 0; at < touched_.size(); ++at) {
      if (!TRY(place(at))) return false;
    }
    // Naming waits until every touched page is placed, because a name depends on all members of
    // the group and on the folder names taken in it.
    for (const NamingGroup& group : groups_) TRY_STATUS(name(group));
    // A page without an entry in now_ has no path any more and counts as moved only if it had one
    // before. previous_ is ordered, so moved comes out by id.
    for (const auto& [id, before] : previous_) {
      const auto now = now_.find(id);
      if (now == now_.end() ? !before.empty() : now->second != before) moved.push_back(id);
    }
    return true;
  }

 private:
  // The noted pages and every page below them, live or not.
  Status read_touched() {
    // UNION drops ids already found, so the recursion ends even when parents run in a circle, and
    // each page comes up once.
    CachedStatement subtree = TRY(conn_.prepare_cached(kTouched));
    while (TRY(subtree->step())) {
      Touched page;
      page.id = TRY(subtree->text(0));
      // NULL here means the left join found no page. The entry then stays not live, and unplace
      // still erases its stored place.
      if (!subtree->is_null(3)) {
        page.parent = TRY(subtree->optional_text(1));
        page.title = TRY(subtree->text(2));
        page.live = TRY(subtree->integer(3)) != 0;
      }
      index_.emplace(page.id, touched_.size());
      touched_.push_back(std::move(page));
    }
    return {};
  }

  // Forgets the page's stored place, remembering its path and the groups it leaves.
  Status unplace(const Touched& page) {
    CachedStatement old = TRY(conn_.prepare_cached(kStoredPlace));
    old->bind(1, page.id);
    if (!TRY(old->step())) {
      previous_.emplace(page.id, std::string());
      return {};
    }
    previous_.emplace(page.id, TRY(old->text(0)));
    groups_.insert(NamingGroup{TRY(old->text(1)), TRY(old->text(2))});
    // The page's folder may have used up a name in a second group. With pages "X" and "X.md",
    // losing the only child of "X.md" frees that folder name, so "X (2).md" can become "X.md"
    // again.
    if (!old->is_null(3)) groups_.insert(NamingGroup{TRY(old->text(3)), TRY(old->text(4))});
    CachedStatement erase = TRY(conn_.prepare_cached(kErasePath));
    return erase->bind(1, page.id).run();
  }

  // Places the page, after the touched live ancestors it waits for, from the top down.
  Result<bool> place(size_t at) {
    // The chain climbs from the page and is placed from its far end, since place_one reads the
    // parent's child_folder. For C in B in A, all touched and C first, it holds C, B, A and A is
    // placed first; the later calls for A and B find them placed.
    std::vector<size_t> chain = {at};
    touched_[at].waiting = true;
    while (true) {
      const Touched& page = touched_[chain.back()];
      if (!page.live || page.placed || !page.parent) break;
      const auto parent = index_.find(*page.parent);
      if (parent == index_.end()) break;
      Touched& above = touched_[parent->second];
      if (!above.live || above.placed) break;
      if (above.waiting) return false;  // a circle
      above.waiting = true;
      chain.push_back(parent->second);
    }
    for (auto next = chain.rbegin(); next != chain.rend(); ++next) {
      if (!TRY(place_one(touched_[*next]))) return false;
    }
    return true;
  }

  Result<bool> place_one(Touched& page) {
    page.waiting = false;
    if (!page.live || page.placed) return true;
    std::string folder;
    if (page.parent) {
      const auto parent = index_.find(*page.parent);
      if (parent != index_.end()) {
        const Touched& above = touched_[parent->second];
        // Under a touched parent that is trashed or deleted the folder stays empty, so the page
        // goes to the root.
        if (above.live) folder = above.child_folder;
      } else {
        std::optional<std::string> outside = TRY(folder_below(*page.parent));
        if (!outside) return false;
        folder = std::move(*outside);
      }
    }
    const NamingKeys keys = naming_keys(folder, page.title);
    // The folder stands in for the path until name() sets the real one, which needs only the first
    // folder_size bytes. Inserting the group below is what makes name() reach this page.
    TRY_STATUS(put_path(conn_, page.id, folder, folder, keys));
    groups_.insert(keys.group);
    if (keys.folder_takes) groups_.insert(*keys.folder_takes);
    const std::string name = folder_name_of(page.title);
    page.child_folder = folder.empty() ? name : folder + "/" + name;
    page.placed = true;
    return true;
  }

  // The folder the children of a page the update leaves alone go in: empty when the page is not
  // live, nullopt when it is but has no stored place.
  Result<std::optional<std::string>> folder_below(const std::string& id) {
    if (auto known = outside_.find(id); known != outside_.end()) return known->second;
    CachedStatement stmt = TRY(conn_.prepare_cached(kFolderBelow));
    stmt->bind(1, id);
    std::optional<std::string> folder = std::string();
    if (TRY(stmt->step())) {
      if (stmt->is_null(1)) {
        folder.reset();
      } else {
        const std::string name = folder_name_of(TRY(stmt->text(0)));
        const std::string path = TRY(stmt->text(1));
        const auto size = static_cast<size_t>(TRY(stmt->integer(2)));
        // The folder comes from the title, not from the page's file name, so a suffix is left out:
        // a page titled "B" at "A/B (2).md" with size 1 gives "A/B".
        folder = size == 0 ? name : path.substr(0, size) + "/" + name;
      }
    }
    outside_.emplace(id, folder);
    return folder;
  }

  struct Member {
    std::string id;
    std::string path;
    size_t folder_size = 0;
    std::string title;
    int64_t sort_order = 0;
    std::string created_at;
    int64_t row = 0;
  };

  // Names the group's pages again, in their order, beside the folder names taken in it.
  Status name(const NamingGroup& group) {
    CachedStatement read = TRY(conn_.prepare_cached(kGroupMembers));
    read->bind(1, group.folder).bind(2, group.name_class);
    std::vector<Member> members;
    while (TRY(read->step())) {
      members.push_back({TRY(read->text(0)), TRY(read->text(1)),
                         static_cast<size_t>(TRY(read->integer(2))), TRY(read->text(3)),
                         TRY(read->integer(4)), TRY(read->text(5)), TRY(read->integer(6))});
    }
    if (members.empty()) return {};
    // The query promises no order, and the order decides the names: of two pages titled "Plan" the
    // first gets "Plan.md", the next "Plan (2).md". Row and id settle ties in time.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
      return std::tie(a.sort_order, a.created_at, a.row, a.id) <
             std::tie(b.sort_order, b.created_at, b.row, b.id);
    });
    CachedStatement taken_read = TRY(conn_.prepare_cached(kGroupTaken));
    taken_read->bind(1, group.folder).bind(2, group.name_class);
    std::set<std::string> taken;
    while (TRY(taken_read->step())) taken.insert(TRY(taken_read->text(0)));
    std::vector<GroupMember> named;
    named.reserve(members.size());
    for (const Member& member : members) {
      named.push_back({std::string_view(member.path).substr(0, member.folder_size), member.title});
    }
    const std::vector<std::string> names = name_group_members(taken, named);
    CachedStatement set = TRY(conn_.prepare_cached(kSetPath));
    for (size_t i = 0; i < members.size(); ++i) {
      // For a touched page unplace() already kept the old path and this changes nothing, which
      // matters because members[i].path is then only the folder put in by place_one. Another
      // member's path is still the one from before the update.
      previous_.try_emplace(members[i].id, members[i].path);
      now_[members[i].id] = names[i];
      if (members[i].path == names[i]) continue;
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      set->reset();
      TRY_STATUS(set->bind(1, members[i].id).bind(2, names[i]).run());
    }
    return {};
  }

  Connection& conn_;
  std::vector<Touched> touched_;
  std::unordered_map<std::string, size_t> index_;
  std::unordered_map<std::string, std::optional<std::string>> outside_;
  std::set<NamingGroup> groups_;
  std::map<std::string, std::string> previous_;  // each laid-out page's path before (or empty)
  std::unordered_map<std::string, std::string> now_;
};

}  // namespace

Result<bool> layout_stored(Connection& conn) {
  CachedStatement stmt = TRY(conn.prepare_cached(kLayoutStored));
  if (!TRY(stmt->step())) return false;
  return TRY(stmt->integer(0)) != 0;
}

// Also false when no layout is stored, so update_stored_layout asks layout_stored first to tell
// the two apart.
Result<bool> stored_layout_current(Connection& conn) {
  CachedStatement stmt = TRY(conn.prepare_cached(kLayoutCurrent));
  if (!TRY(stmt->step())) return false;
  return TRY(stmt->integer(0)) != 0;
}

Status store_layout(Connection& conn, const MirrorLayout& layout) {
  return in_savepoint(conn, "mirror_paths_store", [&]() -> Status {
    TRY_STATUS(clear_stored(conn));
    if (layout.has_cycles()) return {};
    Status status;
    // The callback returns nothing and cannot stop the walk, so after a first failure it skips the
    // remaining pages and the error is returned below.
    layout.for_each_named([&](std::string_view id, std::string_view path, std::string_view folder,
                              std::string_view title) {
      if (status.ok()) status = put_path(conn, id, path, folder, naming_keys(folder, title));
    });
    TRY_STATUS(status);
    return conn.exec("INSERT INTO mirror_paths_stored (id) VALUES (1)");
  });
}

Status drop_stored_layout(Connection& conn) { return clear_stored(conn); }

Result<std::optional<std::vector<std::string>>> update_stored_layout(Connection& conn) {
  if (!TRY(layout_stored(conn))) return std::optional<std::vector<std::string>>();
  if (TRY(stored_layout_current(conn))) return std::optional(std::vector<std::string>());
  std::vector<std::string> moved;
  StoredUpdate update(conn);
  // False can come after rows were erased and others stored with only a folder as their path, so
  // the tables cannot be kept.
  if (!TRY(update.run(moved))) {
    // Pages in a circle are laid out from scratch, every time, as the layout in memory does.
    TRY_STATUS(clear_stored(conn));
    return std::optional<std::vector<std::string>>();
  }
  // The run reads these notes through kTouched, so they may go only now; an error above returns
  // before they are deleted.
  CachedStatement forget = TRY(conn.prepare_cached(kForgetNotes));
  TRY_STATUS(forget->run());
  return std::optional(std::move(moved));
}

Result<std::optional<std::string>> stored_path_of(Connection& conn, std::string_view page_id) {
  CachedStatement stmt = TRY(conn.prepare_cached(kStoredPath));
  stmt->bind(1, page_id);
  if (!TRY(stmt->step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(stmt->text(0)));
}

Result<PackedManifest> stored_paths(Connection& conn) {
  Statement stmt = TRY(conn.prepare("SELECT page_id, path FROM mirror_paths"));
  std::vector<std::pair<std::string, std::string>> rows;
  while (TRY(stmt.step())) rows.emplace_back(TRY(stmt.text(0)), TRY(stmt.text(1)));
  std::vector<PackedManifest::Entry> entries;
  entries.reserve(rows.size());
  for (const auto& [id, path] : rows) entries.push_back({id, path});
  return PackedManifest(std::move(entries));
}

Status prepare_stored_layout_statements(Connection& conn) {
  // The list holds each statement constant above. One added there but not here would be prepared
  // during a run, on first use.
  for (const char* sql :
       {kPutPath, kStoredPlace, kErasePath, kFolderBelow, kGroupMembers, kGroupTaken, kSetPath,
        kLayoutStored, kLayoutCurrent, kStoredPath, kTouched, kForgetNotes}) {
    TRY(conn.prepare_cached(sql));
  }
  return {};
}

}  // namespace quirlo
