/*
 * Reads indexed events and their entity links through cached SQLite statements, ranks events by
 * summed link weight and turns results into JSON. For a ranking, the entity ids are sorted and
 * made unique, each entity's links are walked from the greatest event id down, the walks are
 * merged into one sum per event, and the full rows of the best sums are fetched last. Lists of ids
 * reach SQL as one JSON parameter opened with json_each. The statements are shared between calls,
 * so the readers reset them around each use, and a text view taken from a row dies at the next
 * step.
 */
#include "kb/hits.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>

#include "util/json_text.h"

namespace quirlo {

// Columns are read by position, so a query must select kHitColumns first and in that order; extra
// columns may follow from 12 on, as read_all's list place does. The block id and the line start
// may be null and then stay empty.
Result<KbHitRow> read_hit_row(const Statement& stmt) {
  KbHitRow row;
  row.event_id = TRY(stmt.text(0));
  row.source_id = TRY(stmt.text(1));
  row.kind = TRY(stmt.text(2));
  row.ref_id = TRY(stmt.text(3));
  row.title = TRY(stmt.text(4));
  row.icon = TRY(stmt.text(5));
  row.root_name = TRY(stmt.text(6));
  row.block_id = TRY(stmt.optional_text(7));
  if (!stmt.is_null(8)) row.line_start = TRY(stmt.integer(8));
  row.heading_path = TRY(stmt.text(9));
  row.body = TRY(stmt.text(10));
  row.event_time = TRY(stmt.text(11));
  return row;
}

// Column 2 is the event time here but the source kind in read_hit_row, so the two readers cannot
// stand in for each other. The other fields keep their defaults.
Result<KbHitRow> read_hit_key(const Statement& stmt) {
  KbHitRow row;
  row.event_id = TRY(stmt.text(0));
  row.source_id = TRY(stmt.text(1));
  row.event_time = TRY(stmt.text(2));
  return row;
}

std::string_view kb_event_source_id(std::string_view event_id) {
  // The last mark is the one that counts, as a source id may hold "#" itself: "page:a#b#3" gives
  // "page:a#b". An id without a mark comes back whole. The result points into the caller's text.
  const size_t mark = event_id.rfind('#');
  return mark == std::string_view::npos ? event_id : event_id.substr(0, mark);
}

Result<KbHitRowReader> KbHitRowReader::prepare(Connection& conn) {
  // CROSS JOIN makes SQLite keep the written join order, so the id list drives the second query
  // and events are looked up from it. j.key, the id's place in the list, lands in column 12, just
  // after the twelve hit columns.
  return KbHitRowReader(
      TRY(conn.prepare_cached("SELECT " + std::string(kHitColumns) +
                              " FROM kb_events e JOIN kb_sources s ON s.source_id = e.source_id "
                              "WHERE e.event_id = ?1")),
      TRY(conn.prepare_cached("SELECT " + std::string(kHitColumns) +
                              ", j.key FROM json_each(?1) j CROSS JOIN kb_events e ON e.event_id "
                              "= j.value CROSS JOIN kb_sources s ON s.source_id = e.source_id")));
}

Result<std::vector<std::optional<KbHitRow>>> KbHitRowReader::read_all(
    const std::vector<std::string_view>& event_ids) {
  // One slot per id asked for: an id without a row keeps its empty slot, and a repeated id has
  // each of its slots filled, since the list place and not the id picks the slot.
  std::vector<std::optional<KbHitRow>> rows(event_ids.size());
  if (event_ids.empty()) return rows;
  Statement& stmt = *all_;
  stmt.reset();
  stmt.bind(1, kb_text_list_json(event_ids));
  // The lambda catches the early returns of TRY, so the reset below runs after a failed step or
  // read too.
  Status status = [&]() -> Status {
    while (TRY(stmt.step())) {
      const int64_t at = TRY(stmt.integer(12));
      if (at >= 0 && static_cast<size_t>(at) < rows.size()) {
        rows[static_cast<size_t>(at)] = TRY(read_hit_row(stmt));
      }
    }
    return {};
  }();
  // A statement left in mid-read would keep its read transaction open.
  stmt.reset();
  if (!status.ok()) return std::move(status).error();
  return rows;
}

Result<std::optional<KbHitRow>> KbHitRowReader::read(const std::string& event_id) {
  Statement& stmt = *one_;
  stmt.reset();
  stmt.bind(1, event_id);
  std::optional<KbHitRow> row;
  if (TRY(stmt.step())) row = TRY(read_hit_row(stmt));
  stmt.reset();
  return row;
}

// Ends at WHERE so that each statement adds its own condition. The event id in column 0 and the
// weight in column 1 are what link_row expects.
constexpr std::string_view kLinkColumns = "SELECT event_id, weight FROM kb_event_entities WHERE ";

Result<KbEntityLinks> KbEntityLinks::prepare(Connection& conn) {
  // The last statement also selects the entity id, which tells read_all whose list a row belongs
  // to. It asks for no order, so read_all checks the order itself.
  return KbEntityLinks(
      conn,
      TRY(conn.prepare_cached(std::string(kLinkColumns) + "entity_id = ?1 ORDER BY event_id")),
      TRY(conn.prepare_cached(std::string(kLinkColumns) +
                              "entity_id = ?1 ORDER BY event_id DESC LIMIT ?2")),
      TRY(conn.prepare_cached(
          "SELECT ee.event_id, ee.weight, ee.entity_id FROM json_each(?1) j CROSS "
          "JOIN kb_event_entities ee ON ee.entity_id = j.value")));
}

namespace {

// The current row of a statement selecting (event_id, weight): the id as SQLite holds it, valid
// until the next step. Storage classes are checked as the strict reads do, but ids are not
// checked for UTF-8: they are only compared and bound here, never answered.
Result<std::pair<std::string_view, double>> link_row(Statement& stmt) {
  sqlite3_stmt* row = stmt.raw();
  const int weight_type = sqlite3_column_type(row, 1);
  if (sqlite3_column_type(row, 0) != SQLITE_TEXT ||
      (weight_type != SQLITE_FLOAT && weight_type != SQLITE_INTEGER)) {
    // The strict reads are called just for a wrong storage class, to answer with their error;
    // ordinary rows skip their cost.
    TRY(stmt.text_view(0));
    TRY(stmt.real(1));
  }
  // The text is fetched before its byte count, so the count is that of the UTF-8 form.
  const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
  return std::make_pair(
      std::string_view(id ? id : "", static_cast<size_t>(sqlite3_column_bytes(row, 0))),
      sqlite3_column_double(row, 1));
}

// Appends the rows of a statement selecting (event_id, weight) to a list's buffers.
Status append_link_rows(Statement& stmt, std::string& text, auto& links) {
  while (TRY(stmt.step())) {
    const auto [id, weight] = TRY(link_row(stmt));
    // The offset is taken before the text is appended: ids "a#1" and "a#22" are stored as offsets
    // 0 and 3 with lengths 3 and 4. Offsets stay right when the buffer grows and moves, where
    // views would not.
    links.push_back({text.size(), id.size(), weight});
    text.append(id);
  }
  return {};
}

}  // namespace

Result<const KbEntityLinkList*> KbEntityLinks::of(int64_t entity_id) {
  // One lookup both finds a list and makes room for a new one. An entity without links keeps an
  // empty list and is not queried again. Pointers given out earlier survive later inserts, because
  // unordered_map never moves its elements.
  auto [found, added] = read_.try_emplace(entity_id);
  KbEntityLinkList& list = found->second;
  if (!added) return &list;
  Statement& stmt = *stmt_;
  stmt.reset();
  stmt.bind(1, entity_id);
  Status status = append_link_rows(stmt, list.text_, list.links_);
  stmt.reset();
  if (!status.ok()) {
    // A half-read list left here would be taken for the complete one by the next call.
    read_.erase(found);
    return std::move(status).error();
  }
  return &list;
}

Status KbEntityLinks::read_all(const std::vector<int64_t>& entity_ids) {
  std::vector<int64_t> unread;
  for (int64_t id : entity_ids) {
    if (!read_.contains(id)) unread.push_back(id);
  }
  // A single unread entity is left for `of` to read when it is asked for.
  if (unread.size() < 2) return {};
  std::sort(unread.begin(), unread.end());
  unread.erase(std::unique(unread.begin(), unread.end()), unread.end());
  // Every list exists before the query runs, so an entity that yields no row is still known as
  // read, and the lookup in the loop cannot miss.
  for (int64_t id : unread) read_.try_emplace(id);
  Statement& stmt = *all_;
  stmt.reset();
  stmt.bind(1, kb_id_list_json(unread));
  // Each entity's rows arrive together, in event id order as its index holds them; lists that
  // another plan gave out of order are sorted after.
  Status status = [&]() -> Status {
    KbEntityLinkList* list = nullptr;
    int64_t list_id = 0;
    while (TRY(stmt.step())) {
      const int64_t id = TRY(stmt.integer(2));
      // The map is searched when the entity changes, not for each row. Should rows of several
      // entities come mixed, this returns to the list already begun.
      if (!list || id != list_id) {
        list_id = id;
        list = &read_.at(id);
      }
      const auto [event_id, weight] = TRY(link_row(stmt));
      list->links_.push_back({list->text_.size(), event_id.size(), weight});
      list->text_.append(event_id);
    }
    return {};
  }();
  stmt.reset();
  // The batch is kept whole or dropped whole; lists read by earlier calls are not in `unread` and
  // stay.
  for (int64_t id : unread) {
    if (status.ok()) {
      read_.at(id).sort_by_event();
    } else {
      read_.erase(id);
    }
  }
  return status;
}

Status KbEntityLinks::read_descending(int64_t entity_id, size_t limit, KbEntityLinkList& into) {
  into.text_.clear();
  into.links_.clear();
  // The rows are copied out and the statement reset before returning, so many walks can take turns
  // with this one statement.
  Statement& stmt = *first_;
  stmt.reset();
  stmt.bind(1, entity_id).bind(2, static_cast<int64_t>(limit));
  Status status = append_link_rows(stmt, into.text_, into.links_);
  stmt.reset();
  return status;
}

Result<CachedStatement> KbEntityLinks::descending_from(int64_t entity_id,
                                                       const std::string& before) {
  // The strict comparison resumes just below the last id seen, so no link is met twice.
  CachedStatement stmt = TRY(conn_->prepare_cached(
      std::string(kLinkColumns) + "entity_id = ?1 AND event_id < ?2 ORDER BY event_id DESC"));
  stmt->bind(1, entity_id).bind(2, before);
  return stmt;
}

namespace {

// One entity's links walked from the greatest event id down: a short list read whole, a long
// one stepped through a statement of its own, its rows read where SQLite holds them.
class DescendingLinks {
 public:
  DescendingLinks(KbEntityLinks& links, int64_t entity_id) : links_(links), entity_(entity_id) {}

