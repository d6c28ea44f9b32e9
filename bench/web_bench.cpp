// Web figures: the clipper's fetch of a 6 MiB GBK page from loopback, its decoding beside ICU's
// converter on the same bytes, one assistant request beside the bare HTTP exchange, and text
// recognition beside running tesseract directly.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unicode/ucnv.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ocr/ocr.h"
#include "util/http_client.h"
#include "util/program.h"
#include "util/web_encoding.h"
#include "web/web.h"

namespace quirlo::bench {
namespace {

// "中文" repeated to 6 MiB, as a GBK page declares it.
std::string gbk_page() {
  // The 45-byte head is plain ASCII, which GBK encodes identically. The loop then adds both
  // characters, four bytes, at a time and stops at 6,291,453 bytes, just under 6 MiB and never in
  // the middle of a character.
  std::string page = "<html><head><meta charset=\"gbk\"></head><body>";
  while (page.size() < 6'291'456 - 4) page += "\xD6\xD0\xCE\xC4";
  return page;
}

// A loopback HTTP server running on its own thread, shared by the fetch, decode and chat
// benchmarks. Its handler and thread capture this, so an instance must stay at one address for its
// whole life.
class Fixture {
 public:
  Fixture() {
    // The content type names no charset, so the page's own meta tag is the only place that
    // declares GBK.
    server_.Get("/gbk", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(page_, "text/html");
    });
    // The reply is fixed whatever the request holds, so the assistant call and the bare post get
    // the same answer from the server.
    server_.Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"choices":[{"message":{"content":"好"}}]})", "application/json");
    });
    // The system picks a free port. Binding before the thread starts means port_ is set before any
    // URL is built, and the wait below holds back requests until the server is listening.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Fixture() {
    // Stopping makes listen_after_bind return, which lets the join finish; joining first would
    // wait forever.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  const std::string& page() const { return page_; }

 private:
  std::string page_ = gbk_page();
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

Fixture& fixture() {
  // Built on the first call and kept until the program exits, so the page is generated and the
  // server started only once.
  static Fixture instance;
  return instance;
}

void BM_FetchWebPageGbk6MiB(benchmark::State& state) {
  std::string url = fixture().url("/gbk");
  for (auto _ : state) {
    Result<Json> page = fetch_web_page(url);
    if (!page.ok()) state.SkipWithError(page.error().text().c_str());
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_FetchWebPageGbk6MiB)->Unit(benchmark::kMillisecond);

void BM_DecodeGbk6MiB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode_web_bytes(fixture().page(), "GBK"));
}
BENCHMARK(BM_DecodeGbk6MiB)->Unit(benchmark::kMillisecond);

void BM_DecodeGbk6MiBIcuToUChars(benchmark::State& state) {
  const std::string& page = fixture().page();
  // One unit per input byte is more than enough, since each two-byte GBK character here becomes a
  // single UChar.
  std::vector<UChar> units(page.size() + 16);
  for (auto _ : state) {
    // ICU calls return at once when handed a failed status, so it is set afresh for each
    // iteration. The converter is opened inside the loop too, and its cost is counted.
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("GBK", &error),
                                                                 &ucnv_close);
    benchmark::DoNotOptimize(ucnv_toUChars(converter.get(), units.data(),
                                           static_cast<int32_t>(units.size()), page.data(),
                                           static_cast<int32_t>(page.size()), &error));
  }
}
BENCHMARK(BM_DecodeGbk6MiBIcuToUChars)->Unit(benchmark::kMillisecond);

void BM_AiComplete(benchmark::State& state) {
  std::string config = R"({"enabled":true,"model":"m","baseUrl":")" + fixture().url("/v1") + "\"}";
  for (auto _ : state) {
    // A new client for each iteration, as in BM_BareChatPost, so client setup weighs equally on
    // both sides of the comparison.
    std::unique_ptr<HttpClient> client = make_curl_http_client({});
    Result<std::string> answer = ai_complete(config, "s", "p", *client);
    if (!answer.ok()) state.SkipWithError(answer.error().text().c_str());
  }
}
BENCHMARK(BM_AiComplete)->Unit(benchmark::kMillisecond);

void BM_BareChatPost(benchmark::State& state) {
  std::string url = fixture().url("/v1/chat/completions");
  for (auto _ : state) {
    std::unique_ptr<HttpClient> client = make_curl_http_client({});
    benchmark::DoNotOptimize(
        client->send({"POST", url, {{"Content-Type", "application/json"}}, "{}"}));
  }
}
BENCHMARK(BM_BareChatPost)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirlo::bench

namespace quirlo::bench {
namespace {

const std::string kWideImage = QUIRLO_TESTDATA "/ocr/wide.png";

void BM_OcrImage1000x300(benchmark::State& state) {
  for (auto _ : state) {
    Result<std::string> text = recognise_image_text(kWideImage);
    if (!text.ok()) state.SkipWithError(text.error().text().c_str());
  }
}
BENCHMARK(BM_OcrImage1000x300)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TesseractDirectly1000x300(benchmark::State& state) {
  for (auto _ : state) {
    // Each iteration starts a new process. The "stdout" argument makes tesseract print the text
    // instead of writing a file, and OMP_THREAD_LIMIT=1 holds its OpenMP work to one thread.
    benchmark::DoNotOptimize(
        run_program({"tesseract", kWideImage, "stdout", "-l", "chi_sim+chi_tra+eng"},
                    std::chrono::seconds(60), kMaxProgramOutput, {"OMP_THREAD_LIMIT=1"}));
  }
}
BENCHMARK(BM_TesseractDirectly1000x300)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quirlo::bench
