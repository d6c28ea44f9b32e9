// Template and to-do figures on a copy of the generated workspace: saving the 1,000-block page
// as a template and creating a page from it (each beside raw SQL over the same rows), listing
// 200 templates, and the open to-dos at 10,000 pages.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "commands/commands.h"
#include "db/pages.h"
#include "templates/template_commands.h"
#include "templates/templates.h"
#include "util/json_text.h"

namespace quirlo::bench {
namespace {

// The callback given to BenchCommands, so one dispatcher answers both the workspace commands
// (create_page) and the template commands the benchmarks below call.
void register_all(Dispatcher& dispatcher, WorkspaceHooks& hooks) {
  register_workspace_commands(dispatcher, hooks);
  register_template_commands(dispatcher);
}

// Answers written as JSON text are read as the page reads them, outside the timing.
Json answer_value(const Json& answer) {
  return is_json_text_value(answer) ? checked(parse_json(answer_json_text(answer))) : answer;
}

// Calls the command once per iteration and keeps only the last answer, so parsing it and counting
// its items stay outside the timed loop. An array reports its length as "items"; an object or
// other value counts as 1.
void run_command(benchmark::State& state, BenchCommands& commands, const std::string& name,
                 const Json& args) {
  std::optional<Json> answer;
  for (auto _ : state) {
    std::string error;
    answer = commands.call(name, args, error);
    if (!answer) {
      // SkipWithError only marks the run as failed and does not leave the loop, hence the return.
      // The error text is still alive here, as it is declared in the same iteration.
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
  // Still empty if the loop body never ran, and dereferencing it would then be undefined.
  if (!answer) return;
  const Json value = answer_value(*answer);
  state.counters["items"] = static_cast<double>(value.is_array() ? value.size() : 1);
}

// Saves the big page once and gives back the new template's id. There is no benchmark state here
// to mark as failed, so a failure throws.
std::string saved_template(BenchCommands& commands) {
  std::string error;
  std::optional<Json> saved = commands.call("save_page_as_template",
                                            Json{{"pageId", large_workspace().big_page_id}}, error);
  if (!saved) throw std::runtime_error(error);
  return answer_value(*saved)["id"].get<std::string>();
}

void BM_SavePageAsTemplateOfBigPage(benchmark::State& state) {
  WorkspaceCopy copy;
  BenchCommands commands(copy.open(), register_all);
  run_command(state, commands, "save_page_as_template",
              Json{{"pageId", large_workspace().big_page_id}});
}
BENCHMARK(BM_SavePageAsTemplateOfBigPage)->Unit(benchmark::kMillisecond);

// The rows the save reads, with bare SQL; answers the bytes read.
size_t read_big_page_rows(Connection& conn) {
  // Prepared on each call, so the callers' timings include compiling the SQL as well as running
  // it.
  Statement stmt = checked(
      conn.prepare("SELECT block_type, content, plain_text, props_json, sort_order FROM blocks "
                   "WHERE page_id = ?1 ORDER BY sort_order, created_at"));
  stmt.bind(1, large_workspace().big_page_id);
  size_t bytes = 0;
  while (checked(stmt.step())) {
    // Fetching the four text columns makes the timing cover taking the values out of each row, not
    // just stepping over them. Column 4, sort_order, is left out of the byte count.
    for (int column = 0; column < 4; ++column) bytes += checked(stmt.text(column)).size();
  }
  return bytes;
}

// What the save reads, as bare SQL in one transaction.
void BM_RawReadOfBigPageBlocks(benchmark::State& state) {
  WorkspaceCopy copy;
  Connection conn = copy.open();
  for (auto _ : state) {
    // Begin and commit are inside the loop, so each iteration pays for its own transaction.
    Transaction transaction = checked(Transaction::begin(conn));
    benchmark::DoNotOptimize(read_big_page_rows(conn));
    if (!transaction.commit().ok()) state.SkipWithError("commit failed");
  }
}
BENCHMARK(BM_RawReadOfBigPageBlocks)->Unit(benchmark::kMillisecond);

// The raw engine doing the save's whole work: the same read, then the same payload (as the
// command writes it) inserted as a template row and committed.
void BM_RawReadAndInsertOfTheSamePayload(benchmark::State& state) {
  WorkspaceCopy copy;
  std::string payload;
  {
    // The payload is made once by the real command, before timing starts. The inner scope ends
    // this command set before the raw connection to the same copy is opened.
    BenchCommands commands(copy.open(), register_all);
    std::string error;
    std::optional<Json> saved = commands.call(
        "save_page_as_template", Json{{"pageId", large_workspace().big_page_id}}, error);
    if (!saved) throw std::runtime_error(error);
    // The answer carries the payload as a JSON value, so it is turned back into text, the form the
    // payload_json column takes.
    payload = to_json_text(answer_value(*saved)["payload"]);
  }
  Connection conn = copy.open();
  for (auto _ : state) {
    Transaction transaction = checked(Transaction::begin(conn));
    benchmark::DoNotOptimize(read_big_page_rows(conn));
    Statement insert = checked(conn.prepare(
        "INSERT INTO custom_templates (id, title, icon, description, page_type, payload_json, "
        "created_at, updated_at) VALUES (?1, 'Big', '📄', '', 'doc', ?2, ?3, ?3)"));
    // A new id for each iteration keeps the repeated inserts from colliding. ?3 fills both
    // created_at and updated_at.
    insert.bind(1, new_uuid()).bind(2, payload).bind(3, "2025-01-01T00:00:00Z");
    if (!insert.run().ok()) state.SkipWithError("insert failed");
    if (!transaction.commit().ok()) state.SkipWithError("commit failed");
  }
  // Bytes divided by 1,024, so a payload of 204,800 bytes shows as 200.
  state.counters["payload_kb"] = static_cast<double>(payload.size()) / 1024.0;
}
BENCHMARK(BM_RawReadAndInsertOfTheSamePayload)->Unit(benchmark::kMillisecond);

void BM_CreatePageFromBigTemplate(benchmark::State& state) {
  WorkspaceCopy copy;
  BenchCommands commands(copy.open(), register_all);
  // Saved before the loop, so the timing holds page creation alone. The command finds the template
  // by this id behind the "custom:" prefix.
  const std::string id = saved_template(commands);
  run_command(state, commands, "create_page",
              Json{{"input", {{"templateId", "custom:" + id}, {"title", "from template"}}}});
}
BENCHMARK(BM_CreatePageFromBigTemplate)->Unit(benchmark::kMillisecond);

// What page creation writes, as bare SQL in one transaction.
void BM_RawWriteOfBigPageBlocks(benchmark::State& state) {
  WorkspaceCopy copy;
  Connection conn = copy.open();
  // Read before the loop, so only the writes are timed, and the set stays the same size although
  // the page itself grows with each iteration.
  std::vector<Block> blocks = checked(list_page_blocks(conn, large_workspace().big_page_id));
  for (auto _ : state) {
    Transaction transaction = checked(Transaction::begin(conn));
    Statement stmt = checked(conn.prepare(
        "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, "
        "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
    for (const Block& block : blocks) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // reset comes before the binds for each block.
      stmt.reset();
      // The rows go back to the page they were read from, under new ids and with their old
      // sort_order, so sort_order values repeat within the page after the first iteration.
      stmt.bind(1, new_uuid())
          .bind(2, large_workspace().big_page_id)
          .bind(3, block.block_type)
          .bind(4, block.content)
          .bind(5, block.plain_text)
          .bind(6, serialize_block_props(block.props))
          .bind(7, block.sort_order)
          .bind(8, "2026-01-01T00:00:00Z");
      if (!stmt.run().ok()) state.SkipWithError("insert failed");
    }
    if (!transaction.commit().ok()) state.SkipWithError("commit failed");
  }
}
BENCHMARK(BM_RawWriteOfBigPageBlocks)->Unit(benchmark::kMillisecond);

void BM_ListCustomTemplates200(benchmark::State& state) {
  WorkspaceCopy copy;
  BenchCommands commands(copy.open(), register_all);
  {
    // The rows are inserted through the command set's own connection, and the scope ends the
    // insert statement before the timed command runs on it.
    Connection& conn = commands.conn();
    std::vector<Block> blocks = checked(list_page_blocks(conn, large_workspace().big_page_id));
    TemplatePayload payload;
    // Indexing without a bounds check relies on the big page having at least 100 blocks; the
    // generator gives it its first 1,000.
    for (size_t i = 0; i < 100; ++i) {
      const Block& block = blocks[i];
      payload.blocks.push_back(
          {block.block_type, block.content, block.plain_text, block.props, block.sort_order});
    }
    const std::string text = serialize_template_payload(payload);
    Statement insert = checked(conn.prepare(
        "INSERT INTO custom_templates (id, title, icon, description, page_type, payload_json, "
        "created_at, updated_at) VALUES (?1, 'T', '📄', '', 'doc', ?2, ?3, ?3)"));
    for (int i = 0; i < 200; ++i) {
      insert.reset();
      // Seconds run from 10 to 59, so they need no zero padding. Row 0 gets :10, row 49 gets :59
      // and row 50 gets :10 again, which leaves four templates on each timestamp.
      insert.bind(1, new_uuid())
          .bind(2, text)
          .bind(3, "2026-01-01T00:00:" + std::to_string(10 + i % 50) + "Z");
      if (!insert.run().ok()) throw std::runtime_error("insert failed");
    }
  }
  run_command(state, commands, "list_custom_templates", Json::object());
}
BENCHMARK(BM_ListCustomTemplates200)->Unit(benchmark::kMillisecond);

// 2,000 of the generated blocks, spread over the pages, become open to-dos (half with a time).
void BM_ListOpenTodos(benchmark::State& state) {
  WorkspaceCopy copy;
  BenchCommands commands(copy.open(), register_all);
  // Of 200,000 rowids, 2,061 divide by 97, and the LIMIT trims them to 2,000. Even rowids get a
  // due time, as 194 does; odd ones such as 97 get empty props.
  Status marked = commands.conn().exec(
      "UPDATE blocks SET block_type = 'todo', props_json = CASE WHEN rowid % 2 = 0 "
      "THEN '{\"checked\":false,\"dueAt\":\"2026-03-01T09:00\"}' ELSE '{}' END "
      "WHERE rowid IN (SELECT rowid FROM blocks WHERE rowid % 97 = 0 LIMIT 2000)");
  if (!marked.ok()) throw std::runtime_error(marked.error().text());
  run_command(state, commands, "list_open_todos", Json::object());
}
BENCHMARK(BM_ListOpenTodos)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirlo::bench
