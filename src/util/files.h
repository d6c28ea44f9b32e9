// File helpers: atomic writes, bounded reads, system error texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "util/error.h"

namespace quirlo {

// "IO error" carrying the system's text for an error number or code.
AppError io_error(int err);
AppError io_error(const std::error_code& ec);

// Whether a write waits until the bytes are on the disk. Files that are rebuilt from the
// workspace anyway (the Markdown mirror) skip the wait: a crash loses only what the next rebuild
// writes again.
enum class Flush { to_disk, skip };

// A fresh name for a temporary file beside path: "<name>.quirlo-tmp-<12 hex>", or
// ".<12 hex>.quirlo-tmp" when that name with `reserve` more bytes would pass the 255-byte limit:
// a name the leftover sweep knows as a temporary file of this program.
std::filesystem::path temporary_sibling(const std::filesystem::path& path, size_t reserve = 0);

// Writes through a temporary sibling: write, flush to disk, rename over the target, flush the
// folder. A reader never sees a half-written file. The mode applies to a new file; an existing
// target keeps its own. A symbolic link is followed: the file it leads to is replaced.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                         mode_t new_file_mode = 0644, Flush flush = Flush::to_disk);
// Writes the bytes into a new file (an existing one is an error) without waiting for the disk;
// a file cut short by a failure is deleted.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes,
                      mode_t mode = 0644);
// Copies a regular file through a temporary sibling: copy, keep the source's mode and times,
// flush, rename over the target, flush the folder. A killed copy never leaves a cut file at `to`.
Status copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to);
// True when both files can be read and hold the same bytes.
bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b);
// Appends to the file, made with the mode when missing, and flushes the bytes to disk; a final
// symbolic link is refused. After a crash the file may end in a prefix of the bytes.
Status append_file_synced(const std::filesystem::path& path, std::string_view bytes,
                          mode_t new_file_mode = 0644);

// Creates the folder and its missing ancestors; an existing folder is no error.
Status create_folders(const std::filesystem::path& folder);

// Flushes a folder's entries to disk; failures are ignored.
void sync_folder(const std::filesystem::path& folder);

// Flushes a finished temporary file to disk and renames it to target, which must not exist yet
// (an existing target is an error and stays as it is), then flushes the folder.
Status publish_new_file(const std::filesystem::path& temp, const std::filesystem::path& target);

// Flushes every file written on the file system that holds the path (syncfs): one flush for a
// run of many files instead of one per file. Reports a write the system could not complete.
Status sync_file_system(const std::filesystem::path& path);

// A time in nanoseconds, on the clock that stamps file changes, later than the stamp of any
// change made before the call: files changed from now on carry it or a later one.
int64_t file_clock_after_changes_ns();
// True when the folder and everything below it (links not followed) last changed before the
// time; false when anything changed at or after it, or when part of the tree cannot be read.
bool tree_unchanged_since(const std::filesystem::path& folder, int64_t since_ns);

// Whether a read opens what a final symbolic link leads to.
enum class FinalLink { follow, refuse };

// Reads a regular file; more than max_bytes is refused, having read at most one byte past it.
Result<std::string> read_file(const std::filesystem::path& path,
                              size_t max_bytes = static_cast<size_t>(1) << 30,
                              FinalLink link = FinalLink::follow);

// True when the path's metadata can be read (following links).
bool path_exists(const std::filesystem::path& path);
bool is_regular_file(const std::filesystem::path& path);
bool is_directory(const std::filesystem::path& path);
// True when both paths lead to the same file (device and inode), whatever their spelling.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// A folder that only this user can enter, and not a link to one.
Status check_private_folder(const std::filesystem::path& folder);
// "quirlo-<uid>" in the temporary folder (`temporary_dir`, the value of TMPDIR, when it is
// absolute, else /tmp), made 0700 when missing and refused when it is not private.
Result<std::filesystem::path> private_temp_folder(const char* temporary_dir);

}  // namespace quirlo
