// The order every content edit keeps: take the lock, begin, write, commit, run the mirror while
// the lock is still held, release it, queue the knowledge-base job, answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/database.h"
#include "db/hooks.h"
#include "db/sqlite.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

// What an edit asks for once it has committed: at most one mirror and one knowledge-base call.
struct FollowUps {
  std::optional<std::string> mirror_page;
  bool mirror_soon = false;  // the page's mirror may wait a moment to take in later saves
  bool mirror_all = false;
  std::optional<std::string> index_page;
  bool kb_sync = false;
};

struct EditResult {
  Json answer;
  FollowUps follow_ups;
};

enum class EditTransaction {
  Prefixed,    // BEGIN and COMMIT failures answer as SQLite errors
  BareErrors,  // BEGIN and COMMIT failures answer with the engine's message alone
  None,        // each statement commits by itself
};

void run_mirror_follow_up(WorkspaceHooks& hooks, DbInner& db, const FollowUps& follow_ups);
void run_kb_follow_up(WorkspaceHooks& hooks, const FollowUps& follow_ups);

// Begins the edit's transaction; a failure to begin is reported as the mode says.
Result<std::optional<Transaction>> begin_edit(Connection& conn, EditTransaction mode);
Status commit_edit(std::optional<Transaction>& transaction, EditTransaction mode);

// Runs `body` (Connection& -> Result<EditResult>) in that order. A failure before the commit
// rolls back and answers the error; no follow-up runs then.
template <typename Body>
Result<Json> run_edit(Database& db, WorkspaceHooks& hooks, Body&& body,
                      EditTransaction mode = EditTransaction::Prefixed) {
  FollowUps follow_ups;
  Json answer;
  {
    DbGuard guard = TRY(lock_db(db));
    std::optional<Transaction> transaction = TRY(begin_edit(guard->conn, mode));
    EditResult result = TRY(std::forward<Body>(body)(guard->conn));
    TRY_STATUS(commit_edit(transaction, mode));
    run_mirror_follow_up(hooks, *guard, result.follow_ups);
    follow_ups = std::move(result.follow_ups);
    answer = std::move(result.answer);
  }
  run_kb_follow_up(hooks, follow_ups);
  return answer;
}

// Records an "edit" version of the page as it is now, at most one per ten minutes. Takes and
// releases the lock itself, so callers call it before taking the lock; never fails them.
void save_page_version_edit(Database& db, std::string_view page_id);
// The same for a caller that already holds the lock (and no transaction).
void save_page_version_edit(Connection& conn, std::string_view page_id);

// "UPDATE pages SET updated_at = ?1 WHERE id = ?2"; a page that is missing is no error.
Status touch_page(Connection& conn, std::string_view page_id, std::string_view now);

// An input id with Unicode white space trimmed; empty when a new id is wanted.
std::string trimmed_id(const std::optional<std::string>& id);

}  // namespace quirlo
