// Pages an import writes over many short transactions, so that commands go on between them:
// until the import's last transaction they are neither live (is_trashed 0) nor in the trash (1),
// and every read of live or trashed pages passes them by. Pages a stopped or failed import left
// behind are removed in steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"

namespace quirlo {

inline constexpr int64_t kPageBeingWritten = 2;

// Every page still being written, e.g. left by an import the last run did not finish.
Result<std::vector<std::string>> pages_being_written(Connection& conn);

// Removes the pages that are still being written, with their blocks, rows and notes, a few
// thousand rows under each hold of the lock (each hold a transaction of its own), then gives the
// space back to the disk when they held most of the file. Gives up when the process is asked to
// end: the next start takes the rest.
Status remove_pages_being_written(Database& db, const std::vector<std::string>& ids);

}  // namespace quirlo
