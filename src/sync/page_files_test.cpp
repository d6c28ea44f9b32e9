/*
 * Checks the vault and page file code in two ways: against stored files whose content and hashes
 * must stay fixed, and by writing and reading back records, partly through an in-memory store. The
 * golden test rebuilds one page in code and compares it with what the files yield, so golden_page,
 * the hashes and the test data have to change together. The vault tests open a store, inspect the
 * raw file it then holds and open it again; one uses the store's fault hook to slip in a rival
 * vault halfway through.
 */
#include "sync/page_files.h"

#include <gtest/gtest.h>

#include "sync/memory_store_testing.h"
#include "util/files.h"

namespace quirlo {
namespace {

// The timestamps are fixed, not taken from the clock, so two calls with the same id give equal
// pages and equal hashes.
PageSnapshot small_page(const std::string& id = "p1") {
  PageSnapshot s;
  s.page.id = id;
  s.page.title = "标题";
  s.page.page_type = "doc";
  s.page.created_at = s.page.updated_at = "2024-05-01T10:00:00.000Z";
  s.blocks.push_back({"b1", "paragraph", "hi", "hi", "{}", 0, "2024-05-01T10:00:00.000Z",
                      "2024-05-01T10:00:00.000Z"});
  return s;
}

// The page the files under testdata/sync hold (vault passphrase "golden pass").
PageSnapshot golden_page() {
  // The snapshot's JSON is what both fixed hashes in the test below are taken from, so changing a
  // value here breaks them as well as the comparisons with the files.
  PageSnapshot s;
  s.page.id = "golden-page";
  s.page.title = "金色的页";
  s.page.icon = "📄";
  s.page.parent_id = "golden-parent";
  s.page.cover = "linear-gradient(#fff, #000)";
  s.page.is_favorite = 1;
  s.page.sort_order = 3;
  s.page.page_type = "doc";
  s.page.created_at = "2024-05-01T10:00:00.000Z";
  s.page.updated_at = "2024-05-02T08:30:00.000Z";
  s.blocks.push_back({"golden-b1", "heading1", "<b>标题</b>", "标题", "{}", 0,
                      "2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00.000Z"});
  s.blocks.push_back({"golden-b2", "todo", "买 <i>牛奶</i> &amp; 面包", "买 牛奶 & 面包",
                      "{\"checked\":true}", 1, "2024-05-01T10:00:00.000Z",
                      "2024-05-02T08:30:00.000Z"});
  return s;
}
// The directory macro has to be a string literal, because it is joined to "/" by the compiler.
std::string golden(const std::string& name) { return *read_file(QUIRLO_SYNC_TESTDATA "/" + name); }

// Files written by an earlier build must keep reading the same, and unsealed ones keep their
// exact bytes: other devices run other builds.
TEST(GoldenFiles, EarlierFilesReadTheSame) {
  const std::string vault = golden("QuirloSync/quirlo-sync.json");
  auto meta = parse_vault_meta(vault);
  ASSERT_TRUE(meta.ok());
  // Comparing whole texts pins the member order, the indentation and the missing newline at the
  // end, not just the values.
  EXPECT_EQ(serialize_vault_meta(*meta), vault);
  auto key = unlock_vault(meta->encryption, "golden pass");
  ASSERT_TRUE(key.ok() && key->has_value());
  // One letter short of the right passphrase: it must be refused at unlocking, before a page file
  // is read with a wrong key.
  EXPECT_EQ(unlock_vault(meta->encryption, "golden pas").error().message(), "同步密码不正确");

  const std::string hash = "df169119126f985846a4";
  // The same hash is part of the file name read next, so this also shows that the page's name can
  // still be worked out from its content.
  EXPECT_EQ(snapshot_hash(golden_page(), *key), hash);
  auto sealed = read_remote_page(golden("QuirloSync/pages/golden-page~" + hash + ".json"), *key);
  ASSERT_TRUE(sealed.ok()) << sealed.error().text();
  EXPECT_EQ(sealed->id, "golden-page");
  EXPECT_EQ(sealed->hash, hash);
  EXPECT_EQ(sealed->device, "金色设备");
  EXPECT_EQ(sealed->snapshot, golden_page());
  // A deletion file is sealed with the same key as the others, and its state comes from the flag
  // inside the record.
  auto gone = read_remote_page(golden("QuirloSync/pages/golden-gone~deleted.json"), *key);
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(remote_page_state(*gone), "deleted");

  const std::string plain_hash = "b51ce96bfd69f332d74b";
  // The same page without a key has a different hash, which is why the unsealed file carries
  // another name.
  EXPECT_EQ(snapshot_hash(golden_page(), std::nullopt), plain_hash);
  const std::string plain = golden("plain-page~" + plain_hash + ".json");
  auto read = read_remote_page(plain, std::nullopt);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->snapshot, golden_page());
  // Reading and writing again must give the identical text. The writer joins the members by hand,
  // so this catches a changed order, an added space or a different escape.
  EXPECT_EQ(*serialize_remote_page(*read, std::nullopt), plain);
}

TEST(PageFileKey, Parses) {
  // The refused names cover an empty id, an empty hash, a slash in the id, no tilde, a wrong
  // prefix and a suffix in capitals. "pages/.json" is exactly 11 characters long, so it passes the
  // length test and fails only because its empty middle has no tilde.
  struct Case {
    const char* key;
    const char* id;  // nullptr: no page file
    const char* hash;
  } cases[] = {
      {"pages/ab12~3f9c.json", "ab12", "3f9c"}, {"pages/a~b~deleted.json", "a~b", "deleted"},
      {"pages/~x.json", nullptr, nullptr},      {"pages/a~.json", nullptr, nullptr},
      {"pages/a/b~x.json", nullptr, nullptr},   {"pages/ab.json", nullptr, nullptr},
      {"other/a~b.json", nullptr, nullptr},     {"pages/a~b.JSON", nullptr, nullptr},
      {"pages/.json", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto parsed = parse_page_file_key(c.key);
    if (c.id == nullptr) {
      EXPECT_FALSE(parsed) << c.key;
      continue;
    }
    // An assertion and not an expectation, since the lines after it read through the optional.
    ASSERT_TRUE(parsed) << c.key;
    EXPECT_EQ(parsed->page_id, c.id);
    EXPECT_EQ(parsed->hash, c.hash);
  }
}

TEST(SnapshotHash, KeyedAndPlainDiffer) {
  // Whether a key is present selects the HMAC; the hash code does not look at what the key
  // contains.
  VaultKey key{};
  std::string plain = snapshot_hash(small_page(), std::nullopt);
  std::string keyed = snapshot_hash(small_page(), key);
  EXPECT_EQ(plain.size(), 20u);
  EXPECT_EQ(keyed.size(), 20u);
  EXPECT_NE(plain, keyed);
  // A second run gives the same text, so the hash depends on the page alone.
  EXPECT_EQ(plain, snapshot_hash(small_page(), std::nullopt));
}

TEST(VaultFile, WrittenPrettyAndReadStrictly) {
  VaultMeta meta{.format = 1, .created_at = "2024-05-01T10:00:00+00:00", .encryption = {}};
  EXPECT_EQ(serialize_vault_meta(meta),
            "{\n  \"format\": 1,\n  \"created_at\": \"2024-05-01T10:00:00+00:00\",\n"
            "  \"encryption\": null\n}");
  // Format 0 is accepted because the parser checks only type and range; the limit on versions
  // belongs to open_vault. An unknown member is let through, while an encryption object without
  // "check" fails the whole record.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"format":0,"created_at":"x"})", true},
      {R"({"created_at":"x","format":1,"extra":3,"encryption":null})", true},
      {R"({"format":1})", false},
      {R"({"format":1,"created_at":"x","encryption":{"kdf":"argon2id","salt":"s"}})", false},
      // Members long enough to live on the heap: a failed read must not leak those already read.
      {R"({"format":1,"created_at":"x","encryption":{"kdf":"argon2id-with-a-long-name",)"
       R"("salt":"a-salt-that-does-not-fit-in-place"}})",
       false},
      {R"([1])", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    auto parsed = parse_vault_meta(c.text);
    EXPECT_EQ(parsed.ok(), c.ok) << c.text;
    if (!parsed.ok()) {
      EXPECT_EQ(parsed.error().message(), "远端的同步配置文件损坏");
    }
  }
}

TEST(OpenVault, CreatesOnceAndChecksFormatAndPassphrase) {
  testing::MemoryStore store;
  // With an empty passphrase the call succeeds without a key, and still leaves a vault file
  // behind.
  auto plain = open_vault(store, "");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->has_value());
  ASSERT_TRUE(store.has(kVaultFileKey));
  // A passphrase set after a plain vault was made would upload in the clear.
  EXPECT_EQ(open_vault(store, "secret").error().message(),
            "远端数据未加密：请清除加密密码，或换一个空的同步位置");

  testing::MemoryStore sealed;
  auto key = open_vault(sealed, "secret");
  ASSERT_TRUE(key.ok() && key->has_value());
  // The raw file is read straight from the store's list, where the vault is the only entry so far.
  auto meta = parse_vault_meta(sealed.files[0].second);
  ASSERT_TRUE(meta.ok() && meta->encryption);
  EXPECT_EQ(meta->encryption->kdf, "argon2id");
  auto again = open_vault(sealed, "secret");
  ASSERT_TRUE(again.ok());
  // The first call returned the key it had just made, and this one derives it from the stored
  // salt. They must be equal, or the device that created the vault could not share pages with the
  // others.
  EXPECT_EQ(**again, **key);
  EXPECT_EQ(open_vault(sealed, "wrong").error().message(), "同步密码不正确");

  testing::MemoryStore newer;
  // This text parses as a valid vault record, so the refusal comes from the version check and not
  // from the parser.
  ASSERT_TRUE(newer.put(kVaultFileKey, R"({"format":2,"created_at":"x"})").ok());
  EXPECT_EQ(open_vault(newer, "").error().message(), "远端数据来自更新版本的栖页，请先升级");
}

TEST(OpenVault, LosingTheCreateRaceUsesTheWinnersSalt) {
  testing::MemoryStore store;
  std::string winner;
  // Plays the other device. By the time "create" is called, open_vault has already seen an empty
  // store, so placing a finished vault here makes it lose the race. The test on `winner` lets this
  // happen only once.
  store.fault = [&](std::string_view op, std::string_view) -> Status {
    if (op == "create" && winner.empty()) {
      testing::MemoryStore other;
      EXPECT_TRUE(open_vault(other, "secret").ok());
      winner = other.files[0].second;
      // Added to the list directly, without going through the store's own calls, so the hook is
      // not run again.
      store.files.emplace_back(std::string(kVaultFileKey), winner);
    }
    return {};
  };
  auto key = open_vault(store, "secret");
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(store.files.size(), 1u);
  EXPECT_EQ(store.files[0].second, winner);
  auto meta = parse_vault_meta(winner);
  // The key must come from the winner's salt. The one made before the lost create belongs to a
  // salt that no file holds, and pages sealed with it could not be opened by other devices.
  EXPECT_EQ(*unlock_vault(meta->encryption, "secret"), *key);
}

TEST(RemotePage, RoundTripsAndRefusesDamage) {
  RemotePageFile file{.format = 1,
                      .id = "p1",
                      .hash = "h",
                      .deleted = false,
                      .written_at = "w",
                      .device = "d",
                      .snapshot = small_page()};
  auto bytes = serialize_remote_page(file, std::nullopt);
  ASSERT_TRUE(bytes.ok());
  // Pins the order of the members up to the start of the snapshot.
  EXPECT_TRUE(bytes->starts_with(R"({"format":1,"id":"p1","hash":"h","deleted":false,)"
                                 R"("written_at":"w","device":"d","snapshot":{"page":)"));
  auto back = read_remote_page(*bytes, std::nullopt);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->snapshot, file.snapshot);

