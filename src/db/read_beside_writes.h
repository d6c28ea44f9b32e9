// Reads of the workspace that do not hold the workspace lock while they read.
#pragma once

#include <functional>

#include "db/database.h"

namespace quirlo {

// Runs `read` on a connection lent beside the workspace connection, without the lock, so that
// saves go on meanwhile; it sees every commit made before it. `first`, when given, runs before
// under the lock (what the read needs written first). When no read can be lent, `read` runs
// under the lock as well.
using ConnectionWork = std::function<Status(Connection&)>;
Status read_beside_writes(Database& db, const ConnectionWork& read,
                          const ConnectionWork& first = {});

}  // namespace quirlo
