/*
 * Turns the pages' parents and titles into the path of each live page's mirror file, and keeps
 * these paths current as pages change. A full build adds the pages, places each one in a folder
 * and a naming group, then names the groups. An update repeats this for the subtrees of the
 * changed pages alone, unless parents form a circle. Placing has to finish before naming, since a
 * page's name depends on what else is in its group. Nodes and groups refer to each other by index,
 * and their texts sit in one shared pool.
 */
#include "markdown/mirror_layout.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "markdown/mirror.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// An empty list gives an empty string, which stands for the top of the mirror folder.
std::string join_path(const std::vector<std::string>& components) {
  std::string joined;
  for (const std::string& component : components) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  return joined;
}

// A place of the table: a freed one (whose link names the next freed one), else a new one.
template <typename Row>
uint32_t take_place(std::vector<Row>& table, uint32_t& first_free, uint32_t Row::*link) {
  const uint32_t place = first_free;
  if (place == kNoIndex) {
    table.emplace_back();
    return static_cast<uint32_t>(table.size() - 1);
  }
  // The link to the next free place has to be read before the row is reset, which wipes it.
  first_free = table[place].*link;
  table[place] = Row{};
  return place;
}

// The place given back last is taken first: after 3 and then 5 are freed, first_free is 5 and the
// link of row 5 names 3.
template <typename Row>
void give_back(std::vector<Row>& table, uint32_t& first_free, uint32_t Row::*link, uint32_t place) {
  table[place] = Row{};
  table[place].*link = first_free;
  first_free = place;
}

// Lists run through the rows themselves, each row naming its next and previous one.
template <typename Row>
void link_first(std::vector<Row>& rows, uint32_t place, uint32_t& head, uint32_t Row::*next,
                uint32_t Row::*previous) {
  rows[place].*previous = kNoIndex;
  rows[place].*next = head;
  if (head != kNoIndex) rows[head].*previous = place;
  head = place;
}

template <typename Row>
void unlink(std::vector<Row>& rows, uint32_t place, uint32_t& head, uint32_t Row::*next,
            uint32_t Row::*previous) {
  // Both neighbours are read before the row's links are cleared. A row without a previous one is
  // the first of its list, so then the head moves on instead.
  const uint32_t before = rows[place].*previous;
  const uint32_t after = rows[place].*next;
  (before != kNoIndex ? rows[before].*next : head) = after;
  if (after != kNoIndex) rows[after].*previous = before;
  rows[place].*next = rows[place].*previous = kNoIndex;
}

// The in-memory key of a naming group.
std::string group_key(std::string_view folder, std::string_view name_class) {
  // The zero byte keeps the two parts apart: without it, "a" with "bc" and "ab" with "c" would
  // share a key.
  return std::string(folder) + '\0' + std::string(name_class);
}

}  // namespace

MirrorLayout MirrorLayout::of_pages(const std::vector<Page>& pages) {
  MirrorLayout layout;
  // With equal sort orders and empty creation times, the position given as the row decides who is
  // named first, so pages are named in the order of the list.
  int64_t position = 0;
  for (const Page& page : pages) {
    layout.add(page.id, Fields{page.parent_id, page.title, 0, {}, position++});
  }
  layout.lay_out();
  return layout;
}

Result<MirrorLayout> MirrorLayout::of_workspace(Connection& conn) {
  // After reading, the pages are known but have no folder or name yet; path_of finds nothing until
  // lay_out has run.
  MirrorLayout layout = TRY(read_workspace(conn));
  layout.lay_out();
  return layout;
}

Result<MirrorLayout> MirrorLayout::read_workspace(Connection& conn) {
  Statement stmt =
      TRY(conn.prepare("SELECT rowid, id, parent_id, title, sort_order, created_at FROM pages "
                       "WHERE is_trashed = 0"));
  MirrorLayout layout;
  while (TRY(stmt.step())) {
    const std::string id = TRY(stmt.text(1));
    layout.add(id, Fields{TRY(stmt.optional_text(2)), TRY(stmt.text(3)), TRY(stmt.integer(4)),
                          TRY(stmt.text(5)), TRY(stmt.integer(0))});
  }
  return layout;
}

void MirrorLayout::lay_out() {
  // Filled by place but not read here, because every group is named below anyway.
  GroupSet groups;
  for (uint32_t node = 0; node < nodes_.size(); ++node) place(node, groups);
  for (uint32_t group = 0; group < groups_.size(); ++group) name_group(group);
  compact();
}

