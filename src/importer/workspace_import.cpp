// Import entries become a page tree under one parent, written in short steps and made live at once
// by the last one.
#include <algorithm>
#include <unordered_set>

#include "db/blocks.h"
#include "db/links.h"
#include "db/pages.h"
#include "db/pages_being_written.h"
#include "db/welcome_page.h"
#include "importer/ascending_ids.h"
#include "importer/import_rules.h"
#include "importer/import_steps.h"
#include "importer/record_import.h"
#include "markdown/block_batches.h"
#include "markdown/local_blocks.h"
#include "markdown/markdown.h"
#include "markdown/mirror.h"
#include "util/random.h"
#include "util/stop_request.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Blocks parsed and handed on at a time.
constexpr size_t kBlockBatch = 4096;

// A page whose blocks are written once every page of the import is known, so that its links
// are resolved before its rows are inserted.
struct PendingPage {
  std::string id;
  const PreparedImportEntry* entry;
  std::optional<RecordPage> record;
};

// Records longer than this are read ahead with no step under way.
constexpr size_t kRecordReadInStep = size_t{1} << 20;

// Recorded pages of an archive first among the entries of their depth, in the archive's order
// (the order of siblings), then the others as any import orders them.
bool import_order(const PreparedImportEntry& a, const PreparedImportEntry& b) {
  if (a.depth != b.depth) return a.depth < b.depth;
  if (a.place.has_value() != b.place.has_value()) return a.place.has_value();
  if (a.place) return *a.place < *b.place;
  return compare_import_entries(a, b);
}

class ImportWriter {
 public:
  ImportWriter(ImportSteps& steps, const ImportImageMap& images,
               const std::optional<std::string>& parent, const RestoredAssets& assets)
      : steps_(steps), images_(images), assets_(assets), parent_(parent), now_(now_rfc3339()) {
    for (const auto& [path, image] : images)
      cleaned_images_.insert_or_assign(to_lower(join_path(clean_export_path(path))), image);
  }

  Status seed_titles() {
    conn_ = TRY(steps_.conn());
    Statement stmt = TRY(conn_->prepare("SELECT id, title, icon FROM pages WHERE is_trashed = 0"));
    while (TRY(stmt.step())) {
      std::string id = TRY(stmt.text(0)), title = TRY(stmt.text(1)), icon = TRY(stmt.text(2));
      pages_.by_title.emplace(to_lower(trim_white_space(title)),
                              ImportPageRef{std::move(id), title, std::move(icon), false});
    }
    return {};
  }

  Status write(const PreparedImportEntry& entry) {
    std::optional<RecordAhead> record;
    if (!entry.record.empty()) {
      // A long record is read holding no lock. One that is refused leaves the page to its
      // Markdown.
      if (entry.record.size() > kRecordReadInStep) TRY_STATUS(steps_.end());
      record = TRY(read_record_ahead(entry.record, ids_));
      if (!record)
        result_.warnings.push_back("“" + entry.path + "”的页面记录无法使用，已按 Markdown 导入");
    }
    const bool table = entry.ext == "csv";
    // A restored database page brings its rows itself: the table beside it, which comes after
    // it, is left out.
    if (table && restored_stems_.contains(split_import_extension(entry.path).stem)) return {};
    conn_ = TRY(steps_.conn());
    TitleSplit split =
        table ? TitleSplit{entry.title, ""} : split_markdown_title(entry.title, entry.text);
    if (!table && entry.from_archive && entry.depth == 1 && TRY(is_existing_welcome(split))) {
      // The archive's copy of the welcome page the workspace already shows as it is.
      if (record) ids_.add_page(record->record.page.id, kWelcomePageId);
      register_page(entry, {kWelcomePageId, split.title, split.icon, false});
      return {};
    }
    std::optional<std::string> parent = TRY(parent_chain(entry));
    if (record) return restore_recorded_page(entry, parent, *record);
    const std::string stem = to_lower(split_import_extension(entry.path).stem);
    if (!table) {
      auto database = tables_by_stem_.find(stem);
      // Beside a table, a Markdown file of the same name holding nothing but a table is the
      // database page written out with its rows (as workspace archives hold it): its title line
      // names the database page, whose rows come from the table.
      if (database != tables_by_stem_.end() && is_table_text(split.body))
        return name_database(entry, database->second, split);
    }
    ImportPageRef page;
    auto existing = pages_.by_key.find(entry.key);
    const std::string icon = !split.icon.empty() ? split.icon : table ? "🗃️" : "📄";
    if (!table && existing != pages_.by_key.end() && existing->second.is_import_folder) {
      page = {existing->second.id, split.title, icon, false};
      Statement update = TRY(
          conn_->prepare("UPDATE pages SET title = ?1, icon = ?2, updated_at = ?3 WHERE id = ?4"));
      update.bind(1, split.title).bind(2, icon).bind(3, now_).bind(4, page.id);
      TRY_STATUS(update.run());
      Statement clear = TRY(conn_->prepare("DELETE FROM blocks WHERE page_id = ?1"));
      clear.bind(1, page.id);
      TRY_STATUS(clear.run());
      result_.imported_blocks = std::max<int64_t>(0, result_.imported_blocks - 1);
      pending_.push_back({page.id, &entry});
    } else {
      page = {new_uuid(), split.title, icon, false};
      TRY_STATUS(insert_page(page, parent, table ? "database" : "doc"));
      if (table) {
        tables_by_stem_.emplace(stem, page);
        rows_by_table_key_[entry.key] = TRY(
            import_csv_database(*conn_, page.id, entry.text, now_,
                                entry.from_archive ? CsvCells::unguarded : CsvCells::as_written));
        ++result_.imported_databases;
      } else {
        ++result_.imported_pages;
        pending_.push_back({page.id, &entry});
      }
    }
    register_page(entry, page);
    if (!table && !entry.parent_titles.empty()) TRY_STATUS(link_row(entry, page));
    return {};
  }

