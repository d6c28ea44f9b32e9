// What the export commands share: writing files whole, and the commands beside the dispatcher.
#pragma once

#include <filesystem>
#include <string_view>

#include "commands/export_commands.h"
#include "db/page_record.h"

namespace quirlo {

// Through a temporary sibling renamed over the target, so a failed write leaves no half file;
// a failure is `prefix` and the system's text.
Status write_export_file(const std::filesystem::path& path, std::string_view bytes,
                         std::string_view prefix);
// The missing folders on the way to `path`.
Status create_parent_folders(const std::filesystem::path& path, std::string_view prefix);

// export_workspace_zip_dialog; the archive is refused past what one import reads (the bounds are
// lowered by tests only).
void register_workspace_archive_command(Dispatcher& dispatcher, const SaveDialog& save_dialog,
                                        const ImportBounds& bounds = {});
// save_export_images.
void register_page_image_command(Dispatcher& dispatcher, const SaveDialog& save_dialog);

}  // namespace quirlo