Result<std::optional<std::vector<std::string>>> MirrorLayout::update(
    Connection& conn, const std::vector<std::string>& changed_ids) {
  // From here on, remember_path keeps the path each page had before this update, so that the moved
  // pages can be told at the end.
  previous_.clear();
  remembering_ = true;
  // Children are kept under their parent's id whether or not the parent is live, so the subtree
  // of a page that comes back or goes is found either way.
  std::set<std::string> touched;
  // A page's folder is made of its ancestors' titles, so one renamed or moved page changes the
  // paths of everything below it.
  for (const std::string& id : changed_ids) collect_subtree(id, touched);
  // The subtrees are unplaced before any page is removed. The remove below would unplace a page
  // too, but drops the list of groups it touched, and the pages left behind in those groups would
  // then keep names that no longer fit.
  GroupSet groups;
  for (const std::string& id : touched) {
    if (uint32_t node = find(id); node != kNoIndex) unplace(node, groups);
  }

  Statement stmt =
      TRY(conn.prepare("SELECT rowid, parent_id, title, sort_order, created_at FROM pages "
                       "WHERE id = ?1 AND is_trashed = 0"));
  // Each changed page is taken out and read again. One that is trashed or deleted yields no row
  // and stays out, while its children remain linked under its id.
  for (const std::string& id : changed_ids) {
    remove(id);
    stmt.reset();
    stmt.bind(1, id);
    if (!TRY(stmt.step())) continue;
    add(id, Fields{TRY(stmt.optional_text(1)), TRY(stmt.text(2)), TRY(stmt.integer(3)),
                   TRY(stmt.text(4)), TRY(stmt.integer(0))});
  }
  for (const std::string& id : touched) {
    if (uint32_t node = find(id); node != kNoIndex) place(node, groups);
  }
  if (cycles_ > 0) {
    // Pages in a circle see each other as folders from every side: lay out everything.
    *this = TRY(of_workspace(conn));
    // The empty optional says that everything was laid out anew and no list of moved pages exists;
    // an empty list would say that nothing moved.
    return std::optional<std::vector<std::string>>();
  }
  // Several pages can touch the same group, and naming it once is enough. Groups freed meanwhile
  // may still be listed; name_group skips them.
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  for (uint32_t group : groups) name_group(group);
  std::vector<std::string> moved;
  for (const auto& [id, before] : previous_) {
    const std::optional<std::string_view> now = path_of(id);
    // An empty earlier path means the page had none. So a page that went counts as moved only if
    // it had a path, and a new page always does, its path being different from the empty one.
    if (!now ? !before.empty() : *now != before) moved.push_back(id);
  }
  previous_.clear();
  remembering_ = false;
  if (text_.mostly_unused()) compact();
  return std::optional(std::move(moved));
}

std::optional<std::string_view> MirrorLayout::path_of(std::string_view id) const {
  const uint32_t node = find(id);
  // A placed page that is not named yet holds only its folder in path, which must not pass for a
  // file's path.
  if (node == kNoIndex || !nodes_[node].named) return std::nullopt;
  return text(nodes_[node].path);
}

PackedManifest MirrorLayout::packed_paths() const {
  std::vector<PackedManifest::Entry> entries;
  entries.reserve(by_id_.size());
  for (const Node& node : nodes_) {
    if (node.named) entries.push_back({text(node.id), text(node.path)});
  }
  return PackedManifest(std::move(entries));
}

std::map<std::string, std::string> MirrorLayout::paths() const {
  std::map<std::string, std::string> paths;
  for (const Node& node : nodes_) {
    if (node.named) paths.emplace(text(node.id), text(node.path));
  }
  return paths;
}

uint32_t MirrorLayout::find(std::string_view id) const {
  // The index holds node numbers only and reads each id through the callback.
  return by_id_.find(id, [this](uint32_t node) { return id_of(node); });
}

// The node of the id, made (not live, without children) when the layout does not know it yet.
uint32_t MirrorLayout::intern(std::string_view id) {
  if (uint32_t node = find(id); node != kNoIndex) return node;
  const PooledText stored = text_.store(std::string(id));
  const uint32_t node = take_place(nodes_, free_nodes_, &Node::next_sibling);
  nodes_[node].id = stored;
  // The id must be in the node before this, since the index reads its key from there.
  by_id_.insert(node, [this](uint32_t n) { return id_of(n); });
  return node;
}

