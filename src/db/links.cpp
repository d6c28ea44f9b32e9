#include "db/links.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "db/blocks.h"
#include "db/pages.h"
#include "db/search_index.h"
#include "util/html_text.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

struct LivePage {
  std::string id;
  std::string key;  // title trimmed and lower-cased, the form wiki titles are compared in
  bool folder;      // a folder page, which a note of the same title wins over
};

std::string title_key(std::string_view title) { return to_lower(trim_white_space(title)); }

// The icon an import gives the page of each folder it reads.
constexpr std::string_view kFolderIcon = "📁";

// The pages that count as live for the links (is_trashed 2: db/pages_being_written.h).
std::string live_condition(LinkTargets targets) {
  return targets == LinkTargets::live ? "is_trashed = 0" : "is_trashed IN (0, 2)";
}

// Every live page but the source, in table order.
Result<std::vector<LivePage>> read_live_pages(Connection& conn, std::string_view source_id,
                                              LinkTargets targets) {
  Statement stmt = TRY(conn.prepare("SELECT id, title, icon FROM pages WHERE " +
                                    live_condition(targets) + " AND id != ?1"));
  stmt.bind(1, source_id);
  std::vector<LivePage> pages;
  while (TRY(stmt.step())) {
    std::string id = TRY(stmt.text(0));
    std::string key = title_key(TRY(stmt.text(1)));
    pages.push_back({std::move(id), std::move(key), TRY(stmt.text(2)) == kFolderIcon});
  }
  return pages;
}

// More pages than this holding a title and it is resolved over every live page instead.
constexpr size_t kMaxIndexedTitles = 2000;

