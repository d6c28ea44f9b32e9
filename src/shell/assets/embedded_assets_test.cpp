/*
 * Checks path resolution and the packed table against the interface build linked into the test,
 * which must contain a start page.
 */
#include "shell/assets/embedded_assets.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

TEST(EmbeddedAssets, RequestPathsResolveWithFallbacks) {
  auto index = embedded_asset_get("/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_NE(index->bytes.find("<div id=\"root\""), std::string::npos);
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  // The resolver falls back to the start page for unknown paths, whereas the exact lookup at the
  // end of the test must find nothing.
  for (const char* path :
       {"", "/", "index.html", "/assets/missing.js", "/some/folder/", "%2Findex.html"}) {
    auto file = resolve_embedded_request(path);
    ASSERT_TRUE(file.has_value()) << path;
    EXPECT_EQ(file->key, "/index.html") << path;
  }
  EXPECT_FALSE(embedded_asset_get("/nope").has_value());
}

TEST(EmbeddedAssets, EveryEntryDecompressesAndScriptsCarryHashes) {
  for (const auto& entry : embedded_asset_entries()) {
    auto file = embedded_asset_get(entry.key);
    ASSERT_TRUE(file.has_value()) << entry.key;
    bool script = entry.key.ends_with(".js");
    EXPECT_EQ(!entry.script_hash.empty(), script) << entry.key;
    // 8 characters of "'sha256-", 44 of base64 and the closing quote.
    if (script) EXPECT_EQ(entry.script_hash.size(), 53u) << entry.key;
  }
}

}  // namespace
}  // namespace quirlo