// A node that is neither a live page nor a parent of one is forgotten.
void MirrorLayout::free_if_unused(uint32_t node) {
  // A parent that is not live must keep its place while children link to it: they hold its index,
  // and a reused place would give them a stranger as parent.
  Node& entry = nodes_[node];
  if (entry.live || entry.first_child != kNoIndex) return;
  by_id_.erase(id_of(node), [this](uint32_t n) { return id_of(n); });
  text_.release(entry.id);
  give_back(nodes_, free_nodes_, &Node::next_sibling, node);
}

uint32_t MirrorLayout::intern_group(const std::string& key) {
  auto key_of = [this](uint32_t group) { return text(groups_[group].key); };
  if (uint32_t group = by_key_.find(key, key_of); group != kNoIndex) return group;
  const PooledText stored = text_.store(key);
  // Free groups are chained through first, the field that otherwise heads the list of members, so
  // only the used flag tells a free group from one in use.
  const uint32_t group = take_place(groups_, free_groups_, &Group::first);
  groups_[group].key = stored;
  groups_[group].used = true;
  by_key_.insert(group, key_of);
  return group;
}

void MirrorLayout::free_group_if_unused(uint32_t group) {
  // A group without pages stays as long as a folder holds a name in it, since a page that joins
  // later has to avoid that name.
  if (groups_[group].first != kNoIndex || folder_names_.contains(group)) return;
  by_key_.erase(text(groups_[group].key), [this](uint32_t g) { return text(groups_[g].key); });
  text_.release(groups_[group].key);
  give_back(groups_, free_groups_, &Group::first, group);
}

void MirrorLayout::set_text(PooledText& field, std::string_view value) {
  text_.release(field);
  field = text_.store(value);
}

// Later fields only break ties: at equal sort orders the earlier creation time goes first, then
// the lower row, then the id, so the order is the same on each run.
bool MirrorLayout::naming_before(uint32_t a, uint32_t b) const {
  const Node& x = nodes_[a];
  const Node& y = nodes_[b];
  return std::tuple(x.sort_order, text(x.created_at), x.row, text(x.id)) <
         std::tuple(y.sort_order, text(y.created_at), y.row, text(y.id));
}

void MirrorLayout::remember_path(uint32_t node) {
  if (!remembering_) return;
  const std::string id(id_of(node));
  // Only the first call in an update counts; a later one would record a path the update itself has
  // made.
  if (previous_.contains(id)) return;
  const Node& entry = nodes_[node];
  previous_.emplace(id, entry.named ? std::string(text(entry.path)) : std::string());
}

void MirrorLayout::add(std::string_view id, const Fields& fields) {
  remove(id);
  const uint32_t node = intern(id);
  const uint32_t parent = fields.parent_id ? intern(*fields.parent_id) : kNoIndex;
  // This reference is taken after both calls of intern, which can grow the table and move its
  // rows.
  Node& entry = nodes_[node];
  entry.live = true;
  entry.sort_order = fields.sort_order;
  entry.row = fields.row;
  set_text(entry.title, fields.title);
  set_text(entry.created_at, fields.created_at);
  entry.parent = parent;
  if (parent != kNoIndex) {
    link_first(nodes_, node, nodes_[parent].first_child, &Node::next_sibling,
               &Node::previous_sibling);
  }
}

void MirrorLayout::remove(std::string_view id) {
  const uint32_t node = find(id);
  if (node == kNoIndex || !nodes_[node].live) return;
  // These groups are dropped, so the names of the pages left in them are not worked out here. A
  // caller that needs that unplaces the page first, as update does.
  GroupSet groups;
  unplace(node, groups);
  Node& entry = nodes_[node];
  const uint32_t parent = entry.parent;
  if (parent != kNoIndex) {
    unlink(nodes_, node, nodes_[parent].first_child, &Node::next_sibling, &Node::previous_sibling);
  }
  text_.release(entry.title);
  text_.release(entry.created_at);
  entry.title = entry.created_at = {};
  entry.parent = kNoIndex;
  entry.live = false;
  free_if_unused(node);
  if (parent != kNoIndex) free_if_unused(parent);
}

