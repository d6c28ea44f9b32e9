/*
 * Reads a mirror folder's manifest from disk, writes it back, and holds it in memory as one text
 * buffer with a sorted slot index. Loading parses the JSON object, filters its paths, then replays
 * the journal if its first line matches the exact manifest bytes just read. Writing goes the other
 * way: a plain map is packed first, the packed form is printed as JSON, and the journal is dropped
 * once the new file is written. In the packed form, lookups and changes share one binary search,
 * and replaced or erased text stays in the buffer until more than half of it is unused.
 */
#include "markdown/mirror_manifest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "db/storage_config.h"
#include "util/files.h"
#include "util/json.h"
#include "util/json_text.h"
#include "util/unicode.h"

namespace quirlo {

namespace fs = std::filesystem;

namespace {

// A manifest larger than this is not one the mirror wrote; the same holds for its journal.
constexpr size_t kMaxManifestBytes = size_t{64} * 1024 * 1024;

// The rename comes first so that a manifest under the legacy name is found by the read that
// follows. The text is returned unparsed because the journal header is computed over these exact
// bytes.
Result<std::string> read_manifest_text(const fs::path& folder) {
  rename_legacy_file(folder, kLegacySyncManifestName, kSyncManifestName);
  return read_file(folder / kSyncManifestName, kMaxManifestBytes);
}

SyncManifest manifest_from_text(const Result<std::string>& text) {
  if (!text.ok() || !is_valid_utf8(*text)) return {};
  Result<Json> value = parse_json(*text);
  if (!value.ok() || !value->is_object()) return {};
  SyncManifest manifest;
  for (const auto& [page_id, relative] : value->items()) {
    // A value that is not a string discards the whole manifest, while a string that is not an
    // acceptable path costs just its own entry.
    if (!relative.is_string()) return {};
    const std::string& path = relative.get_ref<const std::string&>();
    if (is_safe_mirror_path(path)) manifest.emplace(page_id, path);
  }
  return manifest;
}

std::string manifest_text(const PackedManifest& manifest) {
  // Written straight, not built as a value first: at 50,000 pages the object's members and the
  // text grown step by step held about 20 MB at the end of the launch's mirror.
  if (manifest.size() == 0) return "{}";
  // 4 bytes cover the opening and closing braces with their newlines; the 10 per entry are two
  // spaces, four quotes, a colon and space, and a comma and newline. For "a" and "A.md" this
  // reserves 4 + 1 + 4 + 10 = 19 and the text takes 17, as the first entry has no comma. Escaped
  // characters can exceed the estimate, and the string then grows.
  size_t bytes = 4;
  for (size_t i = 0; i < manifest.size(); ++i) {
    const PackedManifest::Entry entry = manifest.at(i);
    bytes += entry.page_id.size() + entry.path.size() + 10;
  }
  std::string out;
  out.reserve(bytes);
  out += "{\n";
  for (size_t i = 0; i < manifest.size(); ++i) {
    const PackedManifest::Entry entry = manifest.at(i);
    if (i > 0) out += ",\n";
    out += "  ";
    append_json_string(out, entry.page_id);
    out += ": ";
    append_json_string(out, entry.path);
  }
  out += "\n}";
  return out;
}

// The journal's first line: which manifest text it extends (its length and FNV-1a digest).
std::string journal_header(std::string_view manifest) {
  uint64_t digest = 0xcbf29ce484222325ULL;
  for (unsigned char byte : manifest) digest = (digest ^ byte) * 0x100000001b3ULL;
  // For a text of up to kMaxManifestBytes the length has at most 8 digits, so the line needs 52
  // characters plus the NUL.
  char line[64];
  std::snprintf(line, sizeof line, "quirlo-manifest-journal 1 %zu %016llx\n", manifest.size(),
                static_cast<unsigned long long>(digest));
  return line;
}

// Applies the journal's complete lines to the manifest while they read as changes; what follows a
// damaged or torn line is ignored.
void apply_journal(std::string_view journal, std::string_view header, SyncManifest& manifest) {
  // The header ends in a newline, so after a match the position stands at the start of the first
  // change. A change is a two-element array: ["id","A.md"] sets a path and ["id",null] removes the
  // page. Later lines override earlier ones.
  if (!journal.starts_with(header)) return;
  size_t at = header.size();
  while (at < journal.size()) {
    const size_t end = journal.find('\n', at);
    // Without its newline the last line may be cut short, so it is not applied even if it would
    // parse.
    if (end == std::string_view::npos) return;
    Result<Json> line = parse_json(journal.substr(at, end - at));
    if (!line.ok() || !line->is_array() || line->size() != 2 || !(*line)[0].is_string()) return;
    const std::string& page_id = (*line)[0].get_ref<const std::string&>();
    const Json& path = (*line)[1];
    if (path.is_null()) {
      manifest.erase(page_id);
    } else if (path.is_string() && is_safe_mirror_path(path.get_ref<const std::string&>())) {
      manifest[page_id] = path.get<std::string>();
    } else {
      return;
    }
    at = end + 1;
  }
}

void remove_journal(const fs::path& folder) {
  // The error_code overload reports failures without throwing, and a missing journal does not
  // count as one.
  std::error_code ignored;
  fs::remove(folder / kSyncManifestJournalName, ignored);
}

}  // namespace

bool is_safe_mirror_path(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos)
    return false;
  size_t start = 0;
  while (true) {
    size_t slash = relative.find('/', start);
    std::string_view part = relative.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    // The last component needs a name before the extension: ".md" has 3 characters and is refused,
    // "A.md" passes. A trailing slash, as in "A/", leaves an empty last part and is refused above.
    if (slash == std::string_view::npos) return part.size() > 3 && part.ends_with(".md");
    start = slash + 1;
  }
}

