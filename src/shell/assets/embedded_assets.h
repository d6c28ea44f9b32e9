// The interface files built into the program, and how a request path finds one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirlo {

struct EmbeddedAssetEntry {
  std::string_view key;  // "/index.html", "/assets/<name>-<hash>.js"
  std::string_view content_type;
  std::string_view script_hash;  // "'sha256-…'" for scripts, empty otherwise
  const unsigned char* brotli;   // compressed bytes
  size_t brotli_size;
};

// Sorted by key.
const std::vector<EmbeddedAssetEntry>& embedded_asset_entries();

struct EmbeddedFile {
  std::string key;
  std::string content_type;
  std::string bytes;
};

// The uncompressed file for an exact key, or nothing (also for a damaged stream).
std::optional<EmbeddedFile> embedded_asset_get(std::string_view key);

// The entry a request path resolves to, by the steps of resolve_embedded_request, still
// compressed; nullptr when there is none.
const EmbeddedAssetEntry* resolve_embedded_entry(std::string_view request_path);

// The entry's file, uncompressed; nothing for a damaged stream.
std::optional<EmbeddedFile> decompress_entry(const EmbeddedAssetEntry& entry);

// Resolves a request path: a trailing "/" dropped and percent-escapes decoded; then the path,
// the path + ".html", the path + "/index.html", and finally the start page.
std::optional<EmbeddedFile> resolve_embedded_request(std::string_view request_path);

// A file under /assets/ asked for by its own name is named by its content, so it never changes
// and goes out with this caching.
inline constexpr const char* kImmutableCaching = "public, max-age=31536000, immutable";
inline bool is_immutable_asset(std::string_view request_path, std::string_view key) {
  return key.starts_with("/assets/") && request_path == key;
}

// The source hashes of every script of the build, sorted.
std::vector<std::string> embedded_script_hashes();

}  // namespace quirlo
