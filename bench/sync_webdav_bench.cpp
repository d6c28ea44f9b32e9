// Page sync of the generated 10,000-page workspace to apache with mod_dav on loopback: the first
// run, with `rclone copy` of the same page files to the same server beside it, and a run with
// nothing to do.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>

#include "bench_support.h"
#include "sync/loopback_webdav_testing.h"
#include "sync/sync_engine.h"
#include "sync/webdav_store.h"
#include "util/program.h"

namespace quirlo::bench {
namespace {

struct WebDavSetup {
  std::unique_ptr<testing::LoopbackWebDav> server;
  WorkspaceCopy copy;
  Database db{DbInner{.conn = copy.open()}};
  WorkspaceHooks hooks;

  WebDavSetup() {
    std::string failure;
    server = testing::LoopbackWebDav::start(testing::WebDavKind::apache, failure);
    if (!server) throw std::runtime_error(failure);
  }
  SyncReport run() {
    auto store = checked(
        open_webdav_store(server->url(), "u", "p", make_curl_http_client(sync_http_options())));
    return checked(sync_pages(db, *store, {.device = "bench"}, hooks));
  }
  // Seconds rclone takes to copy the page files the first run wrote into another collection.
  double rclone_copy_seconds() {
    auto obscured =
        checked(run_program({"/usr/bin/rclone", "obscure", "p"}, std::chrono::seconds(30)));
    std::string pass = obscured.output.substr(0, obscured.output.find('\n'));
    auto start = std::chrono::steady_clock::now();
    auto copied = checked(run_program(
        {"/usr/bin/rclone", "copy", (server->served() / "QuirloSync" / "pages").string(),
         ":webdav:rclone-copy", "--webdav-url", server->url(), "--webdav-user", "u",
         "--webdav-pass", pass, "--config", "/dev/null"},
        std::chrono::minutes(30)));
    if (copied.exit_code != 0) throw std::runtime_error("rclone copy failed: " + copied.errors);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

void BM_SyncWebDavFirstRun(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto setup = std::make_unique<WebDavSetup>();
    state.ResumeTiming();
    SyncReport report = setup->run();
    state.PauseTiming();
    state.counters["uploaded"] = static_cast<double>(report.uploaded);
    state.counters["rclone_copy_s"] = setup->rclone_copy_seconds();
    setup.reset();
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SyncWebDavFirstRun)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SyncWebDavNothingToDo(benchmark::State& state) {
  WebDavSetup setup;
  setup.run();
  for (auto _ : state) {
    SyncReport report = setup.run();
    if (report.uploaded + report.downloaded != 0) state.SkipWithError("the run was not a no-op");
  }
}
BENCHMARK(BM_SyncWebDavNothingToDo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quirlo::bench