SyncManifest load_sync_manifest(const fs::path& folder) {
  Result<std::string> text = read_manifest_text(folder);
  SyncManifest manifest = manifest_from_text(text);
  // Without manifest text there is nothing to compare the journal header with, so the journal is
  // not read.
  if (!text.ok()) return manifest;
  Result<std::string> journal = read_file(folder / kSyncManifestJournalName, kMaxManifestBytes);
  if (journal.ok()) apply_journal(*journal, journal_header(*text), manifest);
  return manifest;
}

void write_sync_manifest(const fs::path& folder, const SyncManifest& manifest) {
  write_packed_manifest(folder, PackedManifest(manifest));
}

void remove_sync_manifest(const fs::path& folder) {
  std::error_code ignored;
  fs::remove(folder / kSyncManifestName, ignored);
  fs::remove(folder / kLegacySyncManifestName, ignored);
  remove_journal(folder);
}

// If the write fails, the journal stays, since it still holds changes to the old manifest.
void write_packed_manifest(const fs::path& folder, const PackedManifest& manifest) {
  // The journal goes after the new manifest is in place: it names the old one, so a crash in
  // between leaves it ignored rather than applied to the wrong file.
  if (write_file_atomic(folder / kSyncManifestName, manifest_text(manifest)).ok())
    remove_journal(folder);
}

// Nothing is sorted here: the map's iteration order must be page id order, which lower_bound
// depends on.
PackedManifest::PackedManifest(const SyncManifest& manifest) {
  size_t bytes = 0;
  for (const auto& [page_id, path] : manifest) bytes += page_id.size() + path.size();
  text_.reserve(bytes);
  slots_.reserve(manifest.size());
  for (const auto& [page_id, path] : manifest) push_back(page_id, path);
}

PackedManifest::PackedManifest(std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.page_id < b.page_id; });
  size_t bytes = 0;
  for (const Entry& entry : entries) bytes += entry.page_id.size() + entry.path.size();
  text_.reserve(bytes);
  slots_.reserve(entries.size());
  for (const Entry& entry : entries) push_back(entry.page_id, entry.path);
}

void PackedManifest::push_back(std::string_view page_id, std::string_view path) {
  const uint32_t at = append(page_id, path);
  slots_.push_back({at, static_cast<uint32_t>(page_id.size()), static_cast<uint32_t>(path.size())});
}

// The index must be below size(); it is not checked. A slot {10, 3, 4} gives the id from bytes 10
// to 12 and the path from bytes 13 to 16.
PackedManifest::Entry PackedManifest::at(size_t index) const {
  const Slot& slot = slots_[index];
  const std::string_view text(text_);
  return {text.substr(slot.at, slot.id_size), text.substr(slot.at + slot.id_size, slot.path_size)};
}

// Gives the first slot whose id is not less than page_id, or the end. Callers must still compare
// the id; for an absent one this is where set inserts it.
std::vector<PackedManifest::Slot>::const_iterator PackedManifest::lower_bound(
    std::string_view page_id) const {
  return std::lower_bound(slots_.begin(), slots_.end(), page_id,
                          [this](const Slot& slot, std::string_view id) {
                            return std::string_view(text_).substr(slot.at, slot.id_size) < id;
                          });
}

std::optional<std::string_view> PackedManifest::find(std::string_view page_id) const {
  auto found = lower_bound(page_id);
  if (found == slots_.end()) return std::nullopt;
  const Entry entry = at(static_cast<size_t>(found - slots_.begin()));
  if (entry.page_id != page_id) return std::nullopt;
  return entry.path;
}

uint32_t PackedManifest::append(std::string_view page_id, std::string_view path) {
  const size_t at = text_.size();
  text_.append(page_id).append(path);
  return static_cast<uint32_t>(at);
}

void PackedManifest::set(std::string_view page_id, std::string_view path) {
  const size_t index = static_cast<size_t>(lower_bound(page_id) - slots_.begin());
  const bool present = index < slots_.size() && at(index).page_id == page_id;
  // Setting an unchanged path returns early, so it adds no text and leaves earlier views valid.
  if (present && at(index).path == path) return;
  // Copies first: the views may point into text_, which the append can move.
  const std::string id_copy(page_id);
  const std::string path_copy(path);
  const Slot slot{append(id_copy, path_copy), static_cast<uint32_t>(id_copy.size()),
                  static_cast<uint32_t>(path_copy.size())};
  if (present) {
    // The old text stays in the buffer and is merely counted, so the count must be taken before
    // the slot is overwritten.
    unused_ += slots_[index].id_size + slots_[index].path_size;
    slots_[index] = slot;
  } else {
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(index), slot);
  }
  if (unused_ > text_.size() / 2) compact();
}

void PackedManifest::erase(std::string_view page_id) {
  auto found = lower_bound(page_id);
  if (found == slots_.end() || at(static_cast<size_t>(found - slots_.begin())).page_id != page_id)
    return;
  // Counted before the erase, which invalidates found.
  unused_ += found->id_size + found->path_size;
  slots_.erase(found);
  if (unused_ > text_.size() / 2) compact();
}

void PackedManifest::compact() {
  std::string text;
  text.reserve(text_.size() - unused_);
  // Copying in slot order also puts the text in page id order. Each slot's old offset is used for
  // the copy before it is replaced.
  for (Slot& slot : slots_) {
    const size_t at = text.size();
    text.append(text_, slot.at, slot.id_size + slot.path_size);
    slot.at = static_cast<uint32_t>(at);
  }
  text_ = std::move(text);
  unused_ = 0;
}

}  // namespace quirlo
