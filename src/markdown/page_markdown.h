// Bodies of the Markdown page commands: a stored page as Markdown, a new page from Markdown,
// and the conversion between Markdown and block lists that touches no workspace.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/hooks.h"
#include "db/pages.h"
#include "markdown/local_blocks.h"

namespace quirlo {

// Page, blocks and links in one transaction; then the page's mirror file (lock still held) and
// its indexing (lock released).
Result<Page> import_markdown_page(Database& db, WorkspaceHooks& hooks, const std::string& title,
                                  const std::string& markdown,
                                  const std::optional<std::string>& parent_id);

// Given Markdown wins over given blocks; a page id starting "local:" names the file whose folder
// relative images are read from.
LocalMarkdownFile convert_markdown_blocks(const std::optional<std::string>& markdown,
                                          const std::optional<SaveBlockItems>& blocks,
                                          const std::optional<std::string>& page_id);

}  // namespace quirlo
