/*
 * Keeps a substring index in step with the table it covers. Triggers collect the ids of changed
 * rows in a queue table, work_off takes them off in batches and hands each to a callback, and put
 * brings one item's lower-cased text, pieces and, for ordered tables, its order up to date. The
 * text row and the pieces row of an item share one key, so they are removed and added together.
 * The tables have to exist before a store is prepared, because its statements are compiled against
 * them once and then reused for item after item.
 */
#include "db/search_text_store.h"

#include "db/search_grams.h"
#include "db/search_order.h"

namespace quirlo {

std::string SearchQueue::triggers_sql() const {
  // Queuing an id that is already there inserts nothing, so repeated edits of a row leave one
  // entry and the queue's primary key is not violated.
  auto queue = [&](std::string_view row) {
    return "  INSERT INTO " + pending + "(" + column + ") SELECT " + std::string(row) +
           ".id\n    WHERE NOT EXISTS (SELECT 1 FROM " + pending + " WHERE " + column + " = " +
           std::string(row) + ".id);\n";
  };
  const std::string trigger = "CREATE TRIGGER IF NOT EXISTS trg_search_queue_" + name;
  // An update queues the old and the new id. If it turns id a into b, a has to be looked at again
  // to leave the index and b to enter it; if the id stays, the second insert finds the first and
  // adds nothing.
  return trigger + "_added AFTER INSERT ON " + table + " BEGIN\n" + queue("new") + "END;\n" +
         trigger + "_changed\nAFTER UPDATE OF " + columns + " ON " + table + " BEGIN\n" +
         queue("old") + queue("new") + "END;\n" + trigger + "_removed AFTER DELETE ON " + table +
         " BEGIN\n" + queue("old") + "END;\n";
}

Result<bool> SearchQueue::any_queued(Connection& conn) const {
  CachedStatement any = TRY(conn.prepare_cached("SELECT 1 FROM " + pending + " LIMIT 1"));
  return any->step();
}

Result<bool> SearchQueue::work_off(Connection& conn, int64_t limit,
                                   const std::function<Status(const std::string&)>& reindex) const {
  // An empty queue is settled here, without opening a savepoint.
  if (!TRY(any_queued(conn))) return true;
  TRY_STATUS(in_savepoint(conn, "search_queue_" + name, [&]() -> Status {
    Statement queued = TRY(conn.prepare("SELECT " + column + " FROM " + pending + " LIMIT ?1"));
    queued.bind(1, limit);
    // The ids are read in full before the first delete, so the queue is not changed under a SELECT
    // still walking it.
    std::vector<std::string> ids;
    while (TRY(queued.step())) ids.push_back(TRY(queued.text(0)));
    Statement done = TRY(conn.prepare("DELETE FROM " + pending + " WHERE " + column + " = ?1"));
    for (const std::string& id : ids) {
      // The id leaves the queue before reindex runs. Deleting it afterwards would also wipe an
      // entry that a trigger added for the same id in the meantime.
      done.reset();
      done.bind(1, id);
      TRY_STATUS(done.run());
      TRY_STATUS(reindex(id));
    }
    return {};
  }));
  // Asked afresh, as the batch size cannot tell: with a limit of 50 and exactly 50 ids queued, a
  // full batch still empties the queue.
  return !TRY(any_queued(conn));
}

Status IndexedTextTables::create(Connection& conn) const {
  // The table of seconds is not created here, so for ordered tables it must exist by the time
  // prepare compiles its insert.
  return conn.exec("CREATE TABLE IF NOT EXISTS " + pending + " (" + name_column +
                   " TEXT PRIMARY KEY) WITHOUT ROWID;\n"
                   "CREATE TABLE IF NOT EXISTS " +
                   text + " (\n  key INTEGER PRIMARY KEY,\n  " + name_column +
                   " TEXT NOT NULL UNIQUE,\n  lowered TEXT NOT NULL" +
                   (ordered() ? ",\n  updated_at TEXT,\n  item_rowid INTEGER" : "") +
                   "\n);\n"
                   "CREATE VIRTUAL TABLE IF NOT EXISTS " +
                   pieces +
                   " USING fts5(\n"
                   "  pieces, content = '', detail = 'none', tokenize = 'ascii');");
}

Result<IndexedTextStore> IndexedTextStore::prepare(Connection& conn,
                                                   const IndexedTextTables& tables) {
  const std::string& name = tables.name_column;
  // Unordered tables read and write NULL in place of the order.
  const bool ordered = tables.ordered();
  const std::string order = ordered ? "updated_at, item_rowid" : "NULL, NULL";
  std::optional<Ordered> extra;
  if (ordered) {
    extra = Ordered{
        TRY(conn.prepare("UPDATE " + tables.text +
                         " SET updated_at = ?2, item_rowid = ?3 WHERE key = ?1")),
        TRY(conn.prepare("SELECT " + name + " FROM " + tables.text + " WHERE key = ?1")),
        // A second keeps the first time placed in it and says when another one joins it.
        TRY(conn.prepare("INSERT INTO " + tables.seconds +
                         " (second, updated_at) VALUES (?1, ?2) ON CONFLICT (second) DO UPDATE "
                         "SET mixed = 1 WHERE mixed = 0 AND updated_at <> excluded.updated_at"))};
  }
  return IndexedTextStore(
      TRY(conn.prepare("SELECT key, lowered, " + order + " FROM " + tables.text + " WHERE " + name +
                       " = ?1")),
      TRY(conn.prepare("INSERT INTO " + tables.pieces + "(" + tables.pieces +
                       ", rowid, pieces) VALUES ('delete', ?1, ?2)")),
      TRY(conn.prepare("DELETE FROM " + tables.text + " WHERE key = ?1")),
      TRY(conn.prepare("INSERT INTO " + tables.text + "(key, " + name + ", lowered" +
                       (ordered ? ", updated_at, item_rowid" : "") + ") VALUES (?1, ?2, ?3" +
                       (ordered ? ", ?4, ?5" : "") + ")")),
      TRY(conn.prepare("INSERT INTO " + tables.pieces + "(rowid, pieces) VALUES (?1, ?2)")),
      std::move(extra));
}

Result<int64_t> IndexedTextStore::key_for(const std::string& name, std::optional<int64_t> stored,
                                          std::optional<int64_t> placed, Statement& next_key) {
  if (placed && ordered_) {
    if (stored == placed) return *placed;
    Statement& holder = ordered_->holder;
    holder.reset();
    holder.bind(1, *placed);
    // Another item holds it only while a change of both is queued (a row's id given to another).
    if (!TRY(holder.step()) || TRY(holder.text(0)) == name) return *placed;
  }
  // A loose key says nothing about order and can be kept. A placed key that no longer fits cannot:
  // an item stored under placed key 90 whose new place 95 is held by another gets a fresh key.
  if (stored && !is_placed_search_key(*stored)) return *stored;
  next_key.reset();
  if (!TRY(next_key.step())) return AppError::sqlite("search index: no key for " + name);
  return next_key.integer(0);
}

Status IndexedTextStore::put(const std::string& name, const std::string& lowered,
                             Statement& next_key, const std::optional<BlockOrder>& order,
                             std::optional<int64_t> placed) {
  stored_.reset();
  stored_.bind(1, name);
  std::optional<int64_t> stored_key;
  if (TRY(stored_.step())) stored_key = TRY(stored_.integer(0));
  if (lowered.empty() && !stored_key) return {};
  // A removal needs only the key the item is stored under, so no new one is chosen for it.
  const int64_t key =
      lowered.empty() ? *stored_key : TRY(key_for(name, stored_key, placed, next_key));
  // An empty placed never equals the key, so only items that really sit at their place are noted.
  // This comes before the unchanged-text test, since the time can differ while key and text stay
  // the same.
  if (ordered_ && order && key == placed) {
    Statement& note = ordered_->note_second;
    note.reset();
    note.bind(1, placed_key_second(key)).bind(2, order->updated_at);
    TRY_STATUS(note.run());
  }
  if (stored_key) {
    if (key == *stored_key && TRY(stored_.text(1)) == lowered) {
      if (!ordered_ || !order) return {};
      // An order stored as NULL counts as different, so an item first stored without one gets it
      // here, with its pieces left alone.
      if (!stored_.is_null(2) && !stored_.is_null(3) &&
          BlockOrder{TRY(stored_.text(2)), TRY(stored_.integer(3))} == *order) {
        return {};
      }
      Statement& set_order = ordered_->set_order;
      set_order.reset();
      set_order.bind(1, key).bind(2, order->updated_at).bind(3, order->rowid);
      return set_order.run();
    }
    // The contentless table cannot look up what it indexed, so the old pieces are rebuilt from the
    // stored text. search_index_pieces must therefore cut a given text the same way for as long as
    // the index lives.
    remove_pieces_.reset();
    remove_pieces_.bind(1, *stored_key).bind(2, search_index_pieces(TRY(stored_.text(1))));
    TRY_STATUS(remove_pieces_.run());
    // The old row goes before the new one is added, even when the key changes, because the name is
    // unique in the table.
    remove_text_.reset();
    remove_text_.bind(1, *stored_key);
    TRY_STATUS(remove_text_.run());
  }
  if (lowered.empty()) return {};
  add_text_.reset();
  add_text_.bind(1, key).bind(2, name).bind(3, lowered);
  if (ordered_) {
    if (order) {
      add_text_.bind(4, order->updated_at).bind(5, order->rowid);
    } else {
      // Bound to NULL outright, so nothing depends on what an earlier use of the statement left
      // bound.
      add_text_.bind(4, std::nullopt).bind(5, std::nullopt);
    }
  }
  TRY_STATUS(add_text_.run());
  add_pieces_.reset();
  add_pieces_.bind(1, key).bind(2, search_index_pieces(lowered));
  return add_pieces_.run();
}

}  // namespace quirlo
