/*
 * Binds the page-tree command names to the functions of page_tree.h. A handler takes the Database
 * from the call's state, decodes the arguments it needs and passes them on; an argument that fails
 * to decode returns through TRY before the operation runs. The writing commands and their hooks
 * are joined by reference, so the WorkspaceHooks given at registration must outlive the
 * dispatcher's last call.
 */
#include <cstdio>
#include <cstdlib>

#include "commands/page_tree.h"
#include "commands/registration.h"

namespace quirlo {
namespace {

// Registration only fails for a name outside the catalogue or a second handler: a build fault.
void register_or_abort(Dispatcher& dispatcher, std::string_view name, CommandHandler handler) {
  Status registered = dispatcher.handle(name, std::move(handler));
  if (registered.ok()) return;
  std::fprintf(stderr, "[Quirlo] %s\n", registered.error().text().c_str());
  std::abort();
}

// A command that takes only the workspace.
void handle_reader(Dispatcher& dispatcher, std::string_view name, Result<Json> (*read)(Database&)) {
  // Only the function pointer is captured, and the database is looked up at each call, so nothing
  // here ties the handler to one workspace.
  register_or_abort(dispatcher, name,
                    [read](CommandCall& call) { return read(call.state<Database>()); });
}

// A command that takes the workspace and one page id.
using PageIdCommand = Result<Json> (*)(Database&, WorkspaceHooks&, std::string_view);
void handle_page_command(Dispatcher& dispatcher, WorkspaceHooks& hooks, std::string_view name,
                         PageIdCommand run) {
  register_or_abort(dispatcher, name, [&hooks, run](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    // The operation takes a view, so the text is held in a local that lives until run returns.
    const std::string id = TRY(call.args().text("id"));
    return run(db, hooks, id);
  });
}

}  // namespace

void register_page_tree_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks) {
  register_or_abort(dispatcher, "list_pages", [](CommandCall& call) -> Result<Json> {
    const std::optional<std::string> form = TRY(call.args().optional_text("form"));
    if (form && *form != "rows") return AppError::validation("form must be \"rows\"");
    // Past the check above a form that is present can only be "rows", so presence alone picks the
    // form; absent gives records.
    return list_pages(call.state<Database>(), form ? PageListForm::rows : PageListForm::records);
  });
  handle_reader(dispatcher, "list_trashed_pages", list_trashed_pages);
  handle_reader(dispatcher, "list_open_todos", list_open_todos);
  handle_reader(dispatcher, "list_page_links", list_page_links);
  register_or_abort(dispatcher, "get_page_detail", [](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    const std::string id = TRY(call.args().text("id"));
    const std::optional<uint64_t> from = TRY(call.args().optional_u64("from"));
    const std::optional<uint64_t> limit = TRY(call.args().optional_u64("limit"));
    // A range is built as soon as either bound is given: a limit of 50 alone becomes {0, 50}, and
    // a from of 40 alone leaves the limit open. An explicit from of 0 also counts, so it does not
    // give the full detail.
    if (!from && !limit) return get_page_detail(db, id);
    return get_page_detail(db, id, BlockRange{from.value_or(0), limit});
  });
  register_or_abort(dispatcher, "create_page", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    const CreatePageInput input = TRY(call.args().decode("input", read_create_page_input));
    return create_page(db, hooks, input);
  });
  register_or_abort(dispatcher, "update_page", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    // Read before the patch, so a call that lacks both is answered with the error for id.
    const std::string id = TRY(call.args().text("id"));
    const UpdatePagePatch patch = TRY(call.args().decode("patch", read_update_page_patch));
    return update_page(db, hooks, id, patch);
  });
  handle_page_command(dispatcher, hooks, "trash_page", trash_page);
  handle_page_command(dispatcher, hooks, "restore_page", restore_page);
  handle_page_command(dispatcher, hooks, "delete_page_permanently", delete_page_permanently);
  handle_page_command(dispatcher, hooks, "duplicate_page", duplicate_page);
  // Registered by hand because it needs the hooks but no page id, which fits neither helper above.
  register_or_abort(dispatcher, "empty_trash", [&hooks](CommandCall& call) {
    return empty_trash(call.state<Database>(), hooks);
  });
}

}  // namespace quirlo
