// Content command figures on a copy of the generated 10,000-page workspace: the editor's save of
// the 1,000-block page and of a 10,000-block page (and that page's first save), a two-word search
// and the version snapshot.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench_support.h"
#include "commands/registration.h"
#include "db/database.h"
#include "db/pages.h"
#include "db/versions.h"
#include "dispatch/request_arguments.h"
#include "shell/http/http_shell.h"
#include "util/json_text.h"
#include "util/random.h"
#include "util/time.h"
#include "workspace_generator.h"

namespace quirlo::bench {
namespace {

// The content commands behind the real dispatcher, as the page calls them.
class ContentCommands : public BenchCommands {
 public:
  explicit ContentCommands(Connection conn)
      : BenchCommands(std::move(conn), register_content_commands) {}
};

// The big page's blocks as the editor sends them: ids kept, positions as sort orders.
Json big_page_items(Connection& conn) {
  Json items = Json::array();
  int64_t position = 0;
  for (const Block& block : checked(list_page_blocks(conn, large_workspace().big_page_id))) {
    items.push_back({{"id", block.id},
                     {"blockType", block.block_type},
                     {"content", block.content},
                     {"plainText", block.plain_text},
                     {"props", block_props_to_json(block.props)},
                     {"sortOrder", position++}});
  }
  return items;
}

// `before_each` changes the arguments ahead of each call, inside the timing.
void run_command(benchmark::State& state, ContentCommands& commands, const std::string& name,
                 Json args, const std::function<void(Json&)>& before_each = {}) {
  size_t items = 0;
  for (auto _ : state) {
    if (before_each) before_each(args);
    std::string error;
    std::optional<Json> answer = commands.call(name, args, error);
    if (!answer) {
      state.SkipWithError(error.c_str());
      return;
    }
    // An answer written as JSON text counts its bytes.
    items = is_json_text_value(*answer) ? answer->get_binary().size() : answer->size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["items_or_bytes"] = static_cast<double>(items);
}

void BM_SavePageBlocksOfBigPage(benchmark::State& state) {
  WorkspaceCopy copy;
  ContentCommands commands(copy.open());
  Json args = {{"pageId", large_workspace().big_page_id},
               {"blocks", big_page_items(commands.conn())}};
  run_command(state, commands, "save_page_blocks", args);
}
BENCHMARK(BM_SavePageBlocksOfBigPage)->Unit(benchmark::kMillisecond);

// A 10,000-block page of about 1 MB as the editor sends it: headings, list items and paragraphs.
Json long_page_items() {
  static constexpr const char* kWords[] = {"garden",  "river",  "stone",  "lantern", "morning",
                                           "harbour", "copper", "meadow", "signal",  "window"};
  static constexpr const char* kTypes[] = {"heading2", "paragraph", "paragraph", "bullet",
                                           "bullet",   "paragraph", "numbered",  "paragraph"};
  Json items = Json::array();
  for (int64_t position = 0; position < 10'000; ++position) {
    std::string text;
    for (size_t word = static_cast<size_t>(position); text.size() < 100; word += 3) {
      text += kWords[word % std::size(kWords)];
      text += ' ';
    }
    text += std::to_string(position);
    items.push_back({{"id", "long-" + std::to_string(position)},
                     {"blockType", kTypes[position % std::size(kTypes)]},
                     {"content", text},
                     {"plainText", text},
                     {"sortOrder", position}});
  }
  return items;
}

// The engine alone doing the rows of that save, CPU ms each: the page's blocks read in its
// order, then one block's row and the page's time written, in one transaction.
double bare_one_block_save_cpu_ms(Connection& conn, const std::string& page_id) {
  constexpr int kRounds = 20;
  Statement read =
      checked(conn.prepare("SELECT id, block_type, content, plain_text, props_json, sort_order, "
                           "created_at, updated_at FROM blocks WHERE page_id = ?1 "
                           "ORDER BY sort_order ASC, created_at ASC"));
  Statement write = checked(conn.prepare(
      "UPDATE blocks SET content = ?2, plain_text = ?2, updated_at = ?3 WHERE id = ?1"));
  Statement touch = checked(conn.prepare("UPDATE pages SET updated_at = ?2 WHERE id = ?1"));
  const double start = thread_cpu_ms();
  for (int round = 0; round < kRounds; ++round) {
    checked(conn.exec("BEGIN"));
    read.reset();
    read.bind(1, page_id);
    while (checked(read.step())) benchmark::DoNotOptimize(read.text_view(2));
    write.reset();
    write.bind(1, "long-5000").bind(2, "bare " + std::to_string(round)).bind(3, "now");
    checked(write.run());
    touch.reset();
    touch.bind(1, page_id).bind(2, "now");
    checked(touch.run());
    checked(conn.exec("COMMIT"));
  }
  return (thread_cpu_ms() - start) / kRounds;
}

// The editor's save after one keystroke: the page is stored, then saved again with one block
// changed each time, its request text handed over as the transports hand it; beside it the
// engine doing the same rows, in the same run.
void BM_SavePageBlocksOfLongPage(benchmark::State& state) {
  WorkspaceCopy copy;
  ContentCommands commands(copy.open());
  const std::string page_id = large_workspace().big_page_id;
  Json args = {{"pageId", page_id}, {"blocks", long_page_items()}};
  std::string error;
  if (!commands.call("save_page_blocks", args, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string original = args["blocks"][5'000]["content"].get<std::string>();
  int64_t edit = 0;
  for (auto _ : state) {
    // Making the request's text from the page is the sender's part: not timed.
    state.PauseTiming();
    args["blocks"][5'000]["content"] = original + std::to_string(edit++);
    Json request = checked(request_arguments("save_page_blocks", to_json_text(args)));
    state.ResumeTiming();
    if (!commands.call("save_page_blocks", std::move(request), error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["bare engine cpu ms"] = bare_one_block_save_cpu_ms(commands.conn(), page_id);
  state.counters["load"] = load_average();
}
BENCHMARK(BM_SavePageBlocksOfLongPage)->Unit(benchmark::kMillisecond);

// An empty page for a first save, written straight into the file.
void add_empty_page(Connection& conn, const std::string& page_id) {
  Statement page =
      checked(conn.prepare("INSERT INTO pages (id, title, icon, page_type, is_trashed, sort_order, "
                           "created_at, updated_at) VALUES (?1, ?1, '', 'doc', 0, 0, ?2, ?2)"));
  page.bind(1, page_id).bind(2, now_rfc3339());
  checked(page.run());
}

// The long page's items under ids of their own, so that each round adds every block anew.
Json items_of_round(const Json& items, const std::string& prefix) {
  Json round = items;
  for (Json& item : round) item["id"] = prefix + item["id"].get<std::string>();
  return round;
}

// The engine alone inserting the same rows into an empty page, the schema's triggers on, in one
// transaction: CPU ms.
double bare_insert_with_triggers_cpu_ms(Connection& conn, const Json& items) {
  const std::string page_id = "bare-first-save";
  add_empty_page(conn, page_id);
  Statement insert = checked(conn.prepare(
      "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, sort_order, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4, '{}', ?5, ?6, ?6)"));
  const std::string now = now_rfc3339();
  const double start = process_cpu_ms();
  checked(conn.exec("BEGIN"));
  for (const Json& item : items) {
    insert.reset();
    insert.bind(1, page_id + item["id"].get<std::string>())
        .bind(2, page_id)
        .bind(3, item["blockType"].get<std::string>())
        .bind(4, item["content"].get<std::string>())
        .bind(5, item["sortOrder"].get<int64_t>())
        .bind(6, now);
    checked(insert.run());
  }
  checked(conn.exec("COMMIT"));
  return process_cpu_ms() - start;
}

// A new 10,000-block page's first save, as after a long paste: every block is new, and the save
// indexes them in one pass. Beside it the engine inserting the same rows with the schema's
// triggers, in the same run.
void BM_FirstSaveOfLongPage(benchmark::State& state) {
  WorkspaceCopy copy;
  ContentCommands commands(copy.open());
  const Json items = long_page_items();
  double cpu_ms = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string page_id = "first-save-" + std::to_string(rounds);
    add_empty_page(commands.conn(), page_id);
    Json request = checked(request_arguments(
        "save_page_blocks",
        to_json_text(Json{{"pageId", page_id}, {"blocks", items_of_round(items, page_id)}})));
    state.ResumeTiming();
    const double start = process_cpu_ms();
    std::string error;
    if (!commands.call("save_page_blocks", std::move(request), error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    cpu_ms += process_cpu_ms() - start;
    ++rounds;
  }
  state.counters["cpu ms"] = cpu_ms / static_cast<double>(rounds);
  state.counters["bare engine with triggers cpu ms"] =
      bare_insert_with_triggers_cpu_ms(commands.conn(), items);
  state.counters["load"] = load_average();
}
BENCHMARK(BM_FirstSaveOfLongPage)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same save as the page sends it over the loopback transport: the request's JSON text in,
// the answer's JSON text out.
void BM_SavePageBlocksOfLongPageOverLoopback(benchmark::State& state) {
  WorkspaceCopy copy;
  ContentCommands commands(copy.open());
  HttpShell shell(page_calls_to(commands.dispatcher()));
  const int port = shell.bind(0).value();
  std::thread serving([&shell] { shell.serve(); });
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60);
  Json args = {{"pageId", large_workspace().big_page_id}, {"blocks", long_page_items()}};
  const std::string original = args["blocks"][5'000]["content"].get<std::string>();
  size_t answer_bytes = 0;
  auto save = [&] {
    auto reply = client.Post("/ipc/save_page_blocks", {{"X-Quirlo-Key", shell.key()}},
                             to_json_text(args), "application/json");
    if (!reply || reply->status != 200) state.SkipWithError("the save failed");
    answer_bytes = reply ? reply->body.size() : 0;
  };
  save();  // stores the page
  int64_t edit = 0;
  for (auto _ : state) {
    // Making the request's text from the page is the sender's part: not timed.
    state.PauseTiming();
    args["blocks"][5'000]["content"] = original + std::to_string(edit++);
    const std::string body = to_json_text(args);
    state.ResumeTiming();
    auto reply = client.Post("/ipc/save_page_blocks", {{"X-Quirlo-Key", shell.key()}}, body,
                             "application/json");
    if (!reply || reply->status != 200) {
      state.SkipWithError("the save failed");
      break;
    }
    answer_bytes = reply->body.size();
  }
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
  shell.stop();
  serving.join();
}
BENCHMARK(BM_SavePageBlocksOfLongPageOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

// Beside it, the JSON library alone: parsing the request's bytes and writing an answer of the
// same blocks.
void BM_LibraryParseAndWriteOfTheSameJson(benchmark::State& state) {
  const std::string request =
      to_json_text(Json{{"pageId", large_workspace().big_page_id}, {"blocks", long_page_items()}});
  const Json answer = Json::parse(request)["blocks"];
  size_t bytes = 0;
  for (auto _ : state) {
    Json parsed = Json::parse(request);
    bytes = answer.dump().size();
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LibraryParseAndWriteOfTheSameJson)->Unit(benchmark::kMillisecond);

void BM_SearchWorkspaceTwoWords(benchmark::State& state) {
  WorkspaceCopy copy;
  ContentCommands commands(copy.open());
  run_command(state, commands, "search_workspace", Json{{"query", kQueryWords}});
}
BENCHMARK(BM_SearchWorkspaceTwoWords)->Unit(benchmark::kMillisecond);

void BM_SavePageVersionOfBigPage(benchmark::State& state) {
  WorkspaceCopy copy;
  Connection conn = copy.open();
  const std::string& page = large_workspace().big_page_id;
  Statement touch = checked(conn.prepare("UPDATE pages SET updated_at = ?1 WHERE id = ?2"));
  int64_t edit = 0;
  for (auto _ : state) {
    // A changed page each time, so every call writes a version rather than finding a duplicate.
    state.PauseTiming();
    touch.reset();
    touch.bind(1, "edit " + std::to_string(edit++)).bind(2, page);
    if (!touch.run().ok()) state.SkipWithError("touch failed");
    state.ResumeTiming();
    Result<VersionSaved> saved = save_page_version(conn, page, "restore", 0);
    if (!saved.ok() || *saved != VersionSaved::Written) {
      state.SkipWithError("no version written");
      return;
    }
  }
}
BENCHMARK(BM_SavePageVersionOfBigPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirlo::bench
