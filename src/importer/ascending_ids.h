// Ids for the many blocks of an import. Internal to src/importer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The id `steps` places after `start` in the same order, without the ones between.
inline std::string ascending_id(const std::string& start, uint64_t steps) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string id = start;
  uint64_t carry = steps;
  for (size_t at = id.size(); carry != 0 && at-- > id.size() - 12;) {
    const uint64_t digit = kDigits.find(id[at]) + (carry & 15);
    id[at] = kDigits[digit & 15];
    carry = (carry >> 4) + (digit >> 4);
  }
  return id;
}

}  // namespace quirlo
