// Shared pieces of the import command tests: the fixture, archives written with libzip, and a
// whole-workspace dump for before-and-after comparisons.
#pragma once

#include <sqlite3.h>
#include <zip.h>

#include <string>
#include <vector>

#include "db/database.h"
#include "importer/import_sources.h"
#include "importer/importer.h"
#include "support/command_test.h"
#include "support/temp_dir.h"
#include "util/base64.h"

namespace quirlo::testing {

struct ZipItem {
  std::string name;
  std::string data;
  bool encrypted = false;
  bool stored = false;  // kept uncompressed
};

// The archive's bytes; names ending in "/" become folder entries.
inline std::string make_zip(const std::vector<ZipItem>& items) {
  TempDir dir;
  const std::string path = (dir / "a.zip").string();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const ZipItem& item : items) {
    if (item.name.ends_with('/')) {
      EXPECT_GE(zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, item.data.data(), item.data.size(), 0);
    const zip_int64_t index =
        zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    EXPECT_GE(index, 0) << item.name;
    if (item.stored) {
      EXPECT_EQ(zip_set_file_compression(archive, index, ZIP_CM_STORE, 0), 0);
    }
    if (item.encrypted) {
      EXPECT_EQ(zip_file_set_encryption(archive, index, ZIP_EM_AES_256, "secret"), 0);
    }
  }
  EXPECT_EQ(zip_close(archive), 0);
  return read_text(path);
}

// An archive holding `extra` and `copies` copies of the only entry of `single`, named "n<i>"
// and the ending, whose compressed data is copied as it is rather than compressed again.
inline std::string repeat_zip_entry(const std::string& single, int copies, const ZipItem& extra,
                                    const std::string& ending = ".zip") {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(single.data(), single.size(), 0, &error);
  zip_t* from = zip_open_from_source(source, ZIP_RDONLY, &error);
  EXPECT_NE(from, nullptr);
  TempDir dir;
  const std::string path = (dir / "r.zip").string();
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  zip_file_add(archive, extra.name.c_str(),
               zip_source_buffer(archive, extra.data.data(), extra.data.size(), 0), 0);
  for (int i = 0; i < copies; ++i) {
    const std::string name = "n" + std::to_string(i) + ending;
    EXPECT_GE(zip_file_add(archive, name.c_str(), zip_source_zip(archive, from, 0, 0, 0, -1), 0),
              0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  zip_discard(from);
  return read_text(path);
}

inline std::string zip_base64(const std::vector<ZipItem>& items) {
  return encode_base64(make_zip(items));
}

// Built before the command fixture: the commands are registered while it is built and keep the
// registry.
struct ImportStatesHolder {
  StateRegistry states_;
};

class ImportCommandsTest : protected ImportStatesHolder, public CommandTest {
 protected:
  ImportCommandsTest()
      : CommandTest([this](Dispatcher& dispatcher, WorkspaceHooks& hooks) {
          register_import_commands(dispatcher, states_, hooks);
        }) {
    states_.manage(workspace().shared_db());
  }

  Json tree(const std::vector<std::pair<std::string, std::string>>& files, Json parent = nullptr) {
    Json entries = Json::array();
    for (const auto& [path, content] : files)
      entries.push_back({{"relativePath", path}, {"content", content}});
    return ok("import_markdown_tree", Json{{"entries", entries}, {"parentId", parent}});
  }

  Json archive(const std::vector<ZipItem>& items) {
    return ok("import_vorpen_zip_bytes", Json{{"zipBase64", zip_base64(items)}});
  }

  std::string page_id(const std::string& title) {
    return text("SELECT id FROM pages WHERE title = ?1", title).value_or("");
  }
  std::optional<std::string> parent_of(const std::string& title) {
    return text("SELECT parent_id FROM pages WHERE title = ?1", title);
  }
  int64_t pages() { return count("SELECT COUNT(*) FROM pages"); }

  // The schema and every row of every table, as text: equal dumps mean an unchanged workspace
  // (the import sets triggers aside while it writes).
  std::string dump() {
    std::string out;
    Statement schema = workspace()
                           .conn()
                           .prepare(
                               "SELECT type || ' ' || name || ' ' || coalesce(sql, '') "
                               "FROM sqlite_master ORDER BY name")
                           .value();
    while (schema.step().value()) out += schema.text(0).value() + "\n";
    Statement tables = workspace()
                           .conn()
                           .prepare(
                               "SELECT name FROM sqlite_master WHERE type = 'table' "
                               "AND name NOT LIKE 'sqlite_%' ORDER BY name")
                           .value();
    std::vector<std::string> names;
    while (tables.step().value()) names.push_back(tables.text(0).value());
    for (const std::string& name : names) {
      sqlite3_stmt* stmt = nullptr;
      const std::string sql = "SELECT * FROM \"" + name + "\" ORDER BY 1";
      if (sqlite3_prepare_v2(workspace().conn().raw(), sql.c_str(), -1, &stmt, nullptr) !=
          SQLITE_OK)
        continue;  // virtual tables without a readable form
      out += "#" + name + "\n";
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
          const unsigned char* value = sqlite3_column_text(stmt, c);
          out += value ? reinterpret_cast<const char*>(value) : "NULL";
          out += '|';
        }
        out += '\n';
      }
      sqlite3_finalize(stmt);
    }
    return out;
  }
};

}  // namespace quirlo::testing
