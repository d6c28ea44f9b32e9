#include "db/search_index.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "db/database.h"
#include "db/search_options.h"
#include "db/search_order.h"
#include "db/search_records.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// search_text keeps what was indexed under each key: the pieces table is contentless, and
// removing a row from it needs the pieces it was given. The triggers queue without a conflict
// clause of their own, since the statement that fires them may impose its own (an upsert does).
// Titles and blocks keep their order there as well, so that ordering candidates reads no row;
// a change of time alone queues the item too.
const IndexedTextTables kSearchTables{"search_pending", "search_text", "search_pieces", "item",
                                      "search_seconds"};
constexpr const char* kSearchIndexScript = R"sql(
CREATE TRIGGER IF NOT EXISTS trg_search_queue_block_added AFTER INSERT ON blocks BEGIN
  INSERT INTO search_pending(item) SELECT 'b:' || new.id
    WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item = 'b:' || new.id);
END;
CREATE TRIGGER IF NOT EXISTS trg_search_queue_block_changed
AFTER UPDATE OF id, block_type, content, plain_text, props_json, updated_at ON blocks BEGIN
  INSERT INTO search_pending(item) SELECT 'b:' || old.id
    WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item = 'b:' || old.id);
  INSERT INTO search_pending(item) SELECT 'b:' || new.id
    WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item = 'b:' || new.id);
END;
CREATE TRIGGER IF NOT EXISTS trg_search_queue_block_removed AFTER DELETE ON blocks BEGIN
  INSERT INTO search_pending(item) SELECT 'b:' || old.id
    WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item = 'b:' || old.id);
END;
CREATE TRIGGER IF NOT EXISTS trg_search_queue_page_added AFTER INSERT ON pages BEGIN
  INSERT INTO search_pending(item) SELECT 'p:' || new.id
    WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item = 'p:' || new.id);
END;
CREATE TRIGGER IF NOT EXISTS trg_search_queue_page_changed
AFTER UPDATE OF id, title, updated_at ON pages BEGIN
  INSERT INTO search_pending(item) SELECT 'p:' || old.id
    WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item = 'p:' || old.id);
  INSERT INTO search_pending(item) SELECT 'p:' || new.id
    WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item = 'p:' || new.id);
END;
CREATE TRIGGER IF NOT EXISTS trg_search_queue_page_removed AFTER DELETE ON pages BEGIN
  INSERT INTO search_pending(item) SELECT 'p:' || old.id
    WHERE NOT EXISTS (SELECT 1 FROM search_pending WHERE item = 'p:' || old.id);
END;
)sql";

struct CurrentItem {
  std::string lowered;
  std::optional<BlockOrder> order;
};

// The lower-cased searchable text of an item as it stands now, empty when it is gone, and a
// block's order.
class CurrentText {
 public:
  static Result<CurrentText> prepare(Connection& conn) {
    return CurrentText(
        TRY(conn.prepare("SELECT title, updated_at, rowid FROM pages WHERE id = ?1")),
        TRY(conn.prepare("SELECT block_type, content, plain_text, props_json, "
                         "updated_at, rowid FROM blocks WHERE id = ?1")));
  }

  Result<CurrentItem> read(const std::string& item) {
    const std::string id = item.substr(2);
    if (item.starts_with(kPageItemPrefix)) {
      page_.reset();
      page_.bind(1, id);
      if (!TRY(page_.step())) return CurrentItem();
      return CurrentItem{to_lower(TRY(page_.text(0))),
                         BlockOrder{TRY(page_.text(1)), TRY(page_.integer(2))}};
    }
    block_.reset();
    block_.bind(1, id);
    if (!TRY(block_.step())) return CurrentItem();
    BlockProps props = parse_block_props_or_empty(TRY(block_.text(3)));
    return CurrentItem{to_lower(searchable_block_text(TRY(block_.text(0)), TRY(block_.text(1)),
                                                      TRY(block_.text(2)), props)),
                       BlockOrder{TRY(block_.text(4)), TRY(block_.integer(5))}};
  }

 private:
  CurrentText(Statement page, Statement block) : page_(std::move(page)), block_(std::move(block)) {}
  Statement page_;
  Statement block_;
};

// The first text after every text that starts with the prefix (the prefixes here are ASCII).
std::string prefix_end(std::string_view prefix) {
  if (prefix.empty()) return "\x7F";  // above every item name
  std::string end(prefix);
  ++end.back();
  return end;
}

