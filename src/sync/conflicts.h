// Conflict copies: when two versions of a page cannot be merged, the losing one is kept as a new
// page with fresh ids beside the original, its title saying where it came from.
#pragma once

#include <string>
#include <string_view>

#include "db/snapshots.h"

namespace quirlo {

// The greatest `updated_at` of the page, its blocks and its database rows (byte order).
std::string latest_edit_time(const PageSnapshot& snapshot);
// "<device> <date> <hh:mm>", the time cut to the minute; only the time when the device is "".
std::string conflict_label(std::string_view device, std::string_view time);
// New ids for the page, blocks, columns and rows; cells follow their columns.
PageSnapshot make_conflict_copy(const PageSnapshot& source, std::string_view label);

}  // namespace quirlo
