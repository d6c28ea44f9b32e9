/*
 * Connects the sync server's commands to the functions that do the work. Each handler first reads
 * its arguments, then calls into the account, publishing or inbox code with the shared Database,
 * and finally shapes the result as JSON. TRY ends a handler at the first error, so a missing or
 * mistyped argument is reported before any setting is read or request sent.
 */
#include "sync/server_commands.h"

#include "sync/publishing.h"
#include "sync/server_account.h"
#include "sync/server_inbox.h"

namespace quirlo {

void register_server_commands(Dispatcher& dispatcher) {
  (void)dispatcher.handle("x_c3", [](CommandCall& call) -> Result<Json> {
    bool official = TRY(call.args().boolean("official"));
    std::string action = TRY(call.args().text("action"));
    std::string email = TRY(call.args().text("email"));
    std::string password = TRY(call.args().text("password"));
    AccountInfo account =
        TRY(sign_in_sync_server(call.state<Database>(), official, action, email, password));
    // The answer is built from AccountInfo, which has no token member, so the token just stored
    // cannot reach the caller this way.
    return account_info_json(account);
  });
  (void)dispatcher.handle("x_c4", [](CommandCall& call) -> Result<Json> {
    bool official = TRY(call.args().boolean("official"));
    return account_info_json(TRY(read_sync_account(call.state<Database>(), official)));
  });
  (void)dispatcher.handle("publish_page_web", [](CommandCall& call) -> Result<Json> {
    std::string page_id = TRY(call.args().text("pageId"));
    std::string title = TRY(call.args().text("title"));
    std::string html = TRY(call.args().text("html"));
    PublishResult result = TRY(publish_page_web(call.state<Database>(), page_id, title, html));
    Json out = Json::object();
    out["url"] = result.url;
    out["slug"] = result.slug;
    return out;
  });
  (void)dispatcher.handle("unpublish_page_web", [](CommandCall& call) -> Result<Json> {
    std::string page_id = TRY(call.args().text("pageId"));
    TRY_STATUS(unpublish_page_web(call.state<Database>(), page_id));
    return Json(nullptr);
  });
  (void)dispatcher.handle("published_page_url", [](CommandCall& call) -> Result<Json> {
    std::string page_id = TRY(call.args().text("pageId"));
    std::optional<std::string> url = published_page_url(call.state<Database>(), page_id);
    // A page without an address answers null, not an error, so callers must expect both.
    return url ? Json(*url) : Json(nullptr);
  });
  (void)dispatcher.handle("server_inbox_pull", [](CommandCall& call) -> Result<Json> {
    return inbox_items_json(TRY(pull_server_inbox(call.state<Database>())));
  });
  (void)dispatcher.handle("server_inbox_ack", [](CommandCall& call) -> Result<Json> {
    // The whole list is decoded before the first id is sent: with [1, "1x"] the command fails and
    // 1 is not acknowledged either.
    std::vector<int64_t> ids = TRY(call.args().decode("ids", read_inbox_ids));
    TRY_STATUS(ack_server_inbox(call.state<Database>(), ids));
    return Json(nullptr);
  });
}

}  // namespace quirlo
