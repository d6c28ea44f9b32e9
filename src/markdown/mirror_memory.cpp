#include "markdown/mirror_memory.h"

namespace quirlo {

namespace {

// Temporary triggers, which live in this connection and never in the workspace file, renew a
// random token whenever a page is added, removed, moved, retitled, reordered or trashed. SQLite's
// data_version moves when another connection commits; a new connection starts a new token.
// The change list has no key: an upsert's conflict policy overrides OR IGNORE inside a trigger,
// so a key would fail the upsert of a page already listed.
constexpr std::string_view kLayoutVersionSetup = R"(
CREATE TEMP TABLE IF NOT EXISTS mirror_layout (version TEXT NOT NULL);
INSERT INTO mirror_layout SELECT hex(randomblob(16))
  WHERE NOT EXISTS (SELECT 1 FROM mirror_layout);
CREATE TEMP TABLE IF NOT EXISTS mirror_layout_changes (page_id TEXT NOT NULL);
CREATE TEMP TRIGGER IF NOT EXISTS mirror_layout_page_added AFTER INSERT ON main.pages BEGIN
  UPDATE mirror_layout SET version = hex(randomblob(16));
  INSERT INTO mirror_layout_changes VALUES (new.id);
END;
CREATE TEMP TRIGGER IF NOT EXISTS mirror_layout_page_removed AFTER DELETE ON main.pages BEGIN
  UPDATE mirror_layout SET version = hex(randomblob(16));
  INSERT INTO mirror_layout_changes VALUES (old.id);
END;
CREATE TEMP TRIGGER IF NOT EXISTS mirror_layout_page_changed
AFTER UPDATE OF id, parent_id, title, is_trashed, sort_order, created_at ON main.pages BEGIN
  UPDATE mirror_layout SET version = hex(randomblob(16));
  INSERT INTO mirror_layout_changes VALUES (old.id), (new.id);
END;
)";

// The part of the layout version that moves when another connection commits.
std::string_view data_version_part(std::string_view version) {
  const size_t dot = version.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : version.substr(dot);
}

}  // namespace

MirrorMemory& memory_of(DbInner& db) {
  if (!db.mirror_memory) db.mirror_memory = std::make_shared<MirrorMemory>();
  return *db.mirror_memory;
}

void note_failure(MirrorMemory& memory) {
  ++memory.failures;
  memory.agreed_folder.reset();
}

bool mirror_on(const DbInner& db) {
  return !db.config.markdown_sync_dir.empty() && db.config.auto_sync_markdown;
}

std::string layout_version(Connection& conn) {
  return query_single_text_or_empty(
      conn,
      "SELECT version || '.' || (SELECT data_version FROM pragma_data_version()) "
      "FROM temp.mirror_layout");
}

std::string layout_version_set_up(Connection& conn) {
  std::string version = layout_version(conn);
  if (version.empty() && conn.exec(kLayoutVersionSetup).ok()) version = layout_version(conn);
  return version;
}

Result<bool> has_layout_change_list(Connection& conn) {
  CachedStatement listed = TRY(conn.prepare_cached(
      "SELECT EXISTS (SELECT 1 FROM temp.sqlite_schema WHERE name = 'mirror_layout_changes')"));
  return TRY(listed->step()) && TRY(listed->integer(0)) != 0;
}

// A connection whose layout version was never read has no change list: nothing to take, and
// nothing compiled that could only fail.
Result<std::vector<std::string>> take_layout_changes(Connection& conn) {
  std::vector<std::string> ids;
  if (!TRY(has_layout_change_list(conn))) return ids;
  {
    CachedStatement read =
        TRY(conn.prepare_cached("SELECT DISTINCT page_id FROM temp.mirror_layout_changes"));
    while (TRY(read->step())) ids.push_back(TRY(read->text(0)));
  }
  CachedStatement forget = TRY(conn.prepare_cached("DELETE FROM temp.mirror_layout_changes"));
  TRY_STATUS(forget->run());
  return ids;
}

// The paths of all live pages. When the version moved by this connection's own changes, only the
// changed pages are laid out again; after another connection's commit, every page.
const MirrorLayout* current_layout(MirrorMemory& memory, Connection& conn) {
  std::string version = layout_version_set_up(conn);
  if (!version.empty() && version == memory.layout_version && memory.layout) {
    return &*memory.layout;
  }
  Result<std::vector<std::string>> changes = take_layout_changes(conn);
  bool updated = false;
  memory.moved.reset();
  if (changes.ok() && memory.layout && !version.empty() && !memory.layout_version.empty() &&
      data_version_part(version) == data_version_part(memory.layout_version)) {
    auto moved = memory.layout->update(conn, *changes);
    updated = moved.ok();
    if (updated) memory.moved = std::move(moved).value();
  }
  if (!updated) {
    Result<MirrorLayout> layout = MirrorLayout::of_workspace(conn);
    if (!layout.ok()) {
      memory.layout.reset();
      memory.layout_version.clear();
      return nullptr;
    }
    memory.layout = std::move(layout).value();
  }
  memory.layout_version = version;
  return &*memory.layout;
}

}  // namespace quirlo