// The live pages (the source left out) that a wiki title could resolve to, in table order:
// those whose title holds the wanted key, found through the search index.
Result<std::vector<LivePage>> title_candidates(Connection& conn, std::string_view source_id,
                                               const std::string& wanted, LinkTargets targets) {
  auto candidates =
      TRY(search_index_candidates(conn, SearchItemKind::Title, {wanted}, kMaxIndexedTitles));
  if (!candidates) return read_live_pages(conn, source_id, targets);
  Statement live = TRY(conn.prepare("SELECT rowid, title, icon FROM pages WHERE id = ?1 AND " +
                                    live_condition(targets) + " AND id != ?2"));
  std::vector<std::pair<int64_t, LivePage>> found;
  for (const IndexedText& text : *candidates) {
    if (text.lowered.find(wanted) == std::string::npos) continue;
    std::string id = text.item.substr(kPageItemPrefix.size());
    live.reset();
    live.bind(1, id).bind(2, source_id);
    if (!TRY(live.step())) continue;
    const int64_t rowid = TRY(live.integer(0));
    std::string key = title_key(TRY(live.text(1)));
    found.emplace_back(rowid,
                       LivePage{std::move(id), std::move(key), TRY(live.text(2)) == kFolderIcon});
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LivePage> pages;
  pages.reserve(found.size());
  for (auto& [rowid, page] : found) pages.push_back(std::move(page));
  return pages;
}

// The text a block shows: source text for raw-text blocks, otherwise its plain text or, when
// that is blank, the text of its HTML.
std::string block_text(const BlockTexts& block) {
  if (is_raw_text_block_type(block.block_type)) {
    return std::string(block.content.empty() ? block.plain_text : block.content);
  }
  if (!trim_white_space(block.plain_text).empty()) return std::string(block.plain_text);
  return html_to_plain_text(block.content);
}

// HTML that may carry anchors: the content and, for tables, every cell.
std::vector<std::string_view> anchor_sources(const BlockTexts& block) {
  std::vector<std::string_view> sources{block.content};
  if (block.block_type != "table") return sources;
  // Views into the block's own cells, never into a copy.
  if (block.props.headers()) {
    for (const std::string& cell : *block.props.headers()) sources.push_back(cell);
  }
  if (block.props.rows()) {
    for (const auto& row : *block.props.rows()) {
      for (const std::string& cell : row) sources.push_back(cell);
    }
  }
  return sources;
}

// Values of data-page-id with the given quote. A marker without its closing quote ends the pass,
// so each byte of the source is looked at once.
void collect_anchor_ids(std::string_view source, char quote, std::vector<std::string>& ids) {
  const std::string marker = std::string("data-page-id=") + quote;
  size_t pos = 0;
  while (true) {
    size_t hit = source.find(marker, pos);
    if (hit == std::string_view::npos) return;
    size_t start = hit + marker.size();
    size_t close = source.find(quote, start);
    if (close == std::string_view::npos) return;
    std::string_view value = trim_white_space(source.substr(start, close - start));
    if (!value.empty()) ids.emplace_back(value);
    pos = close + 1;
  }
}

// Everything a wiki link may be typed in: the block text, the text of its HTML when that
// differs, table cells and folded toggle text.
std::string wiki_text(const BlockTexts& block, const std::string& text) {
  std::string out = text;
  if (!is_raw_text_block_type(block.block_type)) {
    std::string converted = html_to_plain_text(block.content);
    if (converted != text) out += ' ' + converted;
    if (block.block_type == "table") {
      if (block.props.headers()) {
        for (const std::string& cell : *block.props.headers())
          out += ' ' + html_to_plain_text(cell);
      }
      if (block.props.rows()) {
        for (const auto& row : *block.props.rows()) {
          for (const std::string& cell : row) out += ' ' + html_to_plain_text(cell);
        }
      }
    }
  }
  if (block.props.children_text()) out += ' ' + *block.props.children_text();
  return out;
}

// Whether the block's wiki text can hold "[[": turning HTML into text never makes a "[" (tags
// go, entities become other characters), so without one in its sources it holds none, and the
// costly conversion is skipped.
bool may_hold_wiki_link(const BlockTexts& block, const std::string& text) {
  const std::optional<std::string>& folded = block.props.children_text();
  return block.block_type == "table" || text.find('[') != std::string::npos ||
         block.content.find('[') != std::string::npos ||
         (folded && folded->find('[') != std::string::npos);
}

// The first page that matches, a note before a folder page of the same title.
template <typename Match>
const LivePage* first_match(const std::vector<LivePage>& pages, Match match) {
  const LivePage* folder = nullptr;
  for (const LivePage& page : pages) {
    if (!match(page)) continue;
    if (!page.folder) return &page;
    if (folder == nullptr) folder = &page;
  }
  return folder;
}

// The page whose title is exactly `wanted`, or, when `guess` is set and `wanted` has two or more
// characters, the first page whose title has it as its last or first word group.
const LivePage* resolve_title(const std::vector<LivePage>& pages, const std::string& wanted,
                              bool guess) {
  if (const LivePage* exact =
          first_match(pages, [&](const LivePage& page) { return page.key == wanted; }))
    return exact;
  if (!guess || count_code_points(wanted) < 2) return nullptr;
  const std::string suffix = " " + wanted;
  const std::string prefix = wanted + " ";
  return first_match(pages, [&](const LivePage& page) {
    return page.key.ends_with(suffix) || page.key.starts_with(prefix);
  });
}

}  // namespace

std::string clip_excerpt(std::string_view text, size_t limit) {
  std::string_view trimmed = trim_white_space(text);
  std::u32string points = to_code_points(trimmed);
  if (points.size() <= limit) return std::string(trimmed);
  points.resize(limit);
  return from_code_points(points) + "…";
}

std::vector<WikiLink> extract_wiki_titles(std::string_view text) {
  std::vector<WikiLink> links;
  for_each_wiki_link_text(text, [&](std::string_view inner) {
    if (std::optional<WikiLink> link = read_wiki_link(inner)) links.push_back(std::move(*link));
    return true;
  });
  return links;
}

Status rebuild_page_links(Connection& conn, std::string_view page_id) {
  TRY_STATUS(rebuild_page_links(conn, page_id, TRY(list_page_blocks(conn, page_id))));
  return {};
}

Result<size_t> rebuild_page_links(Connection& conn, std::string_view page_id,
                                  std::span<const Block> blocks, LinkTargets targets) {
  LargeVector<BlockTexts> texts;
  texts.reserve(blocks.size());
  for (const Block& block : blocks) {
    texts.push_back({block.block_type, block.content, block.plain_text, block.props});
  }
  return rebuild_page_links(conn, page_id, std::span<const BlockTexts>(texts), targets);
}

