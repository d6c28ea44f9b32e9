// A real workspace database in a fresh folder, for tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/temp_dir.h"

namespace quirlo::testing {

class TestWorkspace {
 public:
  // Opens data/quirlo.db with the full schema; seed adds the welcome page.
  explicit TestWorkspace(bool seed = false);

  Database& db() { return *db_; }
  const std::shared_ptr<Database>& shared_db() const { return db_; }
  // The connection, for tests that hold no lock of their own.
  Connection& conn();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data_dir() const { return dir_.path() / "data"; }

  // Inserts a page row directly; returns its id.
  std::string add_page(const std::string& title, const std::string& parent = "",
                       bool trashed = false, const std::string& page_type = "doc");
  // Inserts a block row directly (plain text as given).
  std::string add_block(const std::string& page_id, const std::string& block_type,
                        const std::string& content, const std::string& plain_text,
                        const std::string& props_json = "{}", int64_t sort_order = 0);

 private:
  TempDir dir_;
  std::shared_ptr<Database> db_;
};

// Runs SQL that must succeed; a failure fails the test.
void exec_sql(Connection& conn, const std::string& sql);
// The one integer a query answers (a count, a rowid).
int64_t count_rows(Connection& conn, const std::string& sql);
// Each query and the rows it answers, one line of "|"-ended values per row, NULL as "NULL".
std::string dump_rows(Connection& conn, const std::vector<std::string>& queries);

}  // namespace quirlo::testing
