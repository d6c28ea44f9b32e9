// The image and attachment store: files that pages paste, drop or attach, kept in the assets
// folder of the data directory (or beside a local note), and the commands that reach them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "dispatch/dispatcher.h"
#include "util/desktop_opener.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

// The assets folder of the open workspace; empty when the Database holds no data directory.
Result<std::optional<std::filesystem::path>> database_assets_dir(Database& db);

// "data:<mime>;base64,<Base64 of the bytes>".
std::string image_data_url(std::string_view mime, std::string_view bytes);

struct StoredImage {
  std::string file_path;  // the name the image is known by (no file is written)
  std::string data_url;
};

// An image given as Base64 (bare or as a whole data URL), as the page keeps it: its data URL,
// under a new stamped name made from the hint.
Result<StoredImage> store_image_data(std::string_view name_hint, std::string_view payload,
                                     std::string_view mime_type);
// The data URL of image bytes already decoded (anything but an image type is shown as PNG).
Result<std::string> image_asset_url(std::string_view bytes, std::string_view mime_type);

// Writes an image into the "assets" folder beside a local note, under a free stamped name.
// Answers {relativePath, filePath, displayUrl}.
Result<Json> save_local_note_image(std::string_view note_path, std::string_view file_name,
                                   std::string_view data_base64, std::string_view mime_type);

// Writes Base64 file contents into the attachments folder and answers the attachment item;
// small images become image assets and carry their data URL.
Result<Json> attach_file_bytes(Database& db, std::string_view file_name,
                               std::string_view data_base64);

// Copies each file into the attachments folder; answers {items, errors}, one error text per path
// that could not be attached.
Json attach_paths(Database& db, const std::vector<std::string>& paths);

void register_attachment_commands(Dispatcher& dispatcher, const StateRegistry& states);

// A path the page keeps (relative to the assets folder, "/" or a backslash between parts) as an
// existing file there; a ".." part or a leading slash is refused, so it never leaves the folder.
Result<std::filesystem::path> resolve_asset_rel_path(Database& db, std::string_view rel_path);

// open_attachment, reveal_attachment, attachment_exists and open_external_url. `opener` must
// outlive the dispatcher.
void register_attachment_opening_commands(Dispatcher& dispatcher, DesktopOpener& opener);

}  // namespace quirlo
