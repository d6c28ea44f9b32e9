/*
 * Finds a file for a request path in the embedded table and unpacks it. The path is decoded and
 * trimmed, then candidate keys are looked up by binary search until one matches. Choosing an entry
 * is separate from decompressing it, so a caller can inspect the entry first. Nothing unpacked is
 * kept: each request for a file decompresses it again.
 */
#include "shell/assets/embedded_assets.h"
#include "util/percent_encoding.h"

#include <brotli/decode.h>
#include <algorithm>

namespace quirlo {
namespace {

std::optional<std::string> decompress(const unsigned char* data, size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  out.resize(std::max<size_t>(size, 4096));
  size_t used = 0;
  const uint8_t* next_in = data;
  size_t avail_in = size;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The output doubles whenever it is full: 3,000 packed bytes that unpack to 10,000 go through
  // buffers of 4,096, 8,192 and 16,384. next_out is taken afresh each turn because the resize may
  // move the string's storage. Input that ends early asks for more input, which leaves the loop
  // and is refused below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    if (used == out.size()) out.resize(out.size() * 2);
    size_t avail_out = out.size() - used;
    auto* next_out = reinterpret_cast<uint8_t*>(out.data() + used);
    result =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    used = out.size() - avail_out;
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  out.resize(used);
  return out;
}

}  // namespace

namespace {

const EmbeddedAssetEntry* find_entry(std::string_view key) {
  const auto& entries = embedded_asset_entries();
  auto it =
      std::lower_bound(entries.begin(), entries.end(), key,
                       [](const EmbeddedAssetEntry& e, std::string_view k) { return e.key < k; });
  // The search gives the first key not below the wanted one, which may be a different key.
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

}  // namespace

std::optional<EmbeddedFile> decompress_entry(const EmbeddedAssetEntry& entry) {
  auto bytes = decompress(entry.brotli, entry.brotli_size);
  if (!bytes) return std::nullopt;
  return EmbeddedFile{std::string(entry.key), std::string(entry.content_type), std::move(*bytes)};
}

std::optional<EmbeddedFile> embedded_asset_get(std::string_view key) {
  const EmbeddedAssetEntry* entry = find_entry(key);
  if (entry == nullptr) return std::nullopt;
  return decompress_entry(*entry);
}

const EmbeddedAssetEntry* resolve_embedded_entry(std::string_view request_path) {
  // Decoding comes before trimming, so an escaped slash at either end is dropped too:
  // "%2Findex.html" becomes "index.html".
  std::string path = percent_decode(request_path);
  while (!path.empty() && path.back() == '/') path.pop_back();
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  if (path.empty()) path = "index.html";
  // "docs/" tries "/docs", "/docs.html", "/docs/index.html" and then the start page, so nullptr
  // means the table has no start page.
  for (const std::string& candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if (const EmbeddedAssetEntry* entry = find_entry(candidate)) return entry;
  }
  return nullptr;
}

std::optional<EmbeddedFile> resolve_embedded_request(std::string_view request_path) {
  const EmbeddedAssetEntry* entry = resolve_embedded_entry(request_path);
  if (entry == nullptr) return std::nullopt;
  return decompress_entry(*entry);
}

std::vector<std::string> embedded_script_hashes() {
  std::vector<std::string> out;
  for (const auto& e : embedded_asset_entries())
    if (!e.script_hash.empty()) out.emplace_back(e.script_hash);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quirlo
