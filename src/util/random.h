// Identifiers and random bytes from the system's secure source.
#pragma once

#include <string>
#include <vector>

namespace quirlo {

// Version 4 UUID, hyphenated lower-case text.
std::string new_uuid();
// n of them, from one read of the random source (one read per identifier is most of the cost of
// giving ids to a long document's blocks).
std::vector<std::string> new_uuids(size_t n);
// A version 4 UUID as 32 lower-case hex digits without hyphens.
std::string new_uuid_simple();
// n random bytes as 2n lower-case hex digits.
std::string random_hex(size_t bytes);

}  // namespace quirlo
