#include "markdown/mirror_naming.h"

#include <algorithm>
#include <unordered_map>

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

}  // namespace

std::string folder_name_of(std::string_view title) {
  return fit_name(sanitize_file_name(title), "");
}

std::optional<NamingGroup> group_a_folder_takes(std::string_view lowered_folder) {
  const size_t slash = lowered_folder.rfind('/');
  const std::string_view last =
      slash == std::string_view::npos ? lowered_folder : lowered_folder.substr(slash + 1);
  if (last.size() <= 3 || !last.ends_with(".md")) return std::nullopt;
  return NamingGroup{parent_group(std::string(lowered_folder)),
                     naming_class(last.substr(0, last.size() - 3))};
}

NamingKeys naming_keys(std::string_view folder, std::string_view title) {
  NamingKeys keys;
  keys.group.folder = to_lower(folder);
  keys.group.name_class = naming_class(to_lower(sanitize_file_name(title)));
  if (!folder.empty()) keys.folder_takes = group_a_folder_takes(keys.group.folder);
  return keys;
}

std::vector<std::string> name_group_members(const std::set<std::string>& folder_names,
                                            const std::vector<GroupMember>& members) {
  std::set<std::string> taken = folder_names;
  std::vector<std::string> names;
  names.reserve(members.size());
  // The next suffix to try for each name: names are only ever taken here, so the suffixes a
  // name's last page tried stay taken, and a group of many pages of one title (every new page is
  // "无标题") costs a name each, not a try of every suffix before it.
  std::unordered_map<std::string, int> next_suffix;
  for (const GroupMember& member : members) {
    const std::string prefix = member.folder.empty() ? "" : std::string(member.folder) + "/";
    const std::string name = sanitize_file_name(member.title);
    int& n = next_suffix.try_emplace(prefix + name, 1).first->second;
    std::string candidate;
    for (;; ++n) {
      candidate = prefix + fit_name(name, n == 1 ? ".md" : " (" + std::to_string(n) + ").md");
      if (!taken.contains(to_lower(candidate))) break;
    }
    ++n;
    taken.insert(to_lower(candidate));
    names.push_back(std::move(candidate));
  }
  return names;
}

}  // namespace quirlo
