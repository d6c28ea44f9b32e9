// Outgoing page links, recomputed from a page's stored blocks. Callers hold the workspace lock
// and an open transaction that they roll back when the rebuild fails.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/blocks.h"
#include "db/sqlite.h"
#include "db/wiki_link.h"

namespace quirlo {

inline constexpr size_t kLinkExcerptLength = 140;

// Trimmed text cut to its first `limit` characters, with "…" only when something was cut.
std::string clip_excerpt(std::string_view text, size_t limit);

// Links written as "[[title]]" (also "[[title#heading|label]]"), in order of appearance. A "[["
// without a later "]]" ends the scan; links whose title is blank or that span a line feed are
// dropped.
std::vector<WikiLink> extract_wiki_titles(std::string_view text);

// Replaces the page's rows in page_links with the targets its blocks point to: anchors carrying
// data-page-id and wiki links resolved by title against the live pages (a note before a folder
// page, the "📁" page an import makes for a folder, of the same title). A title matches a page's
// whole title; one not cut at "#" that matches none may match a page's first or last word group.
Status rebuild_page_links(Connection& conn, std::string_view page_id);
// The pages links may reach: the live ones, or those and the pages being written (an import's
// pages link to each other before they are made live).
enum class LinkTargets { live, live_and_being_written };
// The same from the page's blocks as already read, in their order; answers how many rows came
// from wiki links (a target an anchor reached first counts with the anchors).
Result<size_t> rebuild_page_links(Connection& conn, std::string_view page_id,
                                  std::span<const Block> blocks,
                                  LinkTargets targets = LinkTargets::live);

// What a block's links are read from, as views (a save reads them from its request's text).
struct BlockTexts {
  std::string_view block_type;
  std::string_view content;
  std::string_view plain_text;
  const BlockProps& props;
};
Result<size_t> rebuild_page_links(Connection& conn, std::string_view page_id,
                                  std::span<const BlockTexts> blocks,
                                  LinkTargets targets = LinkTargets::live);

}  // namespace quirlo
