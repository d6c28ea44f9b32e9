// The writing assistant against an OpenAI-style service on loopback.
#include <gtest/gtest.h>

#include <mutex>

#include "db/database.h"
#include "support/command_harness.h"
#include "util/http_client_testing.h"
#include "web/web.h"

namespace quirlo::testing {
namespace {

struct Seen {
  std::string method, path, content_type, authorization, body;
  bool has_authorization = false;
};

// Runs the command through the dispatcher against a local HTTP server. The handler runs on the
// server's own thread, so the recorded request and the prepared answer are shared under mutex_;
// tests go through answer_with() and seen() instead of touching the members.
class AiCompleteTest : public ::testing::Test {
 protected:
  AiCompleteTest() {
    register_web_commands(harness_.dispatcher());
    // The pattern matches every path, so a wrongly built endpoint shows up in seen().path instead
    // of as a 404 from the server.
    server_.server().Post(R"(/.*)",
                          [this](const httplib::Request& request, httplib::Response& response) {
                            std::lock_guard lock(mutex_);
                            seen_ = {request.method,
                                     request.path,
                                     request.get_header_value("Content-Type"),
                                     request.get_header_value("Authorization"),
                                     request.body,
                                     request.has_header("Authorization")};
                            response.status = status_;
                            response.set_content(answer_, "application/json");
                          });
    server_.start();
  }

  void configure(const std::string& config) {
    // Writes the row directly, without write_ai_config, so a key in the text stays inside it and
    // read_ai_config hands it back from there. A failed ASSERT leaves this helper but not the test
    // that called it.
    ASSERT_TRUE(write_setting(harness_.workspace().db(), "ai.config", config).ok());
  }
  void answer_with(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    answer_ = std::move(body);
  }
  Seen seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // The answer text, or the error text prefixed with "!".
  std::string complete(const std::string& system = "sys", const std::string& prompt = "hi") {
    Answer a = harness_.call("ai_complete", {{"system", system}, {"prompt", prompt}});
    return a.ok ? a.value.get<std::string>() : "!" + a.error;
  }
  // The model is padded with spaces so that the tests also cover its trimming. The extra text is
  // pasted before the closing brace and must start with its own comma.
  std::string config(const std::string& base, const std::string& extra = "") {
    return R"({"enabled":true,"model":" gpt-x ","baseUrl":")" + base + "\"" + extra + "}";
  }

  CommandHarness harness_{[](Dispatcher&, WorkspaceHooks&) {}};
  std::mutex mutex_;
  Seen seen_;
  int status_ = 200;
  std::string answer_;
  LoopbackServer server_;  // last: it stops before the members its handler uses
};

std::string content_answer(const std::string& content) {
  return to_json_text(Json{{"choices", Json::array({Json{{"message", {{"content", content}}}}})}});
}

TEST_F(AiCompleteTest, SendsTheCompactRequestAndReturnsTheTrimmedAnswer) {
  // The base ends in three slashes and the key is padded, so the expected path and header below
  // depend on both being cleaned up.
  configure(config(server_.url("/v1/") + "//", R"(,"apiKey":"  sk-1 ")"));
  answer_with(200, content_answer("<think>hmm</think>\n\n  Hello there \n"));
  EXPECT_EQ(complete("", " 你好 "), "Hello there");
  Seen s = seen();
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.path, "/v1/chat/completions");
  EXPECT_EQ(s.content_type, "application/json");
  EXPECT_EQ(s.authorization, "Bearer sk-1");
  // The empty system text and the spaces around the prompt arrive untouched: messages are sent as
  // given, while model and key are trimmed.
  EXPECT_EQ(s.body,
            R"({"messages":[{"content":"","role":"system"},{"content":" 你好 ","role":"user"}],)"
            R"("model":"gpt-x","stream":false,"temperature":0.7})");

  // The base already ends in the suffix, in other capitals, so nothing is appended. The blank key
  // must leave the header out, which is why has_authorization is recorded apart from the header's
  // text. The answer set earlier is still in force.
  configure(config(server_.url("/v1/Chat/Completions/"), R"(,"apiKey":"   ")"));
  EXPECT_EQ(complete(), "Hello there");
  EXPECT_EQ(seen().path, "/v1/Chat/Completions");
  EXPECT_FALSE(seen().has_authorization);
}

