/*
 * Renders stored pages as Markdown, creates pages from Markdown, and converts between Markdown and
 * blocks without a database. Reading and importing both take the workspace lock first and then a
 * transaction, and a failed step returns before the commit. An import commits its rows before
 * either hook runs, so the hooks work from a page that is already stored.
 */
#include "markdown/page_markdown.h"

#include "db/bulk_block_index.h"
#include "db/database_pages.h"
#include "db/links.h"
#include "markdown/link_titles.h"
#include "markdown/local_markdown.h"
#include "markdown/markdown.h"
#include "util/random.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// The trimmed text, or nullopt when it is absent or blank.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view value = trim_white_space(*text);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

Result<MarkdownFile> render_stored_page(Connection& conn, std::string_view page_id,
                                        MarkdownFor use) {
  Page page = TRY(get_page(conn, page_id));
  if (page.page_type == "database") {
    DatabaseView view = TRY(ensure_default_database(conn, page_id));
    return database_to_markdown(page, view, use);
  }
  std::vector<Block> blocks = TRY(list_page_blocks(conn, page_id));
  // Used only through its lifetime: it has to exist before the rendering call and last until that
  // returns.
  const CurrentLinkTitles titles(conn);
  return page_to_markdown(page, blocks, use);
}

// Parameter ?5 fills both created_at and updated_at, so a new page starts with the two equal.
Status insert_imported_page(Connection& conn, const Page& page) {
  Statement stmt = TRY(conn.prepare(
      "INSERT INTO pages (id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, "
      "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, '📄', NULL, 'doc', 0, 0, ?4, ?5, "
      "?5)"));
  stmt.bind(1, page.id)
      .bind(2, page.parent_id)
      .bind(3, page.title)
      .bind(4, page.sort_order)
      .bind(5, page.created_at);
  return stmt.run();
}

Result<Page> create_imported_page(Connection& conn, const std::string& title,
                                  const std::string& markdown,
                                  const std::optional<std::string>& parent_id) {
  Transaction transaction = TRY(Transaction::begin(conn));
  Page page;
  page.id = new_uuid();
  page.created_at = now_rfc3339();
  // A blank parent id such as "  " becomes none. This has to precede the sort order, which is
  // worked out for the same parent the row is stored under.
  page.parent_id = trimmed(parent_id);  // neither its existence nor its trash state is tested
  page.title = markdown_document_title(title, markdown);
  page.sort_order = TRY(next_page_sort_order(conn, page.parent_id));
  // The page row goes in first, as the blocks and links that follow refer to its id.
  TRY_STATUS(insert_imported_page(conn, page));
  // A long document makes tens of thousands of blocks: they are indexed in one pass.
  BulkBlockIndex block_index = TRY(BulkBlockIndex::begin(conn));
  const std::vector<Block> blocks =
      blocks_from_parsed(markdown_to_blocks(markdown), page.id, page.created_at);
  // The rows have to be inserted between the bulk index's begin and its finish.
  TRY_STATUS(insert_block_rows(conn, blocks));
  TRY_STATUS(block_index.finish());
  TRY_STATUS(rebuild_page_links(conn, page.id, blocks));
  // Read back because the insert sets values, such as the icon, that the local page never
  // received.
  Page stored = TRY(get_page(conn, page.id));
  TRY_STATUS(transaction.commit());
  return stored;
}

}  // namespace

Result<MarkdownFile> read_page_markdown(Database& db, std::string_view page_id, MarkdownFor use) {
  DbGuard guard = TRY(lock_db(db));
  Transaction transaction = TRY(Transaction::begin(guard->conn));
  // Rendering a database page may write its default columns, which the commit keeps.
  MarkdownFile file = TRY(render_stored_page(guard->conn, page_id, use));
  TRY_STATUS(transaction.commit());
  return file;
}

Result<Page> import_markdown_page(Database& db, WorkspaceHooks& hooks, const std::string& title,
                                  const std::string& markdown,
                                  const std::optional<std::string>& parent_id) {
  Page page;
  {
    DbGuard guard = TRY(lock_db(db));
    // Declared after the guard, so it is destroyed before the lock is released.
    const LargerPageCache cache(guard->conn, kBulkWriteCacheKib);
    page = TRY(create_imported_page(guard->conn, title, markdown, parent_id));
    hooks.mirror_page_to_markdown(*guard, page.id);
  }
  hooks.spawn_kb_index_page(page.id);
  return page;
}

LocalMarkdownFile convert_markdown_blocks(const std::optional<std::string>& markdown,
                                          const std::optional<SaveBlockItems>& blocks,
                                          const std::optional<std::string>& page_id) {
  // Blocks need some page id, so a missing or blank one becomes "preview".
  std::string id = trimmed(page_id).value_or("preview");
  LocalMarkdownFile file;
  file.updated_at = now_rfc3339();
  // Tests presence, not content: an empty Markdown string still wins over given blocks and is
  // returned exactly as it came.
  if (markdown) {
    file.markdown = *markdown;
    file.blocks = blocks_from_parsed(markdown_to_blocks(*markdown), id, file.updated_at);
    // Only the part after the prefix is passed on: "local:/notes/a.md" gives "/notes/a.md".
    if (id.starts_with(kLocalPagePrefix))
      local_image_to_data_url(file.blocks, std::string_view(id).substr(kLocalPagePrefix.size()));
  } else {
    // A named empty list lets items refer to either source without copying; with neither input
    // given, the empty list is what gets rendered.
    const SaveBlockItems none;
    const SaveBlockItems& items = blocks ? *blocks : none;
    file.markdown = block_items_to_markdown(items);
    file.blocks = blocks_from_save_items(id, items, file.updated_at);
  }
  // The title is taken from the final Markdown, so both branches must have filled it in by now.
  LocalMarkdownTitle title = local_markdown_title("document.md", file.markdown);
  file.file_name = std::move(title.file_name);
  file.title = std::move(title.title);
  return file;
}

}  // namespace quirlo
