// Block lists of Markdown documents that live outside the workspace (local files and the
// conversion command), and the record the page receives for them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/blocks.h"
#include "markdown/markdown.h"
#include "util/json.h"

namespace quirlo {

struct LocalMarkdownFile {
  std::string file_path;
  std::string file_name;
  std::string title;
  std::string markdown;
  std::vector<Block> blocks;
  std::string updated_at;
  // The encoding the file was read or written in and how it was settled ("chosen", "detected",
  // "guessed"); empty for a conversion that touched no file, and then left out of the JSON.
  std::string encoding;
  std::string encoding_status;
  bool had_errors = false;  // some bytes did not decode and show as U+FFFD ("hadErrors" when set)
};

Json local_markdown_file_to_json(const LocalMarkdownFile& file);
// The same as to_json_text(local_markdown_file_to_json(file)), written without the value tree:
// a long document's blocks make megabytes of it.
std::string local_markdown_file_json_text(const LocalMarkdownFile& file);

// Fresh ids, positions as sort orders, the given time as both times.
std::vector<Block> blocks_from_parsed(std::vector<ParsedBlock> parsed, std::string_view page_id,
                                      std::string_view time);
// The items as blocks of the page; never empty (no items give one empty paragraph).
std::vector<Block> blocks_from_save_items(std::string_view page_id, const SaveBlockItems& items,
                                          std::string_view time);
// The items in the given order, without a title line; empty text for empty Markdown.
std::string block_items_to_markdown(const SaveBlockItems& items);

// Image blocks that point at image files beside the Markdown file get the file as a data URL
// (so the web view can show it) and keep the written source in localSrc.
void local_image_to_data_url(std::vector<Block>& blocks, std::string_view markdown_path);

struct LocalMarkdownTitle {
  std::string file_name;
  std::string title;
};
LocalMarkdownTitle local_markdown_title(std::string_view path, std::string_view markdown);

}  // namespace quirlo