  VaultKey key{};
  auto sealed = serialize_remote_page(file, key);
  EXPECT_EQ(read_remote_page(*sealed, key)->id, "p1");
  // The two mismatches fail at different steps. Plain bytes with a key are refused while being
  // opened, and that message passes through; sealed bytes without a key go straight to the JSON
  // parser and count as damaged.
  EXPECT_EQ(read_remote_page(*bytes, key).error().message(), "远端数据不是加密格式");
  EXPECT_EQ(read_remote_page(*sealed, std::nullopt).error().message(), "远端页面文件损坏");
  // In order: no "device", "id" given twice, "deleted" as text, and text left over after the
  // object.
  const char* damaged[] = {
      R"({"format":1,"id":"p","hash":"h","deleted":true,"written_at":"w"})",
      R"({"format":1,"id":"p","id":"q","hash":"h","deleted":true,"written_at":"w","device":"d"})",
      R"({"format":1,"id":"p","hash":"h","deleted":"yes","written_at":"w","device":"d"})",
      R"({"format":1,"id":"p","hash":"h","deleted":true,"written_at":"w","device":"d"} x)",
  };
  for (const char* text : damaged)
    EXPECT_EQ(read_remote_page(text, std::nullopt).error().message(), "远端页面文件损坏") << text;
  // A deletion needs no snapshot member at all, and the unknown "x" is ignored.
  auto no_snapshot = read_remote_page(
      R"({"format":1,"id":"p","hash":"deleted","deleted":true,"written_at":"w","device":"d","x":1})",
      std::nullopt);
  ASSERT_TRUE(no_snapshot.ok());
  EXPECT_FALSE(no_snapshot->snapshot);
  EXPECT_EQ(remote_page_state(*no_snapshot), "deleted");
}

}  // namespace
}  // namespace quirlo