// The case with both a blank model and an ftp address expects the model message, which pins the
// order of the checks. A repeated "enabled" or a numeric model makes the whole configuration
// unusable and so reads as switched off.
TEST_F(AiCompleteTest, ConfigurationProblemsAreTestedInOrder) {
  const std::string off = "!AI 写作助手还没有打开，请到「偏好设置 → AI 写作助手」里设置";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"enabled":false,"model":"m","baseUrl":"http://x"})", off},
      {"not json", off},
      {R"({"enabled":true,"enabled":true,"model":"m","baseUrl":"http://x"})", off},
      {R"({"enabled":true,"model":5,"baseUrl":"http://x"})", off},
      {R"({"enabled":true,"model":"  ","baseUrl":"ftp://x"})", "!还没有填写模型名称"},
      {R"({"enabled":true,"model":"m","baseUrl":" ftp://x"})",
       "!接口地址需要以 http:// 或 https:// 开头"},
  };
  EXPECT_EQ(complete(), off);  // nothing stored
  for (const auto& [stored, expected] : cases) {
    configure(stored);
    EXPECT_EQ(complete(), expected) << stored;
  }
}

TEST_F(AiCompleteTest, StatusesAndBodiesBecomeTheirMessages) {
  configure(config(server_.url("/v1"), R"(,"apiKey":"sk-secret")"));
  const std::string html = "<html>" + std::string(300, 'x') + "</html>";
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  // For the 500 case, the first 200 characters are "<html>" (6) and 194 of the 300 x's. The 502
  // body is not UTF-8, so its detail is empty. The last three cases cover an unclosed tag, a
  // closing tag before the opening one, and two pairs.
  const Case cases[] = {
      {401, R"({"error":{"message":"bad key"}})", "!密钥无效或没有权限（401）：bad key"},
      {403, R"({"message":"top"})", "!密钥无效或没有权限（403）：top"},
      {404, R"({"error":{},"message":"no model"})", "!接口地址或模型名称不对（404）：no model"},
      {429, "slow down", "!请求太频繁或额度用完了（429）：slow down"},
      {500, html, "!模型服务返回错误 500：" + html.substr(0, 200)},
      {400, R"({"error":{"message":3},"message":"x"})",
       R"(!模型服务返回错误 400：{"error":{"message":3},"message":"x"})"},
      {502, "\xff\xfe", "!模型服务返回错误 502："},
      {200, "not json", "!模型返回的内容看不懂"},
      {200, "\xff", "!读取回答失败：stream did not contain valid UTF-8"},
      {200, R"({"choices":[]})", "!模型没有返回内容"},
      {200, R"({"choices":[{"message":{"content":null}}]})", "!模型没有返回内容"},
      {200, content_answer("<think>only</think>  "), "!模型没有返回内容"},
      {200, content_answer("<think>open"), "<think>open"},
      {200, content_answer("a</think>b<think>c"), "a</think>b<think>c"},
      {200, content_answer("<think>1</think>x<think>2</think>y"), "xy"},
  };
  for (const Case& c : cases) {
    answer_with(c.status, c.body);
    std::string got = complete();
    EXPECT_EQ(got, c.expected) << c.status << " " << c.body;
    // Checked for errors and answers alike: the key must not appear in what the command returns.
    EXPECT_EQ(got.find("sk-secret"), std::string::npos);
  }
}

TEST_F(AiCompleteTest, AnUnreachableServiceNamesTheAddress) {
  std::string url = unreachable_url("/v1");
  configure(config(url));
  // The text after the address comes from the HTTP client and can differ between systems, so the
  // check stops at the ": " that request_failure_text adds.
  std::string got = complete();
  EXPECT_TRUE(got.starts_with("!连不上模型服务：" + url + "/chat/completions: ")) << got;
}

TEST(ChatCompletionsEndpoint, AddsTheSuffixOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {" https://api.x/v1/// ", "https://api.x/v1/chat/completions"},
      {"HTTPS://Api.X/V1/CHAT/COMPLETIONS/", "HTTPS://Api.X/V1/CHAT/COMPLETIONS"},
      {"http://h", "http://h/chat/completions"},
  };
  for (const auto& [base, expected] : cases) EXPECT_EQ(chat_completions_endpoint(base), expected);
}

}  // namespace
}  // namespace quirlo::testing
