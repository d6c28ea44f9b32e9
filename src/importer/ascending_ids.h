// Ids for the many blocks of an import. Internal to src/importer.
#pragma once

#include <string>

#include "util/random.h"

namespace quirlo {

// Ids shaped as random ones, from one random start, each the one before plus one in its last
// twelve hex digits: rows inserted in this order go to one place of the index on their ids,
// where random ids touch a page of it each and a long page's blocks outgrow the page cache.
class AscendingIds {
 public:
  std::string next() {
    std::string id = current_;
    for (size_t at = current_.size(); at-- > current_.size() - 12;) {
      char& digit = current_[at];
      if (digit == 'f') {
        digit = '0';
        continue;
      }
      digit = digit == '9' ? 'a' : static_cast<char>(digit + 1);
      break;
    }
    return id;
  }

 private:
  std::string current_ = new_uuid();
};

}  // namespace quirlo
