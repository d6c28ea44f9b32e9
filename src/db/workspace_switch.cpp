/*
 * Swaps the connection held in DbInner by opening the replacement first and assigning it only once
 * that succeeded, so a failed open leaves the connection that was there; going back to a previous
 * file never seeds it.
 */
#include "db/workspace_switch.h"

namespace quirlo {

Result<Connection> open_workspace_file(const std::filesystem::path& file, bool seed) {
  Connection conn = TRY(open_database_file(file));
  TRY_STATUS(init_schema(conn, seed));
  return conn;
}

Status park_on_placeholder(DbInner& inner) {
  Connection placeholder = TRY(Connection::open_memory());
  inner.conn = std::move(placeholder);
  return {};
}

AppError reopen_previous(DbInner& inner, const std::filesystem::path& previous_file,
                         AppError failure) {
  Result<Connection> reopened = open_workspace_file(previous_file, /*seed=*/false);
  if (reopened.ok()) inner.conn = std::move(reopened).value();
  return failure;
}

}  // namespace quirlo
