// Replacing the one workspace connection while the lock is held (migration, restore).
#pragma once

#include <filesystem>

#include "db/database.h"

namespace quirlo {

// Opens a workspace file and completes its schema, which also sets the connection's pragmas.
Result<Connection> open_workspace_file(const std::filesystem::path& file, bool seed);

// Closes the live connection so its file can be replaced, leaving an in-memory placeholder.
// When the placeholder cannot be opened, the live connection stays.
Status park_on_placeholder(DbInner& inner);

// After a failed switch the workspace goes back onto its previous file, never staying on the
// placeholder; the failure is handed back for the caller to report.
AppError reopen_previous(DbInner& inner, const std::filesystem::path& previous_file,
                         AppError failure);

}  // namespace quirlo