  // Must run before the first use: until then the buffer is empty and the walk looks done.
  Status start() {
    TRY_STATUS(links_.read_descending(entity_, kFirst, first_));
    return {};
  }
  bool done() const { return live_ ? !live_row_ : at_ >= first_.size(); }
  // Once the walk is live, the view points into SQLite's current row and ends with the next
  // advance().
  std::string_view event_id() const { return live_ ? live_id_ : first_.event_id(at_); }
  double weight() const { return live_ ? live_weight_ : first_.weight(at_); }
  Status advance() {
    if (!live_) {
      // A first read of fewer than kFirst links was the whole list: with 40 links the walk is done
      // at place 40. With exactly 64 a statement is opened below the last buffered id, finds no
      // row, and the walk ends there.
      if (++at_ < first_.size() || first_.size() < kFirst) return {};
      live_.emplace(TRY(links_.descending_from(entity_, std::string(first_.event_id(at_ - 1)))));
    }
    Statement& stmt = **live_;
    live_row_ = TRY(stmt.step());
    if (!live_row_) return {};
    std::tie(live_id_, live_weight_) = TRY(link_row(stmt));
    return {};
  }

 private:
  static constexpr size_t kFirst = 64;
  KbEntityLinks& links_;
  int64_t entity_;
  KbEntityLinkList first_;
  size_t at_ = 0;
  std::optional<CachedStatement> live_;
  bool live_row_ = false;
  std::string_view live_id_;
  double live_weight_ = 0;
};

// Owns its event id, since the view it is copied from is lost when the walks move on.
struct Summed {
  double sum = 0;
  std::string event_id;
};

// Heavier sums first; SQLite's LIMIT sorter keeps equal sums by descending event id.
bool heavier(double sum_a, std::string_view id_a, double sum_b, std::string_view id_b) {
  return sum_a != sum_b ? sum_a > sum_b : id_a > id_b;
}

// The `keep` best sums over the lists (all when there are fewer), best first, and whether
// there were more. Events arrive by descending id, so an event whose sum only equals the worst
// kept one never displaces it.
Result<std::pair<std::vector<Summed>, bool>> best_sums(KbEntityLinks& links,
                                                       const std::vector<int64_t>& ids,
                                                       size_t keep) {
  std::vector<DescendingLinks> lists;
  lists.reserve(ids.size());
  for (int64_t id : ids) {
    lists.emplace_back(links, id);
    TRY_STATUS(lists.back().start());
  }
  // With "comes before" as the heap's less-than, the front is the entry that comes last, the worst
  // one kept, and sort_heap leaves the best first.
  auto worse = [](const Summed& a, const Summed& b) {
    return heavier(a.sum, a.event_id, b.sum, b.event_id);
  };
  // The worst kept sum on top.
  std::vector<Summed> kept;
  // Set once any event has been left out or pushed out, which tells the caller that a larger
  // `keep` could find others.
  bool more = false;
  // The lists not yet walked to their end, in ascending entity id order.
  std::vector<DescendingLinks*> active;
  // Pointers into `lists` are taken after it is filled, so it must not grow from here on.
  for (DescendingLinks& list : lists) {
    if (!list.done()) active.push_back(&list);
  }
  std::vector<DescendingLinks*> at_event;
  while (!active.empty()) {
    // Each round handles the greatest id any list stands at. With one list at e9 and e5 and
    // another at e9 and e7, the rounds are e9 with both weights summed, then e7, then e5.
    const DescendingLinks* next = active.front();
    for (const DescendingLinks* list : active) {
      if (list->event_id() > next->event_id()) next = list;
    }
    // The id is read where its list holds it: every list at it moves on only after it is used.
    const std::string_view event_id = next->event_id();
    // SQLite sums each group in the order its rows arrive: ascending entity id.
    double sum = 0;
    at_event.clear();
    for (DescendingLinks* list : active) {
      if (list->event_id() != event_id) continue;
      sum += list->weight();
      at_event.push_back(list);
    }
    if (kept.size() < keep) {
      kept.push_back({sum, std::string(event_id)});
      // The test for `keep` in the next branch guards front(), which an empty heap does not have.
      std::push_heap(kept.begin(), kept.end(), worse);
    } else if (keep > 0 && heavier(sum, event_id, kept.front().sum, kept.front().event_id)) {
      std::pop_heap(kept.begin(), kept.end(), worse);
      kept.back() = {sum, std::string(event_id)};
      std::push_heap(kept.begin(), kept.end(), worse);
      more = true;
    } else {
      more = true;
    }
    // Moving a list on may invalidate `event_id`, so this comes after the sum is stored. Finished
    // lists are dropped next, as they have no id to compare.
    for (DescendingLinks* list : at_event) TRY_STATUS(list->advance());
    std::erase_if(active, [](const DescendingLinks* list) { return list->done(); });
  }
  std::sort_heap(kept.begin(), kept.end(), worse);
  return std::make_pair(std::move(kept), more);
}

}  // namespace

Result<std::vector<std::pair<KbHitRow, double>>> kb_heaviest_events(KbHitRowReader& reader,
                                                                    KbEntityLinks& links,
                                                                    std::vector<int64_t> ids,
                                                                    size_t count) {
  std::sort(ids.begin(), ids.end());
  // A repeated entity would have its weights counted twice.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Events whose row is gone are passed over; when that leaves too few, the walk is done again
  // keeping more.
  for (size_t keep = count;; keep *= 2) {
    auto [best, more] = TRY(best_sums(links, ids, keep));
    std::vector<std::pair<KbHitRow, double>> events;
    std::vector<std::string_view> event_ids;
    for (const Summed& summed : best) event_ids.push_back(summed.event_id);
    std::vector<std::optional<KbHitRow>> found = TRY(reader.read_all(event_ids));
    for (size_t at = 0; at < best.size() && events.size() < count; ++at) {
      // read_all answers in the order of the ids, so place `at` in both lists is the same event
      // and the heaviest-first order carries over.
      if (found[at]) events.emplace_back(std::move(*found[at]), best[at].sum);
    }
    if (events.size() == count || !more) return events;
  }
}

KbHit make_hit(const KbHitRow& row, std::string snippet, std::string match_kind,
               std::vector<std::string> shared, double score) {
  return KbHit{row, std::move(snippet), std::move(match_kind), std::move(shared), score};
}

Json kb_hits_json(const std::vector<KbHit>& hits) {
  Json list = Json::array();
  for (const KbHit& hit : hits) {
    Json out = Json::object();
    append_new_member(out, "eventId", hit.row.event_id);
    append_new_member(out, "sourceId", hit.row.source_id);
    append_new_member(out, "sourceKind", hit.row.kind);
    append_new_member(out, "refId", hit.row.ref_id);
    append_new_member(out, "title", hit.row.title);
    append_new_member(out, "icon", hit.row.icon);
    append_new_member(out, "rootName", hit.row.root_name);
    // An absent block id or line start is written as null, so every hit has the same members.
    append_new_member(out, "blockId", hit.row.block_id ? Json(*hit.row.block_id) : Json());
    append_new_member(out, "lineStart", hit.row.line_start ? Json(*hit.row.line_start) : Json());
    append_new_member(out, "headingPath", hit.row.heading_path);
    append_new_member(out, "snippet", hit.snippet);
    append_new_member(out, "matchKind", hit.match_kind);
    append_new_member(out, "sharedEntities", hit.shared_entities);
    // JSON has no form for NaN or infinity, so such a score becomes null.
    append_new_member(out, "score", std::isfinite(hit.score) ? Json(hit.score) : Json());
    append_new_member(out, "eventTime", hit.row.event_time);
    list.push_back(std::move(out));
  }
  return list;
}

Json kb_entities_json(const std::vector<KbEntityInfo>& entities) {
  Json list = Json::array();
  for (const KbEntityInfo& entity : entities) {
    Json out = Json::object();
    append_new_member(out, "name", entity.name);
    append_new_member(out, "entityType", entity.entity_type);
    append_new_member(out, "docFreq", entity.doc_freq);
    list.push_back(std::move(out));
  }
  return list;
}

std::vector<std::string> kb_linked_pages(Connection& conn,
                                         const std::vector<std::string>& source_ids) {
  std::vector<std::string_view> page_ids;
  for (const std::string& id : source_ids) {
    // The prefix is five characters long: "page:12" gives "12", and the query puts the prefix
    // back. Sources of other kinds are passed over.
    if (id.starts_with("page:")) page_ids.push_back(std::string_view(id).substr(5));
  }
  std::vector<std::string> linked;
  if (page_ids.empty()) return linked;
  // Distinct ids joined: an IN list cost a temporary b-tree each search.
  std::sort(page_ids.begin(), page_ids.end());
  // A repeated id would repeat all of its links in the answer.
  page_ids.erase(std::unique(page_ids.begin(), page_ids.end()), page_ids.end());
  // The first half finds pages linked to, the second pages linked from. UNION ALL keeps
  // duplicates, so two pages that link to each other can each appear for the other twice when...
  Result<CachedStatement> stmt = conn.prepare_cached(
      "SELECT 'page:' || l.target_page_id FROM json_each(?1) p JOIN kb_page_links l ON "
      "l.source_page_id = p.value UNION ALL SELECT 'page:' || l.source_page_id FROM json_each(?1) "
      "p JOIN kb_page_links l ON l.target_page_id = p.value");
  if (!stmt.ok()) return linked;
  Statement& links = **stmt;
  links.bind(1, kb_text_list_json(page_ids));
  while (true) {
    Result<bool> row = links.step();
    // The end of the rows and an error both stop here, so a failure yields the links gathered so
    // far.
    if (!row.ok() || !*row) break;
    Result<std::string> id = links.text(0);
    if (!id.ok()) break;
    linked.push_back(std::move(id).value());
  }
  links.reset();
  return linked;
}

// The ids are written as bare numbers, so json_each yields integers to compare with entity_id.
std::string kb_id_list_json(const std::vector<int64_t>& ids) {
  std::string out;
  append_json_array(out, ids, [](std::string& text, int64_t id) { text += std::to_string(id); });
  return out;
}

// The order of the texts is kept, because readers use json_each's key as the place in the caller's
// list.
std::string kb_text_list_json(const std::vector<std::string_view>& texts) {
  std::string out;
  append_json_array(
      out, texts, [](std::string& text, std::string_view item) { append_json_string(text, item); });
  return out;
}

// The source count is raised to at least 2 and the frequency held between 1 and that count, which
// keeps the logarithm above zero. With 100 sources, a frequency of 1 gives ln(99.5 / 1.5 + 1),
// about 4.21, while a frequency of 100 gives about 0.005 and is lifted to 0.25.
double kb_idf(uint64_t sources, int64_t doc_freq) {
  const double nd = std::max(static_cast<double>(sources), 2.0);
  const double d = std::min(nd, static_cast<double>(std::max<int64_t>(doc_freq, 1)));
  return std::max(std::log((nd - d + 0.5) / (d + 0.5) + 1.0), 0.25);
}

// Up to 3 sources the cap is the source count itself, but at least 1, so an entity found in all of
// them still counts as rare. From 4 on it is 65 percent rounded up: 4 sources give 3, and 10 give
// 7.
int64_t kb_rare_cap(uint64_t sources) {
  if (sources < 4) return std::max<int64_t>(static_cast<int64_t>(sources), 1);
  return std::max<int64_t>(static_cast<int64_t>(std::ceil(static_cast<double>(sources) * 0.65)), 3);
}

}  // namespace quirlo
