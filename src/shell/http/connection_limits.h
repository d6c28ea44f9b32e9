// How much of the loopback server one client may take.
#pragma once

#include <chrono>
#include <cstddef>

namespace quirlo {

struct ConnectionLimits {
  // From a request's first byte to the end of its headers.
  std::chrono::milliseconds request_read{5000};
  // How long a body may pause between two of its bytes; a large body takes as long as it needs.
  std::chrono::milliseconds body_silence{5000};
  // How long an open connection may wait for its next request.
  std::chrono::milliseconds idle{5000};
  // Open connections from one client address. Of these, keyed_reserve are kept for connections
  // that presented the page's key: when the others reach the rest, or the address its cap, the
  // oldest connection without the key is closed to make room. All of them keyed: refused.
  size_t per_address = 256;
  size_t keyed_reserve = 64;
};

}  // namespace quirlo