  // The blocks of every page written, with their links to pages of the import resolved, and the
  // page's outgoing links from them.
  Status write_pending_pages() {
    for (const PendingPage& page : pending_) {
      hold_import_for_tests();
      if (process_stop_requested()) return AppError::plain(kStoppedText);
      if (!page.record) {
        TRY_STATUS(write_blocks(page));
        continue;
      }
      result_.imported_blocks += TRY(queue_record_items(
          steps_, page.entry->record, *page.record, ids_, assets_,
          page.record->images_in_archive ? &images_ : nullptr, now_,
          [this](Connection& conn, const std::string& id, const std::vector<Block>& linking) {
            return write_links(conn, id, linking, true);
          }));
    }
    return steps_.flush();
  }

  // The pages made live, the import's top pages after the parent's live children, or at the top
  // level when the parent was deleted or trashed meanwhile.
  Status reveal() {
    Connection& conn = *TRY(steps_.conn());
    std::optional<std::string> parent = parent_;
    if (parent) {
      Statement live = TRY(conn.prepare("SELECT 1 FROM pages WHERE id = ?1 AND is_trashed = 0"));
      live.bind(1, *parent);
      if (!TRY(live.step())) parent.reset();
    }
    int64_t order = TRY(next_page_sort_order(conn, parent));
    Statement place =
        TRY(conn.prepare("UPDATE pages SET parent_id = ?2, sort_order = ?3 WHERE id = ?1"));
    for (const std::string& id : result_.root_page_ids) {
      place.reset();
      place.bind(1, id).bind(2, parent).bind(3, order++);
      TRY_STATUS(place.run());
    }
    Statement shown =
        TRY(conn.prepare("UPDATE pages SET is_trashed = 0 WHERE id = ?1 AND is_trashed = ?2"));
    for (const std::string& id : written_pages_) {
      shown.reset();
      shown.bind(1, id).bind(2, kPageBeingWritten);
      TRY_STATUS(shown.run());
    }
    return steps_.end();
  }

  const std::vector<std::string>& written_pages() const { return written_pages_; }

  ImportResult finish() {
    if (!result_.root_page_ids.empty()) {
      result_.first_page_id = result_.root_page_ids.front();
    } else if (!pending_.empty()) {
      result_.first_page_id = pending_.front().id;
    }
    return std::move(result_);
  }

