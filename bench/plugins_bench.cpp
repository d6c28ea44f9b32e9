// Style-plugin and custom-font figures: the plugin list and a save on a folder of 500 user
// plugins, and a 32 MiB font over the loopback transport beside a plain GET of the same file.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "bench_support.h"
#include "db/database.h"
#include "dispatch/blocking_pool.h"
#include "dispatch/dispatcher.h"
#include "dispatch/state_registry.h"
#include "plugins/plugins.h"
#include "shell/http/http_shell.h"
#include "util/files.h"

namespace quirlo::bench {
namespace {

namespace fs = std::filesystem;

// A data folder of its own, with the built-ins seeded and 500 user plugins beside them.
class PluginBench {
 public:
  // Clears the folder first, so files left by a run that stopped early don't add to the 500
  // plugins. The folder's name is fixed, so two of these objects alive at once would delete each
  // other's files.
  PluginBench()
      : folder_(fs::temp_directory_path() / "quirlo-bench-plugins"), dispatcher_(states_, pool_) {
    fs::remove_all(folder_);
    (void)ensure_style_plugins_in(folder_);
    // Each round writes one theme and one snippet, so 250 rounds give the 500 user plugins: i = 7
    // makes user-theme-7 and user-snippet-7.
    for (int i = 0; i < 250; ++i) {
      std::string n = std::to_string(i);
      write_text(folder_ / "plugins/themes" / ("user-theme-" + n + ".quirlo-theme.json"),
                 R"({"id": "user-theme-)" + n + R"(", "name": "User Theme )" + n +
                     R"(", "tokens": {"bgPrimary": "#101010", "accentColor": "#ff0000"},
                     "customCss": ".nb-editor-h1 { color: red; }"})");
      write_text(
          folder_ / "plugins/snippets" / ("user-snippet-" + n + ".css"),
          "/* @name: Snippet " + n + "\n@kind: snippet */\n.nb-editor-h2 { color: blue; }\n");
    }
    // Only the data folder is set here; no database file is opened on the connection.
    DbInner inner;
    inner.config.active_data_dir = folder_.string();
    states_.manage(std::make_shared<Database>(std::move(inner)));
    register_plugin_commands(dispatcher_, states_, fs::path());
  }
  ~PluginBench() { fs::remove_all(folder_); }

  Dispatcher& dispatcher() { return dispatcher_; }

  // Turns the dispatcher's callback answer into a blocking call. The callbacks hold references to
  // `ok`, `done` and `error`, so this frame has to outlive them, which the wait ensures. `ok` and
  // `error` are written before `set_value`, so they can be read once the wait returns, whichever
  // thread answered.
  bool call(const std::string& name, Json args, std::string& error) {
    bool ok = false;
    std::promise<void> done;
    Resolver resolver(
        [&](Json) {
          ok = true;
          done.set_value();
        },
        [&](std::string text) {
          error = std::move(text);
          done.set_value();
        });
    // A name the dispatcher doesn't take returns here, since waiting for an answer that no handler
    // gives would block forever.
    if (!dispatcher_.invoke(Invocation{name, std::move(args), "main", std::move(resolver)})) {
      error = command_not_found_text(name);
      return false;
    }
    done.get_future().wait();
    return ok;
  }

 private:
  static void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // Declaration order matters: the dispatcher is built from the registry and the pool, and as the
  // last member it is destroyed before them.
  fs::path folder_;
  StateRegistry states_;
  BlockingPool pool_;
  Dispatcher dispatcher_;
};

void BM_ListStylePlugins(benchmark::State& state) {
  PluginBench bench;
  for (auto _ : state) {
    std::string error;
    if (!bench.call("list_style_plugins", Json::object(), error))
      state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_ListStylePlugins)->Unit(benchmark::kMillisecond);

void BM_SaveStylePlugin(benchmark::State& state) {
  PluginBench bench;
  // The id is one of the seeded themes, so the save meets a plugin that is already in the folder.
  Json input = {{"id", "user-theme-7"},
                {"kind", "theme"},
                {"name", "Edited"},
                {"tokens", {{"bgPrimary", "#202020"}}}};
  for (auto _ : state) {
    std::string error;
    if (!bench.call("save_style_plugin", {{"input", input}}, error))
      state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_SaveStylePlugin)->Unit(benchmark::kMillisecond);

// A sparse 32 MiB file that starts like an OpenType font.
fs::path big_font() {
  fs::path path = fs::temp_directory_path() / "quirlo-bench-font.otf";
  { std::ofstream(path, std::ios::binary) << "OTTO"; }
  // Extends the four written bytes with zeros to 33,554,432, the size that both transfer
  // benchmarks check for.
  fs::resize_file(path, 32u << 20);
  return path;
}

// The loopback transport answering from the real dispatcher, and a plain server beside it.
void BM_FontOverLoopback(benchmark::State& state) {
  PluginBench bench;
  fs::path font = big_font();
  HttpShell shell(page_calls_to(bench.dispatcher()));
  int port = shell.bind(0).value();
  std::thread serving([&shell] { shell.serve(); });
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60);
  std::string body = to_json_text(Json{{"path", font.string()}});
  for (auto _ : state) {
    auto reply = client.Post("/ipc/load_custom_font_file", {{"X-Quirlo-Key", shell.key()}}, body,
                             "application/json");
    // The exact size shows the font came as raw bytes: as base64 it would be 44,739,244 bytes.
    if (!reply || reply->status != 200 || reply->body.size() != (32u << 20)) {
      state.SkipWithError("the font did not arrive");
      break;
    }
  }
  // Serving has to end before the join, and the join has to come before `shell` and `bench` go out
  // of scope, as the thread uses them. A failed transfer leaves the loop by `break`, so it passes
  // through here too.
  shell.stop();
  serving.join();
  fs::remove(font);
}
// Real time is used because much of the work runs on the serving thread, which this thread's CPU
// time leaves out.
BENCHMARK(BM_FontOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainGetOfTheSameFile(benchmark::State& state) {
  fs::path font = big_font();
  httplib::Server server;
  // The file is read again for each request, so the disk read is part of the measured time.
  server.Get("/font", [&font](const httplib::Request&, httplib::Response& res) {
    res.set_content(read_file(font).value(), "application/octet-stream");
  });
  // Binding before the thread starts gives the client its port without waiting for the server
  // loop.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&server] { server.listen_after_bind(); });
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60);
  for (auto _ : state) {
    auto reply = client.Get("/font");
    if (!reply || reply->body.size() != (32u << 20)) {
      state.SkipWithError("the file did not arrive");
      break;
    }
  }
  server.stop();
  serving.join();
  fs::remove(font);
}
BENCHMARK(BM_PlainGetOfTheSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quirlo::bench
