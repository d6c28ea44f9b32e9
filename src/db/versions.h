// Page versions: snapshots of a page kept in page_versions, newest 60 per page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "util/json.h"
#include "util/time.h"

namespace quirlo {

inline constexpr int64_t kMaxVersionsPerPage = 60;

enum class VersionSaved { Written, NotWritten };

// Stores the page's current snapshot as a new version unless the page is missing, its newest
// version holds the same bytes, or (min_minutes > 0) that version is younger than min_minutes.
// Then keeps only the page's newest versions. The caller holds the workspace lock; inside the
// caller's transaction the version commits or rolls back with it.
Result<VersionSaved> save_page_version(Connection& conn, std::string_view page_id,
                                       std::string_view reason, int64_t min_minutes);
// The same with the clock given, so the age rule can be checked at its edge.
Result<VersionSaved> save_page_version(Connection& conn, std::string_view page_id,
                                       std::string_view reason, int64_t min_minutes,
                                       SystemTime now);

struct VersionInfo {
  std::string id;
  std::string page_id;
  std::string created_at;
  std::string title;
  std::string reason;
  int64_t size = 0;
};

// Reads columns 0 to 5 as "id, page_id, created_at, title, reason, size".
Result<VersionInfo> version_info_from_row(const Statement& row);
Json version_info_to_json(const VersionInfo& info);

}  // namespace quirlo
