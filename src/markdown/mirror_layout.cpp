#include "markdown/mirror_layout.h"

#include <algorithm>

#include "attachments/file_names.h"
#include "markdown/mirror.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// The base cut at a UTF-8 character boundary so that base + suffix fits in kMaxNameBytes. A cut
// name loses the trailing dots and spaces that some file systems refuse.
std::string fit_name(std::string_view base, std::string_view suffix) {
  if (base.size() + suffix.size() <= kMaxNameBytes) return std::string(base) + std::string(suffix);
  size_t end = kMaxNameBytes - suffix.size();
  while (end > 0 && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80) --end;
  std::string_view cut = base.substr(0, end);
  while (!cut.empty() && (cut.back() == '.' || cut.back() == ' ')) cut.remove_suffix(1);
  return std::string(cut.empty() ? "Untitled" : cut) + std::string(suffix);
}

std::string join_path(const std::vector<std::string>& components) {
  std::string joined;
  for (const std::string& component : components) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  return joined;
}

// The folder that holds a lower-cased path: names in it can clash only with names there, since
// lower-casing never reaches across a "/".
std::string parent_group(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Names that may clash share a class: a page's file names are its name with " (2)", " (3)", ...
// added, so the class is the lower-cased name without such endings. Long names are cut to fit
// beside their ending, so they all share one class.
std::string naming_class(std::string_view stem) {
  constexpr size_t kLongName = kMaxNameBytes - 64;
  if (stem.size() > kLongName) return "\x01";
  while (stem.ends_with(')')) {
    const size_t open = stem.rfind(" (");
    if (open == std::string_view::npos || open + 3 > stem.size() - 1) break;
    const std::string_view digits = stem.substr(open + 2, stem.size() - open - 3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      break;
    }
    stem = stem.substr(0, open);
  }
  return std::string(stem);
}

// The naming group of a name in a lower-cased folder: names in other groups never clash with it.
std::string naming_group(const std::string& folder, std::string_view stem) {
  return folder + '\0' + naming_class(stem);
}

}  // namespace

MirrorLayout MirrorLayout::of_pages(const std::vector<Page>& pages) {
  MirrorLayout layout;
  int64_t position = 0;
  for (const Page& page : pages) {
    layout.add(page.id, Entry{page.parent_id, page.title, {0, {}, position++}, {}, {}, {}});
  }
  std::set<std::string> groups;
  for (const auto& [id, entry] : layout.entries_) layout.place(id, groups);
  for (const std::string& group : groups) layout.name_group(group);
  layout.previous_.clear();
  return layout;
}

Result<MirrorLayout> MirrorLayout::of_workspace(Connection& conn) {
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
    std::string id = TRY(stmt.text(1));
    Order order{TRY(stmt.integer(4)), TRY(stmt.text(5)), TRY(stmt.integer(0))};
    layout.add(std::move(id),
               Entry{TRY(stmt.optional_text(2)), TRY(stmt.text(3)), std::move(order), {}, {}, {}});
  }
  return layout;
}

void MirrorLayout::lay_out() {
  std::set<std::string> groups;
  for (const auto& [id, entry] : entries_) place(id, groups);
  for (const std::string& group : groups) name_group(group);
  previous_.clear();
}

Result<std::optional<std::vector<std::string>>> MirrorLayout::update(
    Connection& conn, const std::vector<std::string>& changed_ids) {
  previous_.clear();
  // Children are kept under their parent's id whether or not the parent is live, so the subtree
  // of a page that comes back or goes is found either way.
  std::set<std::string> touched;
  for (const std::string& id : changed_ids) collect_subtree(id, touched);
  std::set<std::string> groups;
  for (const std::string& id : touched) unplace(id, groups);

  Statement stmt =
      TRY(conn.prepare("SELECT rowid, parent_id, title, sort_order, created_at FROM pages "
                       "WHERE id = ?1 AND is_trashed = 0"));
  for (const std::string& id : changed_ids) {
    remove(id);
    stmt.reset();
    stmt.bind(1, id);
    if (!TRY(stmt.step())) continue;
    Order order{TRY(stmt.integer(3)), TRY(stmt.text(4)), TRY(stmt.integer(0))};
    add(id, Entry{TRY(stmt.optional_text(1)), TRY(stmt.text(2)), std::move(order), {}, {}, {}});
  }
  for (const std::string& id : touched) place(id, groups);
  if (cycles_ > 0) {
    // Pages in a circle see each other as folders from every side: lay out everything.
    *this = TRY(of_workspace(conn));
    return std::optional<std::vector<std::string>>();
  }
  for (const std::string& group : groups) name_group(group);
  std::vector<std::string> moved;
  for (const auto& [id, before] : previous_) {
    auto now = paths_.find(id);
    if (now == paths_.end() ? !before.empty() : now->second != before) moved.push_back(id);
  }
  previous_.clear();
  return std::optional(std::move(moved));
}

void MirrorLayout::remember_path(const std::string& id) {
  if (previous_.contains(id)) return;
  auto path = paths_.find(id);
  previous_.emplace(id, path == paths_.end() ? std::string() : path->second);
}

void MirrorLayout::add(std::string id, Entry entry) {
  if (entry.parent_id) children_[*entry.parent_id].insert(id);
  entries_.insert_or_assign(std::move(id), std::move(entry));
}

void MirrorLayout::remove(const std::string& id) {
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  std::set<std::string> groups;
  unplace(id, groups);
  if (found->second.parent_id) {
    auto siblings = children_.find(*found->second.parent_id);
    if (siblings != children_.end()) {
      siblings->second.erase(id);
      if (siblings->second.empty()) children_.erase(siblings);
    }
  }
  entries_.erase(found);
}

