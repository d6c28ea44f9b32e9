/*
 * Keeps a single row naming a mirror folder and a time, and has SQLite delete it as soon as a
 * mirrored table changes. init_mirror_mark creates the table and fifteen triggers, three for each
 * of five tables; writing replaces the row, and reading returns a mark only when there is exactly
 * one.
 */
#include "db/mirror_mark.h"

#include <array>
#include <string_view>

namespace quirlo {

namespace {

// Every table a mirror file is rendered from or laid out by.
constexpr std::array<std::string_view, 5> kMirroredTables = {"pages", "blocks", "db_meta",
                                                             "db_columns", "db_rows"};
constexpr std::array<std::string_view, 3> kChanges = {"INSERT", "UPDATE", "DELETE"};

}  // namespace

Status init_mirror_mark(Connection& conn) {
  std::string script =
      "CREATE TABLE IF NOT EXISTS mirror_mark (folder TEXT NOT NULL, written_ns INTEGER NOT "
      "NULL);\n";
  for (std::string_view table : kMirroredTables) {
    // The first pass gives trg_mirror_mark_pages_INSERT. The body has no condition, since deleting
    // from an empty table does nothing.
    for (std::string_view change : kChanges) {
      script += "CREATE TRIGGER IF NOT EXISTS trg_mirror_mark_" + std::string(table) + "_" +
                std::string(change) + " AFTER " + std::string(change) + " ON " +
                std::string(table) + " BEGIN DELETE FROM mirror_mark; END;\n";
    }
  }
  return conn.exec(script);
}

Result<std::optional<MirrorMark>> read_mirror_mark(Connection& conn) {
  // Two rows are enough to tell a single mark from several.
  Statement stmt = TRY(conn.prepare("SELECT folder, written_ns FROM mirror_mark LIMIT 2"));
  if (!TRY(stmt.step())) return std::optional<MirrorMark>();
  MirrorMark mark{TRY(stmt.text(0)), TRY(stmt.integer(1))};
  if (TRY(stmt.step())) return std::optional<MirrorMark>();  // never written so: not trusted
  return std::optional<MirrorMark>(std::move(mark));
}

Status write_mirror_mark(Connection& conn, const MirrorMark& mark) {
  // The old mark goes and the new one comes in one commit, so no reader finds two.
  Transaction tx = TRY(Transaction::begin(conn));
  TRY_STATUS(conn.exec("DELETE FROM mirror_mark"));
  Statement insert =
      TRY(conn.prepare("INSERT INTO mirror_mark (folder, written_ns) VALUES (?1, ?2)"));
  insert.bind(1, mark.folder).bind(2, mark.written_ns);
  TRY_STATUS(insert.run());
  return tx.commit();
}

Status drop_mirror_mark(Connection& conn) { return conn.exec("DELETE FROM mirror_mark"); }

Status drop_mirror_mark_if_blocks_from(Connection& conn, int64_t first_rowid) {
  Statement drop = TRY(conn.prepare(
      "DELETE FROM mirror_mark WHERE EXISTS (SELECT 1 FROM blocks WHERE rowid >= ?1)"));
  return drop.bind(1, first_rowid).run();
}

}  // namespace quirlo
