/*
 * Holds the steps that content edits share around their own SQL: opening and committing the
 * transaction, running the follow-ups, saving a version beforehand and stamping the page. run_edit
 * calls begin_edit, the edit, commit_edit and the mirror step under the lock, and the
 * knowledge-base step after releasing it.
 */
#include "commands/edit_flow.h"

#include "db/versions.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr int64_t kEditVersionMinutes = 10;

// Only BareErrors rebuilds the error from its message alone; other modes pass it on unchanged.
AppError transaction_error(AppError error, EditTransaction mode) {
  if (mode == EditTransaction::BareErrors) return AppError::plain(error.message());
  return error;
}

}  // namespace

void run_mirror_follow_up(WorkspaceHooks& hooks, DbInner& db, const FollowUps& follow_ups) {
  // The widest request wins: a full mirror covers the single page, and mirror_soon matters only
  // when a page is named.
  if (follow_ups.mirror_all) {
    hooks.auto_sync_markdown_mirror(db);
  } else if (follow_ups.mirror_page && follow_ups.mirror_soon) {
    hooks.mirror_page_to_markdown_soon(db, *follow_ups.mirror_page);
  } else if (follow_ups.mirror_page) {
    hooks.mirror_page_to_markdown(db, *follow_ups.mirror_page);
  }
}

void run_kb_follow_up(WorkspaceHooks& hooks, const FollowUps& follow_ups) {
  // A full sync replaces indexing one page, so an edit that sets both queues one job.
  if (follow_ups.kb_sync) {
    hooks.spawn_kb_sync_job();
  } else if (follow_ups.index_page) {
    hooks.spawn_kb_index_page(*follow_ups.index_page);
  }
}

Result<std::optional<Transaction>> begin_edit(Connection& conn, EditTransaction mode) {
  // The empty optional is how commit_edit later knows that there is nothing to commit.
  if (mode == EditTransaction::None) return std::optional<Transaction>();
  Result<Transaction> transaction = Transaction::begin(conn);
  if (!transaction.ok()) return transaction_error(std::move(transaction).error(), mode);
  return std::optional<Transaction>(std::move(transaction).value());
}

Status commit_edit(std::optional<Transaction>& transaction, EditTransaction mode) {
  if (!transaction) return {};
  Status committed = transaction->commit();
  if (!committed.ok()) return transaction_error(std::move(committed).error(), mode);
  return {};
}

void save_page_version_edit(Database& db, std::string_view page_id) {
  Result<DbGuard> guard = lock_db(db);
  if (guard.ok()) save_page_version_edit(guard.value()->conn, page_id);
}

void save_page_version_edit(Connection& conn, std::string_view page_id) {
  // The edit goes ahead whatever happens to its version.
  (void)save_page_version(conn, page_id, "edit", kEditVersionMinutes);
}

Status touch_page(Connection& conn, std::string_view page_id, std::string_view now) {
  Statement stmt = TRY(conn.prepare("UPDATE pages SET updated_at = ?1 WHERE id = ?2"));
  stmt.bind(1, now).bind(2, page_id);
  return stmt.run();
}

std::string trimmed_id(const std::optional<std::string>& id) {
  // An absent id and a blank one both come out empty, so callers need a single check.
  if (!id) return {};
  return std::string(trim_white_space(*id));
}

}  // namespace quirlo