// Stores the items' texts as they are now, each under its placed key where it has one.
class Reindexer {
 public:
  static Result<Reindexer> prepare(Connection& conn) {
    // Loose titles take keys below zero and loose blocks above, each kind within its range.
    return Reindexer(TRY(IndexedTextStore::prepare(conn, kSearchTables)),
                     TRY(conn.prepare("SELECT min(coalesce(min(key), 0), 0) - 1 FROM search_text "
                                      "WHERE key > -4611686018427387904")),
                     TRY(conn.prepare("SELECT max(coalesce(max(key), 0), 0) + 1 FROM search_text "
                                      "WHERE key < 4611686018427387904")),
                     TRY(CurrentText::prepare(conn)));
  }

  Status reindex(const std::string& item) {
    const bool title = item.starts_with(kPageItemPrefix);
    CurrentItem now = TRY(current_.read(item));
    std::optional<int64_t> placed;
    if (now.order) {
      placed = placed_search_key(title ? SearchItemKind::Title : SearchItemKind::Block, *now.order);
    }
    return store_.put(item, now.lowered, title ? title_key_ : block_key_, now.order, placed);
  }

 private:
  Reindexer(IndexedTextStore store, Statement title_key, Statement block_key, CurrentText current)
      : store_(std::move(store)),
        title_key_(std::move(title_key)),
        block_key_(std::move(block_key)),
        current_(std::move(current)) {}
  IndexedTextStore store_;
  Statement title_key_, block_key_;
  CurrentText current_;
};

// Reindexes up to `limit` queued items whose names start with the prefix and takes them off the
// queue.
Status reindex_pending(Connection& conn, std::string_view prefix, int64_t limit) {
  Statement pending =
      TRY(conn.prepare("SELECT item FROM search_pending WHERE item >= ?1 AND item < ?2 LIMIT ?3"));
  pending.bind(1, prefix).bind(2, prefix_end(prefix)).bind(3, limit);
  Statement done = TRY(conn.prepare("DELETE FROM search_pending WHERE item = ?1"));
  Reindexer reindexer = TRY(Reindexer::prepare(conn));
  std::vector<std::string> items;
  while (TRY(pending.step())) items.push_back(TRY(pending.text(0)));
  pending.reset();
  for (const std::string& item : items) {
    done.reset();
    done.bind(1, item);
    TRY_STATUS(done.run());
    TRY_STATUS(reindexer.reindex(item));
  }
  return {};
}

// Visits up to `limit` loose items after the last one visited, placing those that can be.
Status place_some(Connection& conn, int64_t limit, bool& done) {
  Statement after = TRY(conn.prepare("SELECT after FROM search_key_fill"));
  if (!TRY(after.step())) return AppError::sqlite("search keys: no fill position");
  const int64_t from = TRY(after.integer(0));
  after.reset();
  Statement loose = TRY(
      conn.prepare("SELECT key, item FROM search_text WHERE key > ?1 AND key < 4611686018427387904 "
                   "ORDER BY key LIMIT ?2"));
  loose.bind(1, from).bind(2, limit);
  std::vector<std::string> items;
  int64_t last = from;
  while (TRY(loose.step())) {
    last = TRY(loose.integer(0));
    items.push_back(TRY(loose.text(1)));
  }
  loose.reset();  // a table is not dropped under a running read
  if (items.empty()) {
    done = true;
    return conn.exec("DROP TABLE search_key_fill");
  }
  Reindexer reindexer = TRY(Reindexer::prepare(conn));
  for (const std::string& item : items) TRY_STATUS(reindexer.reindex(item));
  Statement moved = TRY(conn.prepare("UPDATE search_key_fill SET after = ?1"));
  moved.bind(1, last);
  return moved.run();
}

// Works off up to `limit` queued items whose names start with the prefix, in one savepoint;
// true when no such item is left.
Result<bool> refresh_some(Connection& conn, std::string_view prefix, int64_t limit) {
  CachedStatement any = TRY(
      conn.prepare_cached("SELECT 1 FROM search_pending WHERE item >= ?1 AND item < ?2 LIMIT 1"));
  any->bind(1, prefix).bind(2, prefix_end(prefix));
  if (!TRY(any->step())) return true;
  any->reset();
  TRY_STATUS(
      in_savepoint(conn, "search_index", [&] { return reindex_pending(conn, prefix, limit); }));
  any->bind(1, prefix).bind(2, prefix_end(prefix));  // a reset clears the bindings
  return !TRY(any->step());
}

}  // namespace

