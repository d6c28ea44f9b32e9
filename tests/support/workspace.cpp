/*
 * Builds a workspace database on disk for a test and gives it helpers to fill and inspect it. The
 * constructor opens the file, creates the schema on the bare connection, then moves that
 * connection into a Database whose paths all lie in the temporary folder. The row helpers insert
 * with plain SQL through conn(), and the free functions work on any connection passed to them.
 */
#include "support/workspace.h"

#include <stdexcept>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/credential_settings.h"
#include "util/random.h"
#include "util/time.h"

namespace quirlo::testing {

TestWorkspace::TestWorkspace(bool seed) {
  // Credentials of tests stay in memory, never in a keyring or a configuration folder.
  static const bool secrets_in_memory = (use_secret_store(make_memory_secret_store()), true);
  (void)secrets_in_memory;
  // The data folder has to exist before the database file can be opened inside it.
  std::filesystem::create_directories(data_dir());
  auto conn = open_database_file(data_dir() / kDatabaseFileName);
  if (!conn.ok()) throw std::runtime_error(conn.error().text());
  Status schema = init_schema(*conn, seed);
  if (!schema.ok()) throw std::runtime_error(schema.error().text());
  DbInner inner;
  inner.base_dir = dir_.path();
  inner.config_path = dir_.path() / kConfigFileName;
  inner.default_data_dir = data_dir();
  inner.base_writable = true;
  inner.config.active_data_dir = data_dir().string();
  inner.config.markdown_sync_dir = (data_dir() / "pages").string();
  // From here the Database owns the connection; the local conn is moved from and must not be used
  // again.
  inner.conn = std::move(conn).value();
  db_ = std::make_shared<Database>(std::move(inner));
}

Connection& TestWorkspace::conn() {
  // Tests run on one thread; take the lock per call so a poisoned lock still shows up.
  auto guard = lock_db(*db_);
  if (!guard.ok()) throw std::runtime_error(guard.error().text());
  return guard.value()->conn;
}

std::string TestWorkspace::add_page(const std::string& title, const std::string& parent,
                                    bool trashed, const std::string& page_type) {
  std::string id = new_uuid();
  auto stmt = conn().prepare(
      "INSERT INTO pages (id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, "
      "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, '📄', NULL, ?4, 0, ?5, 0, ?6, ?6)");
  if (!stmt.ok()) throw std::runtime_error(stmt.error().text());
  // ?6 appears twice in the SQL, so created_at and updated_at get the same time. Parameter 2 is
  // bound below because an empty parent has to become NULL, not an empty string.
  stmt->bind(1, id).bind(3, title).bind(4, page_type).bind(5, trashed).bind(6, now_rfc3339());
  if (parent.empty())
    stmt->bind(2, std::nullopt);
  else
    stmt->bind(2, parent);
  Status s = stmt->run();
  if (!s.ok()) throw std::runtime_error(s.error().text());
  return id;
}

std::string TestWorkspace::add_block(const std::string& page_id, const std::string& block_type,
                                     const std::string& content, const std::string& plain_text,
                                     const std::string& props_json, int64_t sort_order) {
  std::string id = new_uuid();
  auto stmt = conn().prepare(
      "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, sort_order, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
  if (!stmt.ok()) throw std::runtime_error(stmt.error().text());
  // As with pages, one bound time (?8) fills both created_at and updated_at.
  stmt->bind(1, id)
      .bind(2, page_id)
      .bind(3, block_type)
      .bind(4, content)
      .bind(5, plain_text)
      .bind(6, props_json)
      .bind(7, sort_order)
      .bind(8, now_rfc3339());
  Status s = stmt->run();
  if (!s.ok()) throw std::runtime_error(s.error().text());
  return id;
}

void exec_sql(Connection& conn, const std::string& sql) {
  Status s = conn.exec(sql);
  // EXPECT_TRUE lets the test run on after a failure, and the error text is evaluated only when
  // the statement failed.
  EXPECT_TRUE(s.ok()) << s.error().text();
}

int64_t count_rows(Connection& conn, const std::string& sql) {
  return query_single_count(conn, sql).value();
}

std::string dump_rows(Connection& conn, const std::vector<std::string>& queries) {
  std::string out;
  for (const std::string& sql : queries) {
    Statement rows = conn.prepare(sql).value();
    out += sql + "\n";
    while (rows.step().value()) {
      for (int column = 0; column < sqlite3_column_count(rows.raw()); ++column) {
        // SQLite gives a null pointer for an SQL NULL, and the text is only valid until the next
        // step, hence the copy. A row holding 1 and NULL comes out as "1 | NULL | ", the same as
        // one holding 1 and the text "NULL".
        const unsigned char* text = sqlite3_column_text(rows.raw(), column);
        out += text ? std::string(reinterpret_cast<const char*>(text)) : "NULL";
        out += " | ";
      }
      out += "\n";
    }
  }
  return out;
}

}  // namespace quirlo::testing
