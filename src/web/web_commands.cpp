// The commands of this folder as the page calls them.
#include "db/database.h"
#include "web/web.h"

namespace quirlo {

// Registers the four web commands the page can call. Each handler reads its arguments by name and
// hands them to the function that does the work, and TRY returns the first error to the caller.
void register_web_commands(Dispatcher& dispatcher) {
  (void)dispatcher.handle("fetch_url_metadata", [](CommandCall& call) -> Result<Json> {
    std::string url = TRY(call.args().text("url"));
    // Without the flag the reach is AddressReach::any, so a preview the user did not ask for must
    // send publicOnly.
    const bool public_only = TRY(call.args().optional_boolean("publicOnly")).value_or(false);
    return fetch_url_metadata(url, public_only ? AddressReach::public_only : AddressReach::any);
  });
  (void)dispatcher.handle("fetch_web_page", [](CommandCall& call) -> Result<Json> {
    return fetch_web_page(TRY(call.args().text("url")));
  });
  (void)dispatcher.handle("ai_complete", [](CommandCall& call) -> Result<Json> {
    std::string system = TRY(call.args().text("system"));
    std::string prompt = TRY(call.args().text("prompt"));
    return Json(TRY(ai_complete(call.state<Database>(), system, prompt)));
  });
  (void)dispatcher.handle("download_image_asset", [](CommandCall& call) -> Result<Json> {
    std::string url = TRY(call.args().text("url"));
    return Json(TRY(download_image_asset(url)));
  });
}

}  // namespace quirlo