void MirrorLayout::collect_subtree(const std::string& id, std::set<std::string>& out) const {
  std::vector<std::string> stack = {id};
  while (!stack.empty()) {
    std::string current = std::move(stack.back());
    stack.pop_back();
    if (!out.insert(current).second) continue;
    auto children = children_.find(current);
    if (children == children_.end()) continue;
    for (const std::string& child : children->second) stack.push_back(child);
  }
}

void MirrorLayout::place(const std::string& id, std::set<std::string>& groups) {
  // Ancestors waiting to be placed go first, from the top down, so that each page takes its
  // folder from its parent: a deep subtree is laid out in the time of its size, not of its size
  // times its depth.
  std::vector<std::string> waiting = {id};
  std::set<std::string> seen = {id};
  while (true) {
    auto found = entries_.find(waiting.back());
    if (found == entries_.end() || found->second.placed || !found->second.parent_id) break;
    auto parent = entries_.find(*found->second.parent_id);
    if (parent == entries_.end() || parent->second.placed || !seen.insert(parent->first).second)
      break;
    waiting.push_back(parent->first);
  }
  for (auto next = waiting.rbegin(); next != waiting.rend(); ++next) place_one(*next, groups);
}

void MirrorLayout::place_one(const std::string& id, std::set<std::string>& groups) {
  auto found = entries_.find(id);
  if (found == entries_.end() || found->second.placed) return;
  Entry& entry = found->second;
  // The folder: the page's live ancestors from the top down. A parent placed outside a circle
  // has its folder already.
  std::vector<std::string> names;
  bool cycle = false;
  auto parent = entry.parent_id ? entries_.find(*entry.parent_id) : entries_.end();
  if (parent != entries_.end() && parent->second.placed && !parent->second.in_cycle) {
    const std::string name = fit_name(sanitize_file_name(parent->second.title), "");
    entry.folder = parent->second.folder.empty() ? name : parent->second.folder + "/" + name;
  } else {
    std::set<std::string> visited = {id};
    const Entry* current = &entry;
    while (current->parent_id) {
      auto ancestor = entries_.find(*current->parent_id);
      if (ancestor == entries_.end()) break;
      if (!visited.insert(ancestor->first).second) {
        cycle = true;
        break;
      }
      current = &ancestor->second;
      names.push_back(fit_name(sanitize_file_name(current->title), ""));
    }
    std::reverse(names.begin(), names.end());
    entry.folder = join_path(names);
  }
  const std::string lowered_folder = to_lower(entry.folder);
  entry.group = naming_group(lowered_folder, to_lower(sanitize_file_name(entry.title)));
  entry.in_cycle = cycle;
  entry.placed = true;
  entry.folder_names.clear();
  // Every leading part of the folder is the folder of an ancestor, which takes it itself; a walk
  // cut by a circle takes them all, since its ancestors see the circle from elsewhere. Only a
  // folder whose name ends in ".md" can be a file's name.
  auto take_folder = [&entry](std::string lowered) {
    const std::string_view last = std::string_view(lowered).substr(lowered.rfind('/') + 1);
    if (last.size() <= 3 || !last.ends_with(".md")) return;
    std::string group = naming_group(parent_group(lowered), last.substr(0, last.size() - 3));
    entry.folder_names.emplace_back(std::move(group), std::move(lowered));
  };
  if (cycle) {
    ++cycles_;
    std::vector<std::string> prefix;
    for (const std::string& name : names) {
      prefix.push_back(name);
      take_folder(to_lower(join_path(prefix)));
    }
  } else if (!entry.folder.empty()) {
    take_folder(lowered_folder);
  }
  groups_[entry.group].insert(&*found);
  groups.insert(entry.group);
  for (const auto& [group, name] : entry.folder_names) {
    ++folder_names_[group][name];
    groups.insert(group);
  }
}

void MirrorLayout::unplace(const std::string& id, std::set<std::string>& groups) {
  auto found = entries_.find(id);
  if (found == entries_.end() || !found->second.placed) return;
  Entry& entry = found->second;
  auto group = groups_.find(entry.group);
  if (group != groups_.end()) {
    group->second.erase(&*found);
    if (group->second.empty()) groups_.erase(group);
  }
  groups.insert(entry.group);
  for (const auto& [folder_group, name] : entry.folder_names) {
    auto names = folder_names_.find(folder_group);
    if (names != folder_names_.end() && --names->second[name] == 0) {
      names->second.erase(name);
      if (names->second.empty()) folder_names_.erase(names);
    }
    groups.insert(folder_group);
  }
  if (entry.in_cycle) --cycles_;
  entry.placed = false;
  remember_path(id);
  paths_.erase(id);
}

void MirrorLayout::name_group(const std::string& group) {
  auto pages = groups_.find(group);
  if (pages == groups_.end()) return;
  std::set<std::string> taken;
  if (auto names = folder_names_.find(group); names != folder_names_.end()) {
    for (const auto& [name, count] : names->second) taken.insert(name);
  }
  for (const Slot* slot : pages->second) {
    const std::string& id = slot->first;
    const Entry& entry = slot->second;
    const std::string prefix = entry.folder.empty() ? "" : entry.folder + "/";
    const std::string name = sanitize_file_name(entry.title);
    std::string candidate = prefix + fit_name(name, ".md");
    for (int n = 2; taken.contains(to_lower(candidate)); ++n) {
      candidate = prefix + fit_name(name, " (" + std::to_string(n) + ").md");
    }
    taken.insert(to_lower(candidate));
    remember_path(id);
    paths_[id] = std::move(candidate);
  }
}

}  // namespace quirlo
