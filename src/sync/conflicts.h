// Conflict copies: when two versions of a page cannot be merged, the losing one is kept as a new
// page with fresh ids beside the original, its title saying where it came from.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/snapshots.h"

namespace quirlo {

// The greatest `updated_at` of the page, its blocks and its database rows (byte order).
std::string latest_edit_time(const PageSnapshot& snapshot);
// "<device> <date> <hh:mm>", the time cut to the minute; only the time when the device is "".
std::string conflict_label(std::string_view device, std::string_view time);
// New ids for the page, blocks, columns and rows; cells follow their columns.
PageSnapshot make_conflict_copy(const PageSnapshot& source, std::string_view label);
// Gives each block, column and row the id `rename` answers (nothing keeps it); cells and the
// grouping follow their columns.
void rename_children(PageSnapshot& page,
                     const std::function<std::optional<std::string>(const std::string&)>& rename);
// The id a page's copy of a block, column or row takes when another page keeps the old one.
// Derived, not random: two devices settling the same clash reach the same page.
std::string moved_child_id(std::string_view page_id, std::string_view child_id);
// Where several pages hold the same block, column or row id (it moved on one device while the
// page it left was edited on another), the page edited last keeps the id and each other page's
// copy takes `moved_child_id`. Answers the indexes of the pages it changed.
std::vector<size_t> settle_shared_children(const std::vector<PageSnapshot*>& pages);
// Title, icon and blocks (type, content, props, in order): the welcome pages two devices made
// on their own are the same page only when these agree.
bool same_visible_content(const PageSnapshot& a, const PageSnapshot& b);

}  // namespace quirlo
