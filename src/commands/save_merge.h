// A page's save made from a stored state that later saves have since replaced: merged block by
// block with what they wrote, or refused where both wrote the same block.
#pragma once

#include <string>
#include <vector>

#include "db/blocks.h"
#include "util/error.h"

namespace quirlo {

// The stored state a save was made from.
struct SaveBase {
  std::string updated_at;            // the page's time in that state
  std::vector<std::string> changed;  // blocks the save added, changed or removed since then
};

struct MergedSave {
  SentBlockItems items;  // views of the items sent and of the stored blocks
  bool merged = false;   // the items differ from the ones sent
};

// The page as it is to be stored: the save's own blocks as sent, every other block as stored now
// (a block removed elsewhere stays removed, one added elsewhere keeps its place after the stored
// block it follows). A block written since the base that the save changed too fails it with a
// conflict, so neither edit replaces the other unseen.
Result<MergedSave> merge_with_stored(const SentBlockItems& sent, const SaveBase& base,
                                     const std::vector<Block>& stored);

}  // namespace quirlo