 private:
  // The folder pages above the entry, created where the import has none yet.
  Result<std::optional<std::string>> parent_chain(const PreparedImportEntry& entry) {
    std::optional<std::string> current = parent_;
    std::vector<std::string> prefix;
    for (const std::string& title : entry.parent_titles) {
      prefix.push_back(title);
      const std::string key = to_lower(join_path(prefix));
      if (auto it = pages_.by_key.find(key); it != pages_.by_key.end()) {
        current = it->second.id;
        continue;
      }
      ImportPageRef folder{new_uuid(), title, "📁", true};
      TRY_STATUS(insert_page(folder, current, "doc"));
      Statement block = TRY(conn_->prepare(
          "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, "
          "sort_order, created_at, updated_at) VALUES (?1, ?2, 'paragraph', '', '', '{}', 0, ?3, "
          "?3)"));
      block.bind(1, new_uuid()).bind(2, folder.id).bind(3, now_);
      TRY_STATUS(block.run());
      pages_.by_key[key] = folder;
      pages_.by_title[to_lower(title)] = folder;
      ++result_.imported_pages;
      ++result_.imported_blocks;
      current = folder.id;
    }
    return current;
  }

  // The page as its record has it, with its database's columns; its blocks and rows follow once
  // every page of the archive has its new id.
  Status restore_recorded_page(const PreparedImportEntry& entry,
                               const std::optional<std::string>& parent, const RecordAhead& ahead) {
    const Page& recorded = ahead.record.page;
    ImportPageRef page{new_uuid(), recorded.title, recorded.icon, false};
    TRY_STATUS(insert_page(page, parent, recorded.page_type, recorded.cover, recorded.is_favorite));
    ids_.add_page(recorded.id, page.id);
    std::shared_ptr<const ColumnIds> columns;
    if (ahead.record.database)
      columns = std::make_shared<const ColumnIds>(
          TRY(write_record_columns(*conn_, *ahead.record.database, page.id)));
    ++(recorded.page_type == "database" ? result_.imported_databases : result_.imported_pages);
    restored_stems_.insert(split_import_extension(entry.path).stem);
    pending_.push_back(
        {page.id, &entry,
         RecordPage{page.id, ahead.index, std::move(columns), ahead.record.images_in_archive}});
    register_page(entry, page);
    return {};
  }

  // The live welcome page, untouched: same title and icon, and the same blocks as the archive's
  // page once both are read as Markdown.
  Result<bool> is_existing_welcome(const TitleSplit& split) {
    if (split.title != kWelcomePageTitle || split.icon != kWelcomePageIcon) return false;
    Result<Page> page = get_page(*conn_, kWelcomePageId);
    if (!page.ok() || page->is_trashed || page->title != kWelcomePageTitle) return false;
    const std::string shown = TRY(render_page_for_mirror(*conn_, *page));
    return same_markdown_blocks(split_markdown_title(page->title, shown).body, split.body);
  }

  Status name_database(const PreparedImportEntry& entry, ImportPageRef& database,
                       const TitleSplit& split) {
    database.title = split.title;
    if (!split.icon.empty()) database.icon = split.icon;
    Statement update = TRY(conn_->prepare("UPDATE pages SET title = ?1, icon = ?2 WHERE id = ?3"));
    update.bind(1, database.title).bind(2, database.icon).bind(3, database.id);
    TRY_STATUS(update.run());
    register_page(entry, database);
    return {};
  }

  Status insert_page(const ImportPageRef& page, const std::optional<std::string>& parent,
                     std::string_view page_type, const std::optional<std::string>& cover = {},
                     bool favourite = false) {
    // Siblings an import writes are not live yet: each parent's next place is counted here.
    auto next = next_order_.find(parent.value_or(""));
    if (next == next_order_.end())
      next =
          next_order_.emplace(parent.value_or(""), TRY(next_page_sort_order(*conn_, parent))).first;
    const int64_t order = next->second++;
    Statement stmt = TRY(conn_->prepare(
        "INSERT INTO pages (id, parent_id, title, icon, cover, page_type, is_favorite, "
        "is_trashed, sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?8, ?5, ?9, ?10, "
        "?6, ?7, ?7)"));
    stmt.bind(1, page.id)
        .bind(2, parent)
        .bind(3, page.title)
        .bind(4, page.icon)
        .bind(5, page_type)
        .bind(6, order)
        .bind(7, now_)
        .bind(8, cover)
        .bind(9, favourite)
        .bind(10, kPageBeingWritten);
    TRY_STATUS(stmt.run());
    written_pages_.push_back(page.id);
    if (parent == parent_) result_.root_page_ids.push_back(page.id);
    return {};
  }

