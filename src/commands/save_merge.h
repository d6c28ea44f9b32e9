// A page's save made from a stored state that later saves have since replaced: merged block by
// block with what they wrote, or refused where both wrote the same block.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/blocks.h"
#include "util/error.h"

namespace quirlo {

// The stored state a save was made from.
struct SaveBase {
  std::string updated_at;            // the page's time in that state
  std::vector<std::string> changed;  // blocks the save added, changed or removed since then
  // Of `changed`, the blocks the save added; unsaid, every listed block not stored is taken as one.
  std::optional<std::vector<std::string>> added;
  std::vector<std::string> moved;  // blocks the save put in another place among the others
};

struct MergedSave {
  SentBlockItems items;  // views of the items sent and of the stored blocks
  bool merged = false;   // the items differ from the ones sent
};

// The page as it is to be stored: the blocks as stored now, in their stored order, with the save's
// own changes on top (its changed blocks as sent, its removed ones left out, the blocks it added
// or moved after the block they follow in the save). A change of place alone is no edit: only a
// block the save changed that was also written since the base, or that was removed since, fails it
// with a conflict, so neither edit replaces the other unseen.
Result<MergedSave> merge_with_stored(const SentBlockItems& sent, const SaveBase& base,
                                     const std::vector<Block>& stored);

}  // namespace quirlo
