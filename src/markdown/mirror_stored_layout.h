// The page layout kept in the workspace file (db/mirror_files.h): each live page's path and what
// decides its name beside others, brought up to date from the pages noted since, so that a
// subtree change reads the subtree and the naming groups it leaves or enters, never every page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "markdown/mirror_layout.h"
#include "markdown/mirror_manifest.h"
#include "util/error.h"

namespace quirlo {

// Whether the layout is stored.
Result<bool> layout_stored(Connection& conn);
// Whether it is stored with no page changed since it was brought up to date.
Result<bool> stored_layout_current(Connection& conn);
// Stores the layout of every live page, laid out from what the connection reads now, in place of
// what was stored. A layout whose pages run in a circle is not stored (nothing is then).
Status store_layout(Connection& conn, const MirrorLayout& layout);
// Forgets the stored layout.
Status drop_stored_layout(Connection& conn);
// Lays out the noted pages, their subtrees and the groups they leave or enter again, and forgets
// the notes. The answer names every page whose path changed or went; nullopt when no layout is
// stored (also when the notes make a circle, which drops it). Call inside a savepoint.
Result<std::optional<std::vector<std::string>>> update_stored_layout(Connection& conn);
// The page's stored path; nullopt for a page without one.
Result<std::optional<std::string>> stored_path_of(Connection& conn, std::string_view page_id);
// Every stored path in page id order.
Result<PackedManifest> stored_paths(Connection& conn);
// Prepares the statements a page's run keeps prepared, so that the run does not.
Status prepare_stored_layout_statements(Connection& conn);

}  // namespace quirlo