  // Parsed in batches outside the lock and handed to the steps, so that a long page is never held
  // as blocks all at once; its links are read from the blocks that can carry one (anchors naming
  // a page, "[[…]]" text).
  Status write_blocks(const PendingPage& page) {
    linked_.clear();
    const PreparedImportEntry& entry = *page.entry;
    std::vector<Block> linking;
    int64_t written = 0;
    Status status;
    markdown_to_blocks_in_batches(split_markdown_title(entry.title, entry.text).body, kBlockBatch,
                                  [&](std::vector<ParsedBlock>& parsed) {
                                    if (process_stop_requested())
                                      status = AppError::plain(kStoppedText);
                                    if (!status.ok()) return false;
                                    for (ParsedBlock& block : parsed) resolve_block(block, page);
                                    std::vector<Block> blocks =
                                        blocks_from_parsed(std::move(parsed), page.id, now_);
                                    for (Block& block : blocks) {
                                      block.id = block_ids_.next();
                                      block.sort_order += written;
                                      if (may_carry_link(block)) linking.push_back(block);
                                    }
                                    written += static_cast<int64_t>(blocks.size());
                                    status = steps_.queue(std::move(blocks));
                                    return status.ok();
                                  });
    TRY_STATUS(status);
    result_.imported_blocks += written;
    return steps_.queue({}, [this, id = page.id, linking = std::move(linking)](Connection& conn) {
      return write_links(conn, id, linking);
    });
  }

  // Wiki links between the files are restored links too; a page restored from its record gives
  // back every link it had, anchors and block references as well.
  Status write_links(Connection& conn, const std::string& page_id, const std::vector<Block>& blocks,
                     bool from_record = false) {
    const size_t by_title =
        TRY(rebuild_page_links(conn, page_id, blocks, LinkTargets::live_and_being_written));
    if (!from_record) {
      result_.resolved_links += static_cast<int64_t>(by_title);
      return {};
    }
    Statement count =
        TRY(conn.prepare("SELECT COUNT(*) FROM page_links WHERE source_page_id = ?1"));
    count.bind(1, page_id);
    TRY(count.step());
    result_.resolved_links += TRY(count.integer(0));
    return {};
  }

  // Files and images the import brought, and links to its pages.
  void resolve_block(ParsedBlock& block, const PendingPage& page) {
    if (block.block_type == "file" && block.props.file_path()) {
      // The file came with the archive and may have been stored under another name.
      auto restored = assets_.find(*block.props.file_path());
      if (restored != assets_.end()) block.props.set_file_path(restored->second);
    }
    if (block.block_type == "image" && block.props.url()) {
      if (std::optional<std::string> url =
              resolve_import_image(images_, cleaned_images_, page.entry->dir, *block.props.url())) {
        block.props.set_url(std::move(*url));
        block.plain_text = block.props.caption().value_or("");
      }
    }
    resolve_links(block, page);
  }

  // Relative links to files of the import become page links; the plain text follows the
  // rewritten content.
  void resolve_links(ParsedBlock& block, const PendingPage& page) {
    if (is_raw_text_block_type(block.block_type)) return;
    if (block.block_type == "table") {
      resolve_table_links(block, page);
      return;
    }
    RewrittenLinks links =
        rewrite_import_links(block.content, page.id, page.entry->dir, pages_, linked_);
    if (links.count == 0) return;
    block.content = std::move(links.html);
    block.plain_text = block_plain_text(block.block_type, block.content, "", block.props);
    result_.resolved_links += links.count;
  }

  void register_page(const PreparedImportEntry& entry, const ImportPageRef& page) {
    pages_.by_key[entry.key] = page;
    const std::string stem = to_lower(split_import_extension(entry.path).stem);
    const std::string file_name = to_lower(entry.stem_name);
    for (PageTable* table : {&pages_.by_stem, &pages_.by_file_name}) {
      const std::string& key = table == &pages_.by_stem ? stem : file_name;
      auto enter = [&](const std::string& name) {
        auto [at, added] = table->try_emplace(name, page);
        if (added) return;
        if (table == &pages_.by_file_name && at->second.id != page.id)
          pages_.shared_file_names.insert(name);
        at->second = page;
      };
      enter(key);
      if (key.size() >= 4 && key.ends_with("_all")) enter(key.substr(0, key.size() - 4));
    }
    pages_.by_title[to_lower(trim_white_space(page.title))] = page;
    pages_.by_title[to_lower(trim_white_space(entry.title))] = page;
  }