// An id the layout does not know is still put in the set, so that update places a page that is
// new. Ids already in the set are not followed again, which ends the walk when parents form a
// circle.
void MirrorLayout::collect_subtree(const std::string& id, std::set<std::string>& out) const {
  std::vector<std::string> stack = {id};
  while (!stack.empty()) {
    std::string current = std::move(stack.back());
    stack.pop_back();
    if (!out.insert(current).second) continue;
    const uint32_t node = find(current);
    if (node == kNoIndex) continue;
    for (uint32_t child = nodes_[node].first_child; child != kNoIndex;
         child = nodes_[child].next_sibling) {
      stack.emplace_back(id_of(child));
    }
  }
}

void MirrorLayout::place(uint32_t node, GroupSet& groups) {
  // Ancestors waiting to be placed go first, from the top down, so that each page takes its
  // folder from its parent: a deep subtree is laid out in the time of its size, not of its size
  // times its depth.
  std::vector<uint32_t> waiting = {node};
  // For A above B above C, none of them placed, placing C collects C, B, A and then places A, B,
  // C. The set stops the climb when it comes back to a page already waiting.
  std::set<uint32_t> seen = {node};
  while (true) {
    const Node& entry = nodes_[waiting.back()];
    if (!entry.live || entry.placed || entry.parent == kNoIndex) break;
    const Node& parent = nodes_[entry.parent];
    if (!parent.live || parent.placed || !seen.insert(entry.parent).second) break;
    waiting.push_back(entry.parent);
  }
  for (auto next = waiting.rbegin(); next != waiting.rend(); ++next) place_one(*next, groups);
}

void MirrorLayout::place_one(uint32_t node, GroupSet& groups) {
  if (!nodes_[node].live || nodes_[node].placed) return;
  // The folder: the page's live ancestors from the top down. A parent placed outside a circle
  // has its folder already.
  std::vector<std::string> names;
  std::string folder;
  bool cycle = false;
  const uint32_t parent = nodes_[node].parent;
  if (parent != kNoIndex && nodes_[parent].live && nodes_[parent].placed &&
      !nodes_[parent].in_cycle) {
    const std::string name = folder_name_of(text(nodes_[parent].title));
    const std::string_view above = folder_of(nodes_[parent]);
    folder = above.empty() ? name : std::string(above) + "/" + name;
  } else {
    // The page itself counts as visited, so a circle leading back to it is noticed. The walk also
    // ends at a parent that is not live, whose children are thus laid out as top pages.
    std::set<uint32_t> visited = {node};
    for (uint32_t ancestor = parent; ancestor != kNoIndex && nodes_[ancestor].live;
         ancestor = nodes_[ancestor].parent) {
      if (!visited.insert(ancestor).second) {
        cycle = true;
        break;
      }
      names.push_back(folder_name_of(text(nodes_[ancestor].title)));
    }
    std::reverse(names.begin(), names.end());
    folder = join_path(names);
  }
  const NamingKeys keys = naming_keys(folder, text(nodes_[node].title));
  const uint32_t group = intern_group(group_key(keys.group.folder, keys.group.name_class));
  // Every leading part of the folder is the folder of an ancestor, which takes it itself; a walk
  // cut by a circle takes them all, since its ancestors see the circle from elsewhere. Only a
  // folder whose name ends in ".md" can be a file's name.
  std::vector<std::pair<uint32_t, std::string>> taken;
  auto take_folder = [&](std::string lowered, const std::optional<NamingGroup>& takes) {
    if (!takes) return;
    const uint32_t folder_group = intern_group(group_key(takes->folder, takes->name_class));
    // Counted, because each page in a folder takes the folder's name: with two pages inside, the
    // count is 2 and the name stays taken until both are unplaced.
    ++folder_names_[folder_group][lowered];
    // The folder's name may push a page of that group to another name, so the group has to be
    // named again.
    groups.push_back(folder_group);
    taken.emplace_back(folder_group, std::move(lowered));
  };
  if (cycle) {
    ++cycles_;
    std::vector<std::string> prefix;
    // Names A and B are tried as "a" and then "a/b".
    for (const std::string& name : names) {
      prefix.push_back(name);
      std::string lowered = to_lower(join_path(prefix));
      const std::optional<NamingGroup> takes = group_a_folder_takes(lowered);
      take_folder(std::move(lowered), takes);
    }
  } else {
    take_folder(keys.group.folder, keys.folder_takes);
  }
  // Kept by page so that unplace gives back exactly the names counted here.
  if (!taken.empty()) taken_folders_[node] = std::move(taken);

  Node& entry = nodes_[node];
  set_text(entry.path, folder);
  // Until name_group runs, path is the folder alone. For "Step" in "Plan" it is "Plan" with size
  // 4, and the size still marks the folder once path is "Plan/Step.md".
  entry.folder_size = static_cast<uint32_t>(folder.size());
  entry.named = false;
  entry.in_cycle = cycle;
  entry.placed = true;
  entry.group = group;
  link_first(nodes_, node, groups_[group].first, &Node::next_in_group, &Node::previous_in_group);
  groups.push_back(group);
}

