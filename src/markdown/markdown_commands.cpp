/*
 * Registers handlers that turn command arguments into calls on the Markdown functions and their
 * results into JSON. A missing or malformed argument leaves through TRY as the command's error,
 * before any page is read or written. Export and import pass the Database itself on, the full sync
 * locks it here first, and conversion touches no database.
 */
#include "markdown/markdown_commands.h"

#include "markdown/mirror.h"
#include "markdown/page_markdown.h"
#include "util/json_text.h"

namespace quirlo {

// The import handler keeps a reference to `hooks`, so it must outlive every later call through
// `dispatcher`.
void register_markdown_page_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks) {
  (void)dispatcher.handle("export_page_markdown", [](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string id = TRY(call.args().text("id"));
    MarkdownFile file = TRY(read_page_markdown(db, id));
    return Json{{"filename", file.file_name}, {"markdown", file.markdown}};
  });
  (void)dispatcher.handle("import_markdown_page", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string title = TRY(call.args().text("title"));
    std::string markdown = TRY(call.args().text("markdown"));
    std::optional<std::string> parent_id = TRY(call.args().optional_text("parentId"));
    return page_to_json(TRY(import_markdown_page(db, hooks, title, markdown, parent_id)));
  });
  (void)dispatcher.handle("convert_markdown_blocks", [](CommandCall& call) -> Result<Json> {
    // Both inputs are optional: Markdown wins over blocks, and with neither the answer holds one
    // empty paragraph.
    std::optional<std::string> markdown = TRY(call.args().optional_text("markdown"));
    std::optional<SaveBlockItems> blocks =
        TRY(call.args().optional_decode("blocks", read_save_block_items));
    std::optional<std::string> page_id = TRY(call.args().optional_text("pageId"));
    return json_text_value(
        local_markdown_file_json_text(convert_markdown_blocks(markdown, blocks, page_id)));
  });
  // The full mirror on request, whatever the auto-sync setting says.
  (void)dispatcher.handle("sync_all_pages_to_markdown", [](CommandCall& call) -> Result<Json> {
    // Held until the mirror is written, so folder setting and pages are read under one lock.
    DbGuard guard = TRY(lock_db(call.state<Database>()));
    // No mirror folder: a workspace without storage configuration has nowhere to write.
    if (guard->config.markdown_sync_dir.empty()) return Json(0);
    return Json(TRY(mirror_workspace_pages(*guard, guard->config.markdown_sync_dir)));
  });
}

}  // namespace quirlo