Result<size_t> rebuild_page_links(Connection& conn, std::string_view page_id,
                                  std::span<const BlockTexts> blocks, LinkTargets targets) {
  Statement clear = TRY(conn.prepare("DELETE FROM page_links WHERE source_page_id = ?1"));
  clear.bind(1, page_id);
  TRY_STATUS(clear.run());

  size_t by_title = 0;
  if (blocks.empty()) return by_title;
  TRY_STATUS(refresh_search_index_titles(conn));
  Statement live_page = TRY(conn.prepare("SELECT 1 FROM pages WHERE id = ?1 AND " +
                                         live_condition(targets) + " AND id != ?2"));
  std::unordered_map<std::string, bool> live_ids;
  auto is_live = [&](const std::string& id) -> Result<bool> {
    auto known = live_ids.find(id);
    if (known != live_ids.end()) return known->second;
    live_page.reset();
    live_page.bind(1, id).bind(2, page_id);
    const bool live = TRY(live_page.step());
    live_ids.emplace(id, live);
    return live;
  };
  // Wanted title key and whether a word group may do -> the page it resolves to, empty when none.
  std::unordered_map<std::string, std::string> resolved;
  auto resolve_one = [&](const std::string& title, bool guess) -> Result<std::string> {
    std::string wanted = title_key(title);
    std::string memo = (guess ? "~" : "=") + wanted;
    auto known = resolved.find(memo);
    if (known != resolved.end()) return known->second;
    const std::vector<LivePage> pages = TRY(title_candidates(conn, page_id, wanted, targets));
    const LivePage* page = resolve_title(pages, wanted, guess);
    std::string target = page ? page->id : std::string();
    resolved.emplace(std::move(memo), target);
    return target;
  };
  // A whole title wins over the same text cut at "|" or "#"; a title cut at "#" is never taken
  // for part of another.
  auto resolve = [&](const WikiLink& link) -> Result<std::string> {
    for (size_t i = 0; i < link.readings.size(); ++i) {
      const bool last = i + 1 == link.readings.size();
      std::string target = TRY(resolve_one(link.readings[i], last && !link.cut_at_heading));
      if (!target.empty()) return target;
    }
    return std::string();
  };

  Statement insert = TRY(
      conn.prepare("INSERT OR REPLACE INTO page_links (source_page_id, target_page_id, excerpt) "
                   "VALUES (?1, ?2, ?3)"));
  // Anchors and wiki links share this set, so the first block naming a target gives the excerpt.
  std::unordered_set<std::string> linked;
  auto link_once = [&](const std::string& target, const std::string& excerpt) -> Result<bool> {
    if (!linked.insert(target).second) return false;
    insert.reset();
    insert.bind(1, page_id).bind(2, target).bind(3, excerpt);
    TRY_STATUS(insert.run());
    return true;
  };

  for (const BlockTexts& block : blocks) {
    const std::string text = block_text(block);
    // Most blocks link nowhere, so the excerpt is made at a block's first link.
    std::optional<std::string> excerpt;
    auto link = [&](const std::string& target) -> Result<bool> {
      if (!excerpt) excerpt = clip_excerpt(text, kLinkExcerptLength);
      return link_once(target, *excerpt);
    };
    // Raw-text blocks hold source code, where an anchor is only text.
    if (!is_raw_text_block_type(block.block_type)) {
      for (std::string_view source : anchor_sources(block)) {
        std::vector<std::string> ids;
        collect_anchor_ids(source, '"', ids);
        collect_anchor_ids(source, '\'', ids);
        for (const std::string& id : ids) {
          if (TRY(is_live(id))) TRY_STATUS(link(id));
        }
      }
    }
    if (!may_hold_wiki_link(block, text)) continue;
    for (const WikiLink& wiki : extract_wiki_titles(wiki_text(block, text))) {
      const std::string target = TRY(resolve(wiki));
      if (!target.empty() && TRY(link(target))) ++by_title;
    }
  }
  return by_title;
}

}  // namespace quirlo
