// JSON text read with the items of one of its lists handed on as they are read, so that a list of
// a million items is never one value tree.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace quirlo {

// The items of one array of the text, named by the keys of the objects that lead to it from the
// top ({"blocks"}: the top object's member "blocks"), each handed to `take` as soon as it is read
// instead of kept: the array stays empty in the value answered. An error of `take` ends the parse
// and is its answer.
struct JsonItemStream {
  std::vector<std::string_view> path;
  std::function<Status(Json&&)> take;
};

// Parses as parse_json does, handing the streams' items on as they come (so some may have been
// handed on before an error later in the text). A NUL byte anywhere is refused before any item.
Result<Json> parse_json_streaming(std::string_view text,
                                  const std::vector<JsonItemStream>& streams);

}  // namespace quirlo
