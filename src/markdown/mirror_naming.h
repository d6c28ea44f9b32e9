// How the mirror names a page's file and folder beside the others in its folder.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quirlo {

// The naming rules the page layout and the layout stored in the workspace file share.
// Pages whose names may clash: one lower-cased folder and one class of name.
struct NamingGroup {
  std::string folder;
  std::string name_class;
  auto operator<=>(const NamingGroup&) const = default;
};
// What decides a page's file name beside others: its group and, when its folder is named like a
// file ("x.md"), the group in which that folder takes its name.
struct NamingKeys {
  NamingGroup group;
  std::optional<NamingGroup> folder_takes;
};
NamingKeys naming_keys(std::string_view folder, std::string_view title);
std::optional<NamingGroup> group_a_folder_takes(std::string_view lowered_folder);
// The folder a page's children go in, inside its own folder.
std::string folder_name_of(std::string_view title);
struct GroupMember {
  std::string_view folder;
  std::string_view title;
};
// The paths of one group's pages, given in naming order, beside the lower-cased folder names
// taken in the group.
std::vector<std::string> name_group_members(const std::set<std::string>& folder_names,
                                            const std::vector<GroupMember>& members);

}  // namespace quirlo
