// The entry operations behind the folder commands, for the commands and their tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "folders/folders.h"

namespace quirlo {

// The name a user typed, trimmed of white space and trailing dots; refused when empty, holding
// one of / \ : * ? " < > | or a control character, or longer than 200 characters.
Result<std::string> validate_entry_name(std::string_view name);

// The lower-cased extension of a name when it is 1 to 10 ASCII letters or digits.
std::optional<std::string> plain_extension(std::string_view name);

Result<FolderEntry> create_folder_entry(std::string_view parent, std::string_view name,
                                        bool is_dir);
Result<FolderEntry> rename_folder_entry(std::string_view path, std::string_view new_name);
Result<FolderEntry> move_folder_entry(std::string_view path, std::string_view target_dir);
Status trash_folder_entry(DesktopOpener& opener, std::string_view path);

}  // namespace quirlo
