#include "db/versions.h"

#include "db/snapshots.h"
#include "util/random.h"

namespace quirlo {
namespace {

struct NewestVersion {
  std::string id;
  std::string created_at;
};

// Without its snapshot: most saves only need the time, and a long page's snapshot is megabytes.
Result<std::optional<NewestVersion>> newest_version(Connection& conn, std::string_view page_id) {
  Statement stmt =
      TRY(conn.prepare("SELECT id, created_at FROM page_versions WHERE page_id = ?1 "
                       "ORDER BY created_at DESC LIMIT 1"));
  stmt.bind(1, page_id);
  if (!TRY(stmt.step())) return std::optional<NewestVersion>();
  NewestVersion newest;
  newest.id = TRY(stmt.text(0));
  newest.created_at = TRY(stmt.text(1));
  return std::optional<NewestVersion>(std::move(newest));
}

Result<bool> version_snapshot_equals(Connection& conn, const std::string& id,
                                     const std::string& json) {
  Statement stmt = TRY(conn.prepare("SELECT snapshot_json = ?2 FROM page_versions WHERE id = ?1"));
  stmt.bind(1, id).bind(2, json);
  return TRY(stmt.step()) && TRY(stmt.integer(0)) == 1;
}

// Whole seconds, signed: a version stamped in the future is too recent as well. A stamp that
// does not parse never holds a version back.
bool too_recent(const std::string& created_at, int64_t min_minutes, SystemTime now) {
  auto stamped = parse_rfc3339(created_at);
  if (!stamped) return false;
  int64_t elapsed_nanos = 0;
  if (__builtin_sub_overflow(now.time_since_epoch().count(), stamped->time_since_epoch().count(),
                             &elapsed_nanos)) {
    return now < *stamped;  // centuries apart
  }
  return elapsed_nanos / 1000000000 < min_minutes * 60;
}

}  // namespace

Result<VersionSaved> save_page_version(Connection& conn, std::string_view page_id,
                                       std::string_view reason, int64_t min_minutes) {
  return save_page_version(conn, page_id, reason, min_minutes, system_now());
}

Result<VersionSaved> save_page_version(Connection& conn, std::string_view page_id,
                                       std::string_view reason, int64_t min_minutes,
                                       SystemTime now) {
  std::optional<NewestVersion> newest = TRY(newest_version(conn, page_id));
  // A recent version holds the next one back whatever the page holds, so the page is not read:
  // every save of a long page would otherwise build its whole snapshot for nothing.
  if (newest && min_minutes != 0 && too_recent(newest->created_at, min_minutes, now)) {
    return VersionSaved::NotWritten;
  }
  std::optional<PageSnapshot> snapshot = TRY(load_page_snapshot(conn, page_id));
  if (!snapshot) return VersionSaved::NotWritten;
  const std::string json = serialize_page_snapshot(*snapshot);
  if (newest && TRY(version_snapshot_equals(conn, newest->id, json))) {
    return VersionSaved::NotWritten;
  }

  Statement insert = TRY(conn.prepare(
      "INSERT INTO page_versions (id, page_id, created_at, title, reason, size, snapshot_json) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  insert.bind(1, new_uuid())
      .bind(2, page_id)
      .bind(3, format_rfc3339(now))
      .bind(4, snapshot->page.title)
      .bind(5, reason)
      .bind(6, static_cast<int64_t>(json.size()))
      .bind(7, json);
  TRY_STATUS(insert.run());

  Statement prune = TRY(conn.prepare(
      "DELETE FROM page_versions WHERE page_id = ?1 AND id NOT IN (SELECT id FROM page_versions "
      "WHERE page_id = ?1 ORDER BY created_at DESC LIMIT ?2)"));
  prune.bind(1, page_id).bind(2, kMaxVersionsPerPage);
  TRY_STATUS(prune.run());
  return VersionSaved::Written;
}

Result<VersionInfo> version_info_from_row(const Statement& row) {
  // One by one: leaving a braced initializer early through TRY would leak its members.
  VersionInfo info;
  info.id = TRY(row.text(0));
  info.page_id = TRY(row.text(1));
  info.created_at = TRY(row.text(2));
  info.title = TRY(row.text(3));
  info.reason = TRY(row.text(4));
  info.size = TRY(row.integer(5));
  return info;
}

Json version_info_to_json(const VersionInfo& info) {
  Json out = Json::object();
  out["id"] = info.id;
  out["pageId"] = info.page_id;
  out["createdAt"] = info.created_at;
  out["title"] = info.title;
  out["reason"] = info.reason;
  out["size"] = info.size;
  return out;
}

}  // namespace quirlo
