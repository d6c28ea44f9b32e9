// How much of the loopback server one client may take.
#pragma once

#include <chrono>
#include <cstddef>

namespace quirlo {

struct ConnectionLimits {
  // From a request's first byte to its last (headers and body).
  std::chrono::milliseconds request_read{5000};
  // How long an open connection may wait for its next request.
  std::chrono::milliseconds idle{5000};
  // Open connections from one client address; those beyond are closed at once.
  size_t per_address = 256;
};

}  // namespace quirlo
