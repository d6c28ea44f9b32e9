// Safe file names for the assets folder: the portable rule shared by every store that writes files
// named after user text, the attachment rule, and the name of a second attachment with a taken
// name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quirlo {

// The folder that holds pasted images and attachments inside a data directory.
std::filesystem::path assets_dir_for(const std::filesystem::path& data_dir);

// A name every common file system accepts: the nine reserved ASCII characters and control
// characters become "_", white space and trailing dots and spaces go, an empty result becomes
// "Untitled" and a device name (CON, COM1, ...) gets a leading "_". No length limit.
std::string sanitize_file_name(std::string_view name);

// The stored name of an attachment: the last component of a name or path, reserved and control
// characters replaced, white space and then dots trimmed at both ends, "附件" when nothing is
// left, at most 120 characters.
std::string sanitize_attachment_name(std::string_view name);

// Where a new attachment goes in the folder: the name itself when nothing is there yet, else
// "<stem>-<local time stamp>-<six random hex digits>" with the extension kept.
std::filesystem::path unique_attachment_path(const std::filesystem::path& folder,
                                             const std::string& stored_name);

// The image type a lower-cased file name's ending stands for ("a.png" is "image/png").
std::optional<std::string_view> image_mime_by_extension(std::string_view lower_name);

}  // namespace quirlo
