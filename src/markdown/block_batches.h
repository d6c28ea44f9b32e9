// Markdown read into blocks a batch at a time, for texts too long to hold as blocks at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "markdown/markdown.h"

namespace quirlo {

// The blocks markdown_to_blocks gives, handed over as they are read, at most `batch` at a time
// (the callee may move them out); `take` answers false to stop the reading, and then so does
// this.
using BlockBatches = std::function<bool(std::vector<ParsedBlock>&)>;
bool markdown_to_blocks_in_batches(std::string_view markdown, size_t batch,
                                   const BlockBatches& take);

}  // namespace quirlo
