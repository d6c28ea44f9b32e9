// What the import benchmarks share: a fresh workspace for the core importer, the import
// commands behind the real dispatcher, and the text of a generated note.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "importer/importer.h"
#include "util/random.h"

namespace quirlo::bench {

// A temporary directory under a random name with one database file in it, its schema already
// created. The connection that created the schema moves into `db`, so callers work on that same
// connection, and the directory lasts as long as the object.
class FreshWorkspace {
 public:
  FreshWorkspace()
      : dir_(std::filesystem::temp_directory_path() / ("quirlo-import-bench-" + random_hex(8))) {
    std::filesystem::create_directories(dir_);
    Connection conn = checked(open_database_file(dir_ / kDatabaseFileName));
    if (!init_schema(conn, false).ok()) throw std::runtime_error("schema");
    DbInner inner;
    inner.conn = std::move(conn);
    db = std::make_unique<Database>(std::move(inner));
  }
  ~FreshWorkspace() {
    // Members are destroyed only after this body, so the database is released by hand before its
    // files are removed.
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::unique_ptr<Database> db;

 private:
  std::filesystem::path dir_;
};

inline std::string note_text(int folder, int file) {
  std::string text = "# Note " + std::to_string(folder) + "-" + std::to_string(file) + "\n\n";
  for (int section = 0; section < 21; ++section) {
    text += "## Section " + std::to_string(section) + "\n\n";
    // The link wraps within a folder of 100 notes: file 41 links to note-42.md, file 99 to
    // note-0.md.
    text += "Some **bold** text, `code`, and a link to [the next note](note-" +
            std::to_string((file + 1) % 100) + ".md) with more words to read through.\n\n";
    text += "- first item\n- second item with *emphasis*\n- third item\n\n";
    text += "| a | b | c |\n|---|---|---|\n| 1 | 2 | [up](../index.md) |\n\n";
  }
  return text;
}

// The import commands behind the real dispatcher on a fresh workspace; `also` registers more
// beside them.
class ImportCommands {
 public:
  explicit ImportCommands(const std::function<void(Dispatcher&, const StateRegistry&)>& also = {})
      : commands_(checked(open_database_file(workspace_dir_.path / kDatabaseFileName)),
                  [](Dispatcher&, WorkspaceHooks&) {}) {
    register_import_commands(commands_.dispatcher(), commands_.states(), commands_.hooks());
    if (also) also(commands_.dispatcher(), commands_.states());
  }
  // An absent answer becomes a `std::runtime_error` carrying the dispatcher's error text, which is
  // how benchmarks of refused imports notice the refusal.
  Json call(const std::string& name, Json args) {
    std::string error;
    std::optional<Json> answer = commands_.call(name, std::move(args), error);
    if (!answer) throw std::runtime_error(error);
    return *answer;
  }
  Connection& conn() { return commands_.conn(); }
  Database& database() { return commands_.database(); }
  // SQLite names the write-ahead log after the database file plus "-wal"; it may not exist at a
  // given moment, so callers must allow for that.
  std::filesystem::path log_file() const {
    return workspace_dir_.path / (std::string(kDatabaseFileName) + "-wal");
  }

 private:
  // A member type rather than constructor code, because the directory and schema must exist before
  // the initializer of `commands_` opens the file.
  struct SchemaDir {
    SchemaDir()
        : path(std::filesystem::temp_directory_path() / ("quirlo-import-" + random_hex(8))) {
      std::filesystem::create_directories(path);
      Connection conn = checked(open_database_file(path / kDatabaseFileName));
      if (!init_schema(conn, false).ok()) throw std::runtime_error("schema");
    }
    ~SchemaDir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
  };
  // Must stay declared before `commands_`: it is built first and destroyed last, so the directory
  // outlives the commands using it.
  SchemaDir workspace_dir_;
  BenchCommands commands_;
};

}  // namespace quirlo::bench