std::string searchable_block_text(const std::string& block_type, const std::string& content,
                                  const std::string& plain_text, const BlockProps& props) {
  std::string text;
  if (is_raw_text_block_type(block_type)) {
    text = content.empty() ? plain_text : content;
  } else if (!trim_white_space(plain_text).empty()) {
    text = plain_text;
  } else {
    text = block_plain_text(block_type, content, "", props);
  }
  for (const auto* extra : {&props.children_text(), &props.caption(), &props.bookmark_title(),
                            &props.bookmark_desc(), &props.bookmark_site()}) {
    if (*extra && !(*extra)->empty() && text.find(**extra) == std::string::npos) {
      text += ' ' + **extra;
    }
  }
  return text;
}

Status init_search_index(Connection& conn) {
  const bool existed =
      TRY(query_single_count(
          conn,
          "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'search_text'")) > 0;
  TRY_STATUS(kSearchTables.create(conn));
  if (existed) TRY_STATUS(upgrade_search_order(conn));
  TRY_STATUS(upgrade_search_keys(conn, existed));
  TRY_STATUS(conn.exec(kSearchIndexScript));
  TRY_STATUS(init_record_index(conn));
  TRY_STATUS(init_option_label_index(conn));
  if (existed) return {};
  // A file from before the index: every title and block is queued once.
  return conn.exec(
      "INSERT OR IGNORE INTO search_pending(item) SELECT 'p:' || id FROM pages; "
      "INSERT OR IGNORE INTO search_pending(item) SELECT 'b:' || id FROM blocks;");
}

Status refresh_search_index(Connection& conn) {
  TRY(refresh_some(conn, "", -1));
  TRY(refresh_record_index(conn));
  TRY(refresh_option_label_index(conn));
  return {};
}

Result<bool> refresh_search_index_if_short(Connection& conn) {
  // About what a search can work off in a blink.
  constexpr int64_t kShortQueue = 1000;
  // Titles are short, so many more: a trashed or moved subtree queues each page's title, its
  // time having changed.
  constexpr int64_t kShortTitleQueue = 20000;
  CachedStatement titles = TRY(conn.prepare_cached(
      "SELECT count(*) FROM (SELECT 1 FROM search_pending WHERE item >= 'p:' AND item < 'p;' "
      "LIMIT ?1)"));
  titles->bind(1, kShortTitleQueue + 1);
  if (!TRY(titles->step())) return AppError::sqlite("search index: no queue length");
  if (TRY(titles->integer(0)) <= kShortTitleQueue) {
    titles->reset();
    TRY(refresh_some(conn, kPageItemPrefix, -1));
  }
  CachedStatement queued = TRY(
      conn.prepare_cached("SELECT (SELECT count(*) FROM (SELECT 1 FROM search_pending LIMIT ?1)) + "
                          "(SELECT count(*) FROM (SELECT 1 FROM search_record_pending LIMIT ?1))"));
  queued->bind(1, kShortQueue + 1);
  if (!TRY(queued->step())) return AppError::sqlite("search index: no queue length");
  if (TRY(queued->integer(0)) > kShortQueue) {
    // The labels are a row per column: always few enough to bring up to date here.
    TRY(refresh_option_label_index(conn));
    return false;
  }
  TRY_STATUS(refresh_search_index(conn));
  return true;
}

Result<bool> place_search_keys(Connection& conn, int64_t limit) {
  CachedStatement filling = TRY(conn.prepare_cached(
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'search_key_fill'"));
  if (!TRY(filling->step())) return true;
  filling->reset();
  bool done = false;
  TRY_STATUS(in_savepoint(conn, "search_keys", [&] { return place_some(conn, limit, done); }));
  return done;
}

Status refresh_search_index_titles(Connection& conn) {
  TRY(refresh_some(conn, kPageItemPrefix, -1));
  return {};
}

void refresh_search_index_in_steps(Database& db) {
  constexpr int64_t kItemsPerStep = 500;
  while (true) {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return;
    Result<bool> empty = refresh_some((*guard)->conn, "", kItemsPerStep);
    if (empty.ok() && *empty) empty = refresh_record_index((*guard)->conn, kItemsPerStep);
    if (empty.ok() && *empty) empty = refresh_option_label_index((*guard)->conn, kItemsPerStep);
    if (empty.ok() && *empty) empty = fill_search_order((*guard)->conn, kItemsPerStep);
    if (empty.ok() && *empty) empty = place_search_keys((*guard)->conn, kItemsPerStep);
    // A step that fails (a damaged page of the file) would fail again: the steps end here, said
    // once, and the queue waits for the next launch; searches and saves go on.
    if (!empty.ok()) {
      std::fprintf(stderr, "[Quirlo] the search index was not brought up to date: %s\n",
                   empty.error().text().c_str());
      return;
    }
    if (*empty) return;
  }
}

}  // namespace quirlo
