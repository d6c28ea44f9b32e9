// Identifiers and random bytes from the system's secure source.
#pragma once

#include <string>

namespace quirlo {

// Version 4 UUID, hyphenated lower-case text.
std::string new_uuid();
// A version 4 UUID as 32 lower-case hex digits without hyphens.
std::string new_uuid_simple();
// n random bytes as 2n lower-case hex digits.
std::string random_hex(size_t bytes);

}  // namespace quirlo