  Status link_row(const PreparedImportEntry& entry, const ImportPageRef& page) {
    auto table = rows_by_table_key_.find(to_lower(join_path(entry.parent_titles)));
    if (table == rows_by_table_key_.end()) return {};
    auto row = table->second.find(to_lower(trim_white_space(page.title)));
    if (row == table->second.end())
      row = table->second.find(to_lower(trim_white_space(entry.title)));
    if (row == table->second.end()) return {};
    Statement stmt = TRY(conn_->prepare(
        "UPDATE db_rows SET linked_page_id = ?1 WHERE id = ?2 AND linked_page_id IS NULL"));
    stmt.bind(1, page.id).bind(2, row->second);
    return stmt.run();
  }

  void resolve_table_links(ParsedBlock& block, const PendingPage& page) {
    BlockProps& props = block.props;
    uint32_t links = 0;
    auto rewrite = [&](std::string& cell) {
      RewrittenLinks out = rewrite_import_links(cell, page.id, page.entry->dir, pages_, linked_);
      if (out.count == 0) return;
      cell = std::move(out.html);
      links += out.count;
    };
    std::vector<std::string> headers = props.headers().value_or(std::vector<std::string>{});
    std::vector<std::vector<std::string>> rows =
        props.rows().value_or(std::vector<std::vector<std::string>>{});
    for (std::string& cell : headers) rewrite(cell);
    for (std::vector<std::string>& row : rows)
      for (std::string& cell : row) rewrite(cell);
    if (links == 0) return;
    if (props.headers()) props.set_headers(std::move(headers));
    if (props.rows()) props.set_rows(std::move(rows));
    block.plain_text = block_plain_text(block.block_type, block.content, "", props);
    result_.resolved_links += links;
  }

  ImportSteps& steps_;
  Connection* conn_ = nullptr;              // the connection of the step under way
  std::unordered_set<std::string> linked_;  // the pages the page being written links to
  const ImportImageMap& images_;
  const RestoredAssets& assets_;
  ImportImageMap cleaned_images_;
  const std::optional<std::string>& parent_;
  const std::string now_;
  PageTables pages_;
  RestoredIds ids_;
  AscendingIds block_ids_;
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> rows_by_table_key_;
  // Database pages of this import by their table's lower-cased path without the ending.
  std::unordered_map<std::string, ImportPageRef> tables_by_stem_;
  std::vector<PendingPage> pending_;
  std::unordered_set<std::string> restored_stems_;       // paths of restored records without ending
  std::unordered_map<std::string, int64_t> next_order_;  // by parent id, "" for the top level
  std::vector<std::string> written_pages_;
  ImportResult result_;
};

}  // namespace

ImportImage::ImportImage(std::string data_url)
    : reader_([url = std::move(data_url)]() -> std::optional<std::string> { return url; }) {}

Result<ImportResult> import_entries_into_workspace(Database& db, WorkspaceHooks& hooks,
                                                   std::vector<ImportEntry> entries,
                                                   const ImportImageMap& images,
                                                   const std::optional<std::string>& parent_id,
                                                   const RestoredAssets& assets) {
  std::optional<std::string> parent;
  if (parent_id && !trim_white_space(*parent_id).empty())
    parent = std::string(trim_white_space(*parent_id));
  std::vector<PreparedImportEntry> prepared = prepare_import_entries(std::move(entries));
  if (prepared.empty()) return ImportResult{};
  std::stable_sort(prepared.begin(), prepared.end(), import_order);
  std::unordered_map<std::string, bool> tables_seen;
  std::erase_if(prepared, [&](const PreparedImportEntry& entry) {
    return entry.ext == "csv" && !tables_seen.emplace(entry.key, true).second;
  });

  ImportSteps steps(db);
  ImportWriter writer(steps, images, parent, assets);
  Status written = [&]() -> Status {
    TRY_STATUS(writer.seed_titles());
    for (const PreparedImportEntry& entry : prepared) {
      TRY_STATUS(writer.write(entry));
      TRY_STATUS(steps.end_if_due());
    }
    TRY_STATUS(steps.end());
    TRY_STATUS(writer.write_pending_pages());
    return writer.reveal();
  }();
  if (!written.ok()) {
    steps.give_up();
    // A stop ends the program: the next start takes the pages away.
    if (process_stop_requested()) return AppError::plain(kStoppedText);
    (void)remove_pages_being_written(db, writer.written_pages());
    return written.error();
  }
  hooks.mirror_workspace_in_steps(db);
  return writer.finish();
}

}  // namespace quirlo
