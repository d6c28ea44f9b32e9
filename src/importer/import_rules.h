// The pure rules of the importer: paths and names, links between imported files, CSV reading.
// Internal to src/importer; the tests read them directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/blocks.h"
#include "importer/importer.h"

namespace quirlo {

inline constexpr std::string_view kUntitled = "无标题";
// An import given up because the program is ending; nothing of it is kept.
inline constexpr const char* kStoppedText = "程序正在退出，导入已取消，工作区没有改动";

enum class ImportKind { text, table, none };

struct ExtensionSplit {
  std::string stem;
  ImportKind kind = ImportKind::none;
};

struct PreparedImportEntry {
  std::string path;
  std::string dir;
  std::string ext;
  std::string stem_name;
  std::string title;
  std::vector<std::string> parent_titles;
  std::string key;
  std::string text;
  size_t depth = 0;
  bool is_all_table = false;
  bool from_archive = false;
  std::string record;           // the page's record, when its archive carries one
  std::optional<size_t> place;  // where a recorded page stood in its archive
};

// "/"-separated, "." and ".." resolved inside the path; a path through a folder that tools and
// archivers add (".git", "__MACOSX", "node_modules", ...) is rejected unless its names are page
// titles (`page_titles`: this program's own archive).
std::optional<std::string> normalize_import_path(std::string_view path, bool page_titles = false);
// A file or folder name that folder and archive imports pass over: hidden names and the folders
// tools build into.
bool is_skipped_import_name(std::string_view name);
// Whether any name of the "/"-separated path is such a name.
bool has_skipped_import_name(std::string_view path);
ExtensionSplit split_import_extension(std::string_view name);
std::optional<std::string> strip_all_suffix(std::string_view name);
std::optional<std::string> strip_export_id_suffix(std::string_view name);
std::string clean_export_name(std::string_view name);
std::vector<std::string> clean_export_path(std::string_view path);
std::string join_path(const std::vector<std::string>& segments);
// The importable entries, in input order, their texts moved over.
std::vector<PreparedImportEntry> prepare_import_entries(std::vector<ImportEntry> entries);
bool compare_import_entries(const PreparedImportEntry& a, const PreparedImportEntry& b);

struct TitleSplit {
  std::string title;
  std::string body;
  std::string icon;  // the title line's leading emoji; empty when it has none
};
TitleSplit split_markdown_title(std::string_view fallback_title, std::string_view text);

// What the importer remembers of a page it created or found.
struct ImportPageRef {
  std::string id;
  std::string title;
  std::string icon;
  bool is_import_folder = false;
};
using PageTable = std::unordered_map<std::string, ImportPageRef>;

struct PageTables {
  PageTable by_stem;
  PageTable by_key;
  PageTable by_file_name;
  PageTable by_title;
  // Keys of by_file_name that more than one page of the import registered.
  std::unordered_set<std::string> shared_file_names;
};

std::string percent_decode_lossy(std::string_view text);
std::string resolve_relative_link_target(std::string_view folder, std::string_view link);
// The paths a link may name inside the import, most likely first: a root-relative link
// ("/media/a.png") names a path from the import's root, then from the root of the folder the
// linking file came in (the first segment of its folder).
std::vector<std::string> link_target_paths(std::string_view folder, std::string_view link);

struct RewrittenLinks {
  std::string html;
  uint32_t count = 0;
};
RewrittenLinks rewrite_relative_md_links(std::string_view html, std::string_view page_id,
                                         std::string_view folder, const PageTables& pages);
// "[[…]]" naming a file of the import becomes a page link: a path from the linking file's folder,
// then from the import's root, then a file name anywhere in the import, ".md" left off or not. A
// wiki link naming none stays text, resolved by title with the page's links. `linked` holds the
// pages the linking page reaches so far: only a wiki link to another page counts.
RewrittenLinks rewrite_wiki_links(std::string_view html, std::string_view page_id,
                                  std::string_view folder, const PageTables& pages,
                                  std::unordered_set<std::string>& linked);
// Both of the above; the pages the relative links reach join `linked`.
RewrittenLinks rewrite_import_links(std::string_view html, std::string_view page_id,
                                    std::string_view folder, const PageTables& pages,
                                    std::unordered_set<std::string>& linked);
// Whether two Markdown texts read as the same blocks.
bool same_markdown_blocks(std::string_view a, std::string_view b);
// A text holding nothing but a table (the lines of one, blank lines between).
bool is_table_text(std::string_view body);
// The blocks whose links a page's links are read from: anchors naming a page, "[[…]]" text.
bool may_carry_link(const Block& block);

std::optional<std::string> resolve_import_image(const ImportImageMap& images,
                                                const ImportImageMap& cleaned,
                                                std::string_view folder, std::string_view source);

// CSV: lines of trimmed cells; lines whose cells are all empty are dropped.
std::vector<std::vector<std::string>> read_csv_lines(std::string_view text);
std::optional<std::string> parse_import_date(std::string_view text);

struct CsvColumn {
  std::string name;
  std::string type;                 // title, text, number, date, checkbox, url, select, status
  std::vector<std::string> labels;  // select and status option labels, in order
};
// The typed columns of a table whose first line is the header.
std::vector<CsvColumn> type_csv_columns(const std::vector<std::vector<std::string>>& lines);
// The colour of the option at this position of a column of this type.
std::string option_colour(std::string_view type, std::string_view label, size_t position);

// How the cells of a table are read: as written, or with the spreadsheet guard a workspace
// archive puts before formula-like cells taken off.
enum class CsvCells { as_written, unguarded };

// Fills the database page; answers lower-cased row title to row id (the first row wins).
Result<std::unordered_map<std::string, std::string>> import_csv_database(
    Connection& conn, std::string_view page_id, std::string_view text, std::string_view now,
    CsvCells cells = CsvCells::as_written);

}  // namespace quirlo
