// Block writes: one block at a time, and the editor's whole-page save.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/content_groups.h"
#include "commands/edit_flow.h"
#include "commands/save_merge.h"
#include "commands/save_request.h"
#include "db/blocks.h"
#include "db/bulk_block_index.h"
#include "db/links.h"
#include "db/pages.h"
#include "markdown/packed_text.h"
#include "util/json_text.h"
#include "util/random.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// A save that adds more blocks than this (a long paste, a new long page) indexes them in one pass
// after the inserts, as an import does: per row, the insert triggers cost more than the rows.
constexpr size_t kBulkSaveBlocks = 256;

struct UpsertBlockInput {
  std::optional<std::string> id;
  std::string page_id;
  std::string block_type;
  std::string content;
  std::string plain_text;
  BlockProps props;
  int64_t sort_order = 0;
};

Result<UpsertBlockInput> read_upsert_block_input(const Json& value) {
  Json object = TRY(
      record_object(value, "UpsertBlockInput",
                    {"id", "pageId", "blockType", "content", "plainText", "props", "sortOrder"}));
  UpsertBlockInput input;
  input.id = TRY(optional_text(object, "id"));
  input.page_id = TRY(required_text(object, "pageId"));
  input.block_type = TRY(required_text(object, "blockType"));
  if (const Json* content = json_field(object, "content"))
    input.content = TRY(read_json_text(*content));
  if (const Json* plain = json_field(object, "plainText"))
    input.plain_text = TRY(read_json_text(*plain));
  if (const Json* props = json_field(object, "props")) input.props = TRY(read_block_props(*props));
  if (const Json* order = json_field(object, "sortOrder"))
    input.sort_order = TRY(read_json_i64(*order));
  return input;
}

