// Markdown in and out: the program's own line-based dialect, converted to and from the block
// lists of pages. The conversions are pure functions that never fail: malformed input falls back
// to paragraphs or literal text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/blocks.h"
#include "db/database.h"
#include "db/database_pages.h"
#include "db/pages.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

// One block made from Markdown; the caller assigns id, sort order and times.
struct ParsedBlock {
  std::string block_type;
  std::string content;     // inline HTML; the raw source for "code", "mermaid" and "math"
  std::string plain_text;  // for search and previews
  BlockProps props;
  bool operator==(const ParsedBlock&) const = default;
};

// Never empty: a text without blocks gives one empty paragraph.
std::vector<ParsedBlock> markdown_to_blocks(std::string_view markdown);

// One line of inline Markdown as the editor's HTML. `links` is off only inside a link's label.
std::string inline_markdown_to_html(std::string_view text, bool links = true);
// "&", "<" and ">" as entities; quotes are left alone.
std::string escape_html_text(std::string_view text);
inline constexpr std::string_view kDefaultMarkdownTitle = "导入的 Markdown 页面";
// The trimmed hint, else the first "# " line of the text, else the default import title.
std::string markdown_document_title(std::string_view title_hint, std::string_view markdown);

// Who reads the Markdown written. A page's Markdown file (its export, the mirror, the archive)
// gets page links as "[[title]]" and typed text that CommonMark would read as a tag or an entity
// escaped as "&lt;" or "&amp;", which this program's reader reads back as typed. A local file
// saved back gets text as typed, so that what the user did not touch keeps its bytes; only an
// "&" before "lt;" or "amp;" is escaped. The document writers (HTML, Word, EPUB, LaTeX, OPML)
// get a page link's label as text and every typed "<" or "&" as an entity, so that text never
// reads as a tag or a wiki link.
enum class MarkdownFor { file, local_file, document };

// Typed text as the Markdown for `use` writes it.
std::string markdown_text(std::string_view text, MarkdownFor use);

// The editor's inline HTML as the inline Markdown that inline_markdown_to_html reads back.
std::string inline_html_to_markdown(std::string_view html, MarkdownFor use = MarkdownFor::file);
// The code span that reads back as exactly this code, edge spaces included; empty for none.
std::string code_span_markdown(std::string_view code, MarkdownFor use);

// A page rendered as one Markdown file.
struct MarkdownFile {
  std::string file_name;  // ends in ".md"
  std::string markdown;   // ends in exactly one line feed
  std::string title;      // the page's title as typed, for a document's title
};

MarkdownFile page_to_markdown(const Page& page, const std::vector<Block>& blocks,
                              MarkdownFor use = MarkdownFor::file);
// page_to_markdown's text of a stored page, its blocks read one at a time.
Result<std::string> stored_page_to_markdown(Connection& conn, const Page& page,
                                            MarkdownFor use = MarkdownFor::file);
MarkdownFile database_to_markdown(const Page& page, const DatabaseView& view,
                                  MarkdownFor use = MarkdownFor::file);
// Record lines of one database page kept between mirror renders: a record whose stored cells and
// the columns are unchanged reuses its line, so saving one record renders one line.
struct DatabaseLineMemo {
  struct Line {
    std::string cells_json;
    std::string line;
  };
  std::string page_id;
  std::string columns_key;
  std::unordered_map<std::string, Line> lines;  // by record id
  std::vector<const Line*> order;               // the lines in the table's order
  // The connection's record change list the memo follows (record_changes_version); empty: the
  // next render reads every record's cells.
  std::string changes_version;
};
// database_to_markdown's text for the stored records of a page with these (non-empty) columns.
// Following this connection's record changes, it reads only the records changed since the memo's
// last render; otherwise it reads each record's cells text and parses those the memo lacks.
Result<std::string> database_markdown_with_memo(Connection& conn, const Page& page,
                                                const std::vector<DbColumn>& columns,
                                                DatabaseLineMemo& memo);
std::string markdown_title_line(std::string_view icon, std::string_view title,
                                MarkdownFor use = MarkdownFor::file);
// Characters that are not portable in file names become "_"; an empty result is "Untitled".
std::string markdown_file_name(std::string_view title);
// A database cell as the text of one table cell.
std::string cell_value_to_text(const Json& value);
// Text that stays inside one cell of a Markdown table row.
std::string escape_table_cell(std::string_view text);

// Appends the lines of one block. A document is rendered by calling this once per block in
// order with one counter, which numbers consecutive "numbered" blocks, and one line list.
void blocks_to_markdown(std::string_view block_type, std::string_view content,
                        std::string_view plain_text, const BlockProps& props,
                        uint64_t& numbered_counter, std::vector<std::string>& lines,
                        MarkdownFor use = MarkdownFor::file);

// A stored page as Markdown, read in one transaction under the workspace lock (which the caller
// must not hold). A database page without columns receives its default columns on the way.
Result<MarkdownFile> read_page_markdown(Database& db, std::string_view page_id,
                                        MarkdownFor use = MarkdownFor::file);

// Text files and the folder link graph: the bodies are in markdown/text_files.h and
// markdown/link_graph.h, the shared encoding and path rules in markdown/text_encoding.h and
// markdown/text_paths.h.
class Dispatcher;
// Queues the re-indexing of saved files in the knowledge base; it must not wait for the job.
using ReindexPaths = std::function<void(std::vector<std::string> paths)>;
// open_text_file and save_text_file; a successful save passes its path, as sent, to reindex.
void register_text_file_commands(Dispatcher& dispatcher, ReindexPaths reindex = {});
// folder_md_graph.
void register_link_graph_commands(Dispatcher& dispatcher);

}  // namespace quirlo
