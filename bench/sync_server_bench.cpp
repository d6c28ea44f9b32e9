// Sync against the Python test sync server on loopback: the first run of the 10,000-page
// workspace beside the same page files sent as plain signed PUTs, a run with nothing to do, and
// what signing adds to one request.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench_support.h"
#include "support/sync_test_server.h"
#include "sync/server_store.h"
#include "sync/signing.h"
#include "sync/sync_engine.h"

namespace quirlo::bench {
namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ServerSetup {
  testing::SyncTestServer server;
  WorkspaceCopy copy;
  Database db{DbInner{.conn = copy.open()}};
  WorkspaceHooks hooks;
  std::string token = server.token_for("bench@x", {{"quota", int64_t{1} << 40}});

  std::unique_ptr<ServerStore> store(const std::string& account_token) {
    return checked(open_server_store(server.url(), account_token));
  }
  SyncReport run() {
    auto opened = store(token);
    return checked(sync_pages(db, *opened, {.device = "bench"}, hooks));
  }
};

void BM_SyncServerFirstRunBesidePlainPuts(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto setup = std::make_unique<ServerSetup>();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    SyncReport report = setup->run();
    double sync_seconds = seconds_since(start);
    state.PauseTiming();
    // The same files, read back, then sent one PUT at a time to a fresh account.
    auto reader = setup->store(setup->token);
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& key : checked(reader->list("pages/")))
      files.emplace_back(key, checked(reader->get(key)).value_or(""));
    auto writer = setup->store(setup->server.token_for("plain@x", {{"quota", int64_t{1} << 40}}));
    start = std::chrono::steady_clock::now();
    for (const auto& [key, bytes] : files) {
      Status put = writer->put(key, bytes);
      if (!put.ok()) throw std::runtime_error(put.error().text());
    }
    double put_seconds = seconds_since(start);
    state.counters["uploaded"] = static_cast<double>(report.uploaded);
    state.counters["sync_s"] = sync_seconds;
    state.counters["plain_puts_s"] = put_seconds;
    state.counters["ratio"] = sync_seconds / put_seconds;
    setup.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SyncServerFirstRunBesidePlainPuts)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SyncServerNothingToDo(benchmark::State& state) {
  ServerSetup setup;
  setup.run();
  for (auto _ : state) {
    SyncReport report = setup.run();
    if (report.uploaded + report.downloaded != 0) state.SkipWithError("the run was not a no-op");
  }
}
BENCHMARK(BM_SyncServerNothingToDo)->Unit(benchmark::kMillisecond)->Iterations(3);

// Answers at once, as the fastest possible server.
class InstantClient final : public HttpClient {
 public:
  HttpOutcome send(const HttpRequest&) override { return HttpResponse{200, {}, {}, {}}; }
};

const std::string& page_file_body() {
  static const std::string body(6000, 'x');  // about a page file of the bench workspace
  return body;
}

void BM_SendUnsigned(benchmark::State& state) {
  InstantClient client;
  for (auto _ : state) {
    HttpRequest request{
        "PUT",
        "https://sync.example.com/api/v1/files/pages/ab12~3f9c.json",
        {{"Authorization", "Bearer token"}, {"Content-Type", "application/octet-stream"}},
        page_file_body()};
    benchmark::DoNotOptimize(client.send(request));
  }
}
BENCHMARK(BM_SendUnsigned)->Unit(benchmark::kMicrosecond);

void BM_SendSigned(benchmark::State& state) {
  InstantClient client;
  for (auto _ : state) {
    benchmark::DoNotOptimize(send_signed_request(
        client, {"PUT", "https://sync.example.com/api/v1/files/pages/ab12~3f9c.json",
                 "Bearer token", "application/octet-stream", page_file_body()}));
  }
}
BENCHMARK(BM_SendSigned)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quirlo::bench