Result<std::optional<std::string>> block_page_id(Connection& conn, std::string_view block_id) {
  Statement stmt = TRY(conn.prepare("SELECT page_id FROM blocks WHERE id = ?1"));
  stmt.bind(1, block_id);
  if (!TRY(stmt.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(stmt.text(0)));
}

Result<Block> read_block(Connection& conn, std::string_view block_id) {
  Statement stmt =
      TRY(conn.prepare("SELECT " + std::string(kBlockColumns) + " FROM blocks WHERE id = ?1"));
  stmt.bind(1, block_id);
  if (!TRY(stmt.step())) return AppError::sqlite("Query returned no rows");
  return block_from_row(stmt);
}

Result<EditResult> upsert_block(Connection& conn, const UpsertBlockInput& input) {
  const std::string now = now_rfc3339();
  std::string id = trimmed_id(input.id);
  if (id.empty()) id = new_uuid();
  const std::string plain_text =
      block_plain_text(input.block_type, input.content, input.plain_text, input.props);
  const std::string props_json = serialize_block_props(input.props);

  std::optional<std::string> previous_page = TRY(block_page_id(conn, id));
  if (previous_page) {
    Statement update = TRY(conn.prepare(
        "UPDATE blocks SET page_id = ?1, block_type = ?2, content = ?3, plain_text = ?4, "
        "props_json = ?5, sort_order = ?6, updated_at = ?7 WHERE id = ?8"));
    update.bind(1, input.page_id)
        .bind(2, input.block_type)
        .bind(3, input.content)
        .bind(4, plain_text)
        .bind(5, props_json)
        .bind(6, input.sort_order)
        .bind(7, now)
        .bind(8, id);
    TRY_STATUS(update.run());
  } else {
    Statement insert = TRY(conn.prepare(
        "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, "
        "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
    insert.bind(1, id)
        .bind(2, input.page_id)
        .bind(3, input.block_type)
        .bind(4, input.content)
        .bind(5, plain_text)
        .bind(6, props_json)
        .bind(7, input.sort_order)
        .bind(8, now);
    TRY_STATUS(insert.run());
  }
  TRY_STATUS(touch_page(conn, input.page_id, now));
  TRY_STATUS(rebuild_page_links(conn, input.page_id));
  // A block moved away would otherwise leave its old page's links pointing where it no longer does.
  if (previous_page && *previous_page != input.page_id) {
    TRY_STATUS(rebuild_page_links(conn, *previous_page));
  }
  Block block = TRY(read_block(conn, id));

  FollowUps follow_ups;
  follow_ups.mirror_page = block.page_id;
  follow_ups.index_page = block.page_id;
  return EditResult{block_to_json(block), std::move(follow_ups)};
}

Result<EditResult> delete_block(Connection& conn, const std::string& id) {
  std::optional<std::string> page_id = TRY(block_page_id(conn, id));
  Statement remove = TRY(conn.prepare("DELETE FROM blocks WHERE id = ?1"));
  remove.bind(1, id);
  TRY_STATUS(remove.run());

  FollowUps follow_ups;
  follow_ups.kb_sync = true;
  if (page_id) {
    TRY_STATUS(touch_page(conn, *page_id, now_rfc3339()));
    TRY_STATUS(rebuild_page_links(conn, *page_id));
    follow_ups.mirror_page = *page_id;
  }
  return EditResult{Json(nullptr), std::move(follow_ups)};
}

// One item of a save as it would be stored. Its id and plain text are views: of the texts sent,
// or of the id made for it and the plain text made from its other fields, which it holds.
struct IncomingBlock {
  std::string_view id;
  int64_t sort_order = 0;
  std::string_view plain_text;
  std::string props_json;
  std::string made_id;
  std::string made_plain_text;
};

// The position of the first item with each id, in one flat table: a save of a long page looks
// up every stored row, and a node per item cost more than the lookups.
class ItemPositions {
 public:
  explicit ItemPositions(const LargeVector<IncomingBlock>& incoming)
      : id_of_([&incoming](uint32_t at) { return std::string_view(incoming[at].id); }) {
    index_.reserve(incoming.size(), id_of_);
    for (uint32_t at = 0; at < incoming.size(); ++at) {
      if (index_.find(incoming[at].id, id_of_) == kNoIndex) index_.insert(at, id_of_);
    }
  }

  std::optional<size_t> find(std::string_view id) const {
    const uint32_t at = index_.find(id, id_of_);
    if (at == kNoIndex) return std::nullopt;
    return at;
  }

 private:
  TextIndex::KeyOf id_of_;
  TextIndex index_;
};

// A stored block of the page, in the page's order, and the item that lists it (the first one
// with its id), if any.
struct StoredPlace {
  std::optional<size_t> item;
  bool changed = false;  // its type, texts or props
  bool moved = false;    // its place in the order alone
  std::string id;        // kept only for blocks no item lists, which the save removes
  int64_t sort_order = 0;
  // Kept only for changed blocks, which the answer holds, and for blocks that share their sort
  // order with another, which it orders.
  std::string created_at;
};

struct StoredPage {
  LargeVector<StoredPlace> places;
  // Two blocks in the same place of the order: the engine's order between them is its own.
  bool tied = false;
};

// The rows arrive in the index's order, by sort order alone, which spares the engine a sort of
// the whole page; blocks that share a sort order are put in creation order here, as
// list_page_blocks orders them.
void order_by_creation_within_shared_places(StoredPage& page) {
  LargeVector<StoredPlace>& places = page.places;
  for (size_t start = 0; start < places.size();) {
    size_t end = start + 1;
    while (end < places.size() && places[end].sort_order == places[start].sort_order) ++end;
    std::stable_sort(
        places.begin() + start, places.begin() + end,
        [](const StoredPlace& a, const StoredPlace& b) { return a.created_at < b.created_at; });
    for (size_t at = start + 1; at < end; ++at) {
      page.tied = page.tied || places[at].created_at == places[at - 1].created_at;
    }
    start = end;
  }
}

// Whether the stored text equals what the item would store. The item's text is valid UTF-8, so
// equal bytes need no check; a stored text that differs is read checked, as before, so an
// unreadable one still fails the save.
Result<bool> stored_text_equals(const Statement& row, int column, std::string_view sent) {
  if (std::optional<std::string_view> stored = row.text_bytes(column); stored == sent) return true;
  TRY(row.text_view(column));
  return false;
}

// Reads the page once and compares each stored row with its item in place: an unchanged block
// costs no copy of its texts, so a keystroke in a long page costs about one read of its rows.
Result<StoredPage> compare_with_stored(Connection& conn, std::string_view page_id,
                                       const SentBlockItems& items,
                                       const LargeVector<IncomingBlock>& incoming) {
  const ItemPositions positions(incoming);
  CachedStatement stmt = TRY(conn.prepare_cached(
      "SELECT id, block_type, content, plain_text, props_json, sort_order, created_at "
      "FROM blocks WHERE page_id = ?1 ORDER BY sort_order ASC"));
  stmt->bind(1, page_id);
  StoredPage page;
  // A save sends the page it shows: about one row per item.
  page.places.reserve(items.size());
  std::string previous_created;  // of the last row, reused across rows
  bool shared = false;           // whether a row shares its sort order with the one before
  while (TRY(stmt->step())) {
    StoredPlace place;
    const std::string_view id = TRY(stmt->text_view(0));
    place.sort_order = TRY(stmt->integer(5));
    const std::string_view created_at = TRY(stmt->text_view(6));
    if (!page.places.empty() && page.places.back().sort_order == place.sort_order) {
      shared = true;
      if (page.places.back().created_at.empty()) page.places.back().created_at = previous_created;
      place.created_at = std::string(created_at);
    }
    previous_created.assign(created_at);
    const std::optional<size_t> listed = positions.find(id);
    if (!listed) {
      place.id = std::string(id);
      page.places.push_back(std::move(place));
      continue;
    }
    const size_t at = *listed;
    const SentBlockItem& item = items[at];
    place.item = at;
    place.changed = !TRY(stored_text_equals(*stmt, 1, item.block_type)) ||
                    !TRY(stored_text_equals(*stmt, 2, item.content)) ||
                    !TRY(stored_text_equals(*stmt, 3, incoming[at].plain_text)) ||
                    !TRY(stored_text_equals(*stmt, 4, incoming[at].props_json));
    place.moved = place.sort_order != incoming[at].sort_order;
    if (place.changed) place.created_at = std::string(created_at);
    page.places.push_back(std::move(place));
  }
  if (shared) order_by_creation_within_shared_places(page);
  return page;
}

// Only blocks that differ from what is stored are written, so a keystroke in a long page costs one
// row (and one full-text row) rather than the whole page; untouched blocks keep their update time.
// When no block was added or moved, the page read before the writes, with the items in place of
// its rows, is the page as stored after them, and it is not read again. The answer holds the
// blocks written, as stored, in the page's order: with the list sent it gives the whole page, and
// a keystroke's answer stays one block long.
Result<EditResult> save_page_blocks(Connection& conn, const std::string& page_id,
                                    const SentBlockItems& items, const std::string& now) {
  // Sized once: an item's views may point into its own made texts.
  LargeVector<IncomingBlock> incoming(items.size());
  for (size_t position = 0; position < items.size(); ++position) {
    const SentBlockItem& item = items[position];
    IncomingBlock& block = incoming[position];
    // The id is kept as sent; only a blank one is replaced.
    if (trim_white_space(item.id).empty()) {
      block.made_id = new_uuid();
      block.id = block.made_id;
    } else {
      block.id = item.id;
    }
    // 0 is what a list without positions sends, so it becomes the place in the list.
    block.sort_order = item.sort_order == 0 ? static_cast<int64_t>(position) : item.sort_order;
    if (std::optional<std::string_view> sent =
            sent_block_plain_text(item.block_type, item.content, item.plain_text)) {
      block.plain_text = *sent;
    } else {
      block.made_plain_text =
          block_plain_text(item.block_type, item.content, item.plain_text, item.props);
      block.plain_text = block.made_plain_text;
    }
    block.props_json = serialize_block_props(item.props);
  }
  StoredPage stored_page = TRY(compare_with_stored(conn, page_id, items, incoming));
  LargeVector<StoredPlace>& stored = stored_page.places;
  // The stored place each item takes; an item whose id another item took first goes to the
  // insert, which refuses the second copy of its id.
  std::vector<const StoredPlace*> place_of(items.size(), nullptr);
  for (const StoredPlace& place : stored) {
    if (place.item) place_of[*place.item] = &place;
  }

  CachedStatement insert = TRY(conn.prepare_cached(
      "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, sort_order, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
  // Both take the same parameters; a block updated is one of this page's, as read above.
  CachedStatement update = TRY(conn.prepare_cached(
      "UPDATE blocks SET block_type = ?3, content = ?4, plain_text = ?5, props_json = ?6, "
      "sort_order = ?7, updated_at = ?8 WHERE id = ?1 AND page_id = ?2"));
  // A block that only changed its place keeps its update time, and the answer leaves it out: a
  // save made from an older state is merged by those times, and another window's move above a
  // block is no edit of it.
  CachedStatement move =
      TRY(conn.prepare_cached("UPDATE blocks SET sort_order = ?3 WHERE id = ?1 AND page_id = ?2"));
  bool order_changed = false;
  std::unordered_set<std::string> written;
  std::optional<BulkBlockIndex> bulk;
  if (static_cast<size_t>(std::count(place_of.begin(), place_of.end(), nullptr)) > kBulkSaveBlocks)
    bulk.emplace(TRY(BulkBlockIndex::begin(conn)));
  for (size_t position = 0; position < items.size(); ++position) {
    const SentBlockItem& item = items[position];
    const IncomingBlock& block = incoming[position];
    const StoredPlace* place = place_of[position];
    if (place && !place->changed) {
      if (!place->moved) continue;
      move->reset();
      move->bind(1, block.id).bind(2, page_id).bind(3, block.sort_order);
      TRY_STATUS(move->run());
      order_changed = true;
      continue;
    }
    Statement& write = place ? *update : *insert;
    write.reset();
    write.bind(1, block.id)
        .bind(2, page_id)
        .bind(3, item.block_type)
        .bind(4, item.content)
        .bind(5, block.plain_text)
        .bind(6, block.props_json)
        .bind(7, block.sort_order)
        .bind(8, now);
    TRY_STATUS(write.run());
    written.emplace(block.id);
    order_changed = order_changed || !place || place->sort_order != block.sort_order;
  }
  if (bulk) TRY_STATUS(bulk->finish());

  CachedStatement remove = TRY(conn.prepare_cached("DELETE FROM blocks WHERE id = ?1"));
  for (const StoredPlace& place : stored) {
    if (place.item) continue;
    remove->reset();
    remove->bind(1, place.id);
    TRY_STATUS(remove->run());
  }
  TRY_STATUS(touch_page(conn, page_id, now));

  // When no block was added or moved, the page read before the writes serves the links, as views
  // of the texts sent, and the answer, which holds the blocks written: a copy of every block
  // (texts, page and times) was megabytes of fresh memory at the first save after a pause.
  std::vector<Block> answer;
  if (order_changed || stored_page.tied) {
    std::vector<Block> blocks = TRY(list_page_blocks(conn, page_id));
    TRY_STATUS(rebuild_page_links(conn, page_id, blocks));
    for (Block& block : blocks) {
      if (written.contains(block.id)) answer.push_back(std::move(block));
    }
  } else {
    LargeVector<BlockTexts> texts;
    texts.reserve(items.size());
    for (StoredPlace& place : stored) {
      if (!place.item) continue;
      const SentBlockItem& item = items[*place.item];
      const IncomingBlock& block = incoming[*place.item];
      texts.push_back({item.block_type, item.content, block.plain_text, item.props});
      if (!place.changed) continue;
      answer.push_back(Block{std::string(block.id), page_id, std::string(item.block_type),
                             std::string(item.content), std::string(block.plain_text), item.props,
                             block.sort_order, std::move(place.created_at), now});
    }
    TRY_STATUS(rebuild_page_links(conn, page_id, std::span<const BlockTexts>(texts)));
  }
  FollowUps follow_ups;
  follow_ups.mirror_page = page_id;
  // A burst of keystrokes writes the page's file once, after its last save.
  follow_ups.mirror_soon = true;
  follow_ups.index_page = page_id;
  return EditResult{json_text_value(blocks_json_text(answer)), std::move(follow_ups)};
}

// A save that names the stored state it was made from is written as sent while the page is still
// in that state, else merged with what was saved since; its answer says which, with the page's
// new time for its next save. A save that names none replaces the page as it is stored.
Result<EditResult> save_page_from_base(Connection& conn, const SavePageRequest& request) {
  const Page page = TRY(get_page(conn, request.page_id));
  const std::string now = now_rfc3339();
  if (!request.base) return save_page_blocks(conn, request.page_id, request.items, now);
  std::vector<Block> stored;
  std::optional<MergedSave> merged;
  if (page.updated_at != request.base->updated_at) {
    stored = TRY(list_page_blocks(conn, request.page_id));
    merged = TRY(merge_with_stored(request.items, *request.base, stored));
  }
  EditResult result =
      TRY(save_page_blocks(conn, request.page_id, merged ? merged->items : request.items, now));
  const Json::binary_t& blocks = result.answer.get_binary();
  std::string answer = "{\"blocks\":";
  answer.append(blocks.begin(), blocks.end());
  answer += ",\"updatedAt\":";
  append_json_string(answer, now);
  answer += merged && merged->merged ? ",\"merged\":true}" : ",\"merged\":false}";
  result.answer = json_text_value(answer);
  return result;
}

}  // namespace

void register_block_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks) {
  add_command(dispatcher, "upsert_block", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    UpsertBlockInput input = TRY(call.args().decode("block", read_upsert_block_input));
    return run_edit(db, hooks, [&](Connection& conn) { return upsert_block(conn, input); });
  });

  add_command(dispatcher, "delete_block", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string id = TRY(call.args().text("id"));
    return run_edit(db, hooks, [&](Connection& conn) { return delete_block(conn, id); });
  });

  add_command(dispatcher, "save_page_blocks", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    SavePageRequest request = TRY(read_save_page_request(call.args()));
    save_page_version_edit(db, request.page_id);
    return run_edit(db, hooks,
                    [&](Connection& conn) { return save_page_from_base(conn, request); });
  });
}

}  // namespace quirlo