void MirrorLayout::unplace(uint32_t node, GroupSet& groups) {
  if (!nodes_[node].live || !nodes_[node].placed) return;
  // This has to come before the path is released below, or the earlier path would be lost to
  // update.
  remember_path(node);
  Node& entry = nodes_[node];
  const uint32_t group = entry.group;
  unlink(nodes_, node, groups_[group].first, &Node::next_in_group, &Node::previous_in_group);
  entry.group = kNoIndex;
  if (entry.in_cycle) --cycles_;
  entry.placed = entry.named = entry.in_cycle = false;
  text_.release(entry.path);
  entry.path = {};
  entry.folder_size = 0;
  groups.push_back(group);
  free_group_if_unused(group);
  if (auto taken = taken_folders_.find(node); taken != taken_folders_.end()) {
    for (const auto& [folder_group, name] : taken->second) {
      auto names = folder_names_.find(folder_group);
      if (names != folder_names_.end() && --names->second[name] == 0) {
        names->second.erase(name);
        // No empty entry may stay behind: free_group_if_unused looks only at whether the group has
        // an entry, and would keep the group forever.
        if (names->second.empty()) folder_names_.erase(names);
      }
      groups.push_back(folder_group);
      free_group_if_unused(folder_group);
    }
    taken_folders_.erase(taken);
  }
}

// Names all members anew, since one that joins or leaves can change what the others are called.
// Names held by folders are taken from the start, so the pages have to give way to them.
void MirrorLayout::name_group(uint32_t group) {
  if (group >= groups_.size() || !groups_[group].used) return;
  std::set<std::string> taken;
  if (auto names = folder_names_.find(group); names != folder_names_.end()) {
    for (const auto& [name, count] : names->second) taken.insert(name);
  }
  std::vector<uint32_t> members;
  for (uint32_t node = groups_[group].first; node != kNoIndex; node = nodes_[node].next_in_group)
    members.push_back(node);
  // The list runs from the page linked last to the first, which depends on the order of edits.
  // Sorting makes an update reach the same names as a full layout.
  std::sort(members.begin(), members.end(),
            [this](uint32_t a, uint32_t b) { return naming_before(a, b); });
  std::vector<GroupMember> named;
  named.reserve(members.size());
  for (uint32_t node : members) {
    named.push_back({folder_of(nodes_[node]), text(nodes_[node].title)});
  }
  const std::vector<std::string> names = name_group_members(taken, named);
  for (size_t i = 0; i < members.size(); ++i) {
    remember_path(members[i]);
    Node& entry = nodes_[members[i]];
    // An unchanged path is not stored again, which would only leave unused text in the pool.
    if (!entry.named || text(entry.path) != names[i]) set_text(entry.path, names[i]);
    entry.named = true;
  }
}

// Copies the texts still referred to into a fresh buffer. It keeps room for a quarter more, so
// that the next pages added or renamed do not copy the whole buffer on the way.
void MirrorLayout::compact() {
  TextPool fresh;
  // With 40000 in use, this reserves 40000 + 10000 + 4096 = 54096.
  fresh.reserve(text_.used() + text_.used() / 4 + 4096);
  auto move_text = [&](PooledText& field) { field = fresh.store(text_.view(field)); };
  for (Node& node : nodes_) {
    if (!node.live && node.first_child == kNoIndex) continue;  // free
    move_text(node.id);
    move_text(node.title);
    move_text(node.created_at);
    move_text(node.path);
  }
  for (Group& group : groups_) {
    if (group.used) move_text(group.key);
  }
  // The old pool is replaced only after every text has been copied, since move_text reads from it.
  // Views taken from it earlier must not be used after this.
  text_ = std::move(fresh);
}

}  // namespace quirlo
