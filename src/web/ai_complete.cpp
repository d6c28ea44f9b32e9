// The writing assistant: one non-streamed chat completion from the service the user chose.
#include <chrono>
#include <map>

#include "db/database.h"
#include "util/unicode.h"
#include "web/ai_config.h"
#include "web/web.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;

// Applied where the Database overload builds its client; a client handed in by a caller brings its
// own limits.
constexpr size_t kMaxAnswerBytes = 4'194'304;
constexpr size_t kMaxErrorAnswerBytes = 65'536;
constexpr size_t kErrorDetailChars = 200;
constexpr std::string_view kCompletionsPath = "/chat/completions";

AppError assistant_failure(std::string message) { return AppError::plain(std::move(message)); }

// Counts code points rather than bytes, so the cut cannot fall inside a UTF-8 sequence; 200
// characters may take up to 800 bytes.
std::string first_chars(std::string_view text, size_t count) {
  std::u32string chars = to_code_points(text);
  if (chars.size() > count) chars.resize(count);
  return from_code_points(chars);
}

// What the service said went wrong: its own message when it gives one, else the body's start.
std::string error_detail(std::string body) {
  if (body.size() > kMaxErrorAnswerBytes) body.resize(kMaxErrorAnswerBytes);
  // An empty detail leaves the status message ending at its colon.
  if (!is_valid_utf8(body)) return "";
  Result<Json> parsed = parse_json(body);
  if (parsed.ok()) {
    const Json* value = nullptr;
    Json::json_pointer error_message("/error/message");
    Json::json_pointer message("/message");
    // The presence of /error/message decides, not its type: {"error":{"message":3},"message":"x"}
    // does not fall back to "x" but shows the start of the raw body.
    if (parsed->contains(error_message)) {
      value = &parsed->at(error_message);
    } else if (parsed->contains(message)) {
      value = &parsed->at(message);
    }
    if (value != nullptr && value->is_string()) return value->get<std::string>();
  }
  return first_chars(body, kErrorDetailChars);
}

std::string status_message(long status, const std::string& detail) {
  std::string code = std::to_string(status);
  if (status == 401 || status == 403) return "密钥无效或没有权限（" + code + "）：" + detail;
  if (status == 404) return "接口地址或模型名称不对（404）：" + detail;
  if (status == 429) return "请求太频繁或额度用完了（429）：" + detail;
  return "模型服务返回错误 " + code + "：" + detail;
}

// Reasoning models put their thinking first; the user wants only the answer.
std::string without_reasoning(std::string text) {
  // Each pass removes the first pair, so "<think>1</think>x<think>2</think>y" becomes
  // "x<think>2</think>y" and then "xy". The loop ends because every erase shortens the text. An
  // unclosed "<think>open" stays whole.
  while (true) {
    size_t open = text.find("<think>");
    size_t close = text.find("</think>");
    if (open == std::string::npos || close == std::string::npos || close < open) return text;
    // The count runs through the end of the closing tag: in "<think>1</think>x", open is 0 and
    // close is 8, so 16 characters go and "x" remains.
    text.erase(open, close + std::string_view("</think>").size() - open);
  }
}

Result<std::string> answer_text(const std::string& body) {
  if (!is_valid_utf8(body))
    return assistant_failure("读取回答失败：stream did not contain valid UTF-8");
  Result<Json> parsed = parse_json(body);
  if (!parsed.ok()) return assistant_failure("模型返回的内容看不懂");
  Json::json_pointer content("/choices/0/message/content");
  std::string text;
  // The pointer lookup tests the path without throwing, so an empty choices array or a null
  // content leaves the text empty and ends in the "no content" failure below.
  if (parsed->contains(content) && parsed->at(content).is_string()) {
    text = parsed->at(content).get<std::string>();
  }
  // The outer trim drops the blank lines left behind a removed reasoning block; an answer that was
  // nothing but reasoning becomes empty here.
  text = std::string(trim_white_space(without_reasoning(std::string(trim_white_space(text)))));
  if (text.empty()) return assistant_failure("模型没有返回内容");
  return text;
}

}  // namespace

std::string chat_completions_endpoint(std::string_view base_url) {
  std::string_view base = trim_white_space(base_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  // The suffix is compared in lower case but the address is returned as typed:
  // "/v1/Chat/Completions/" loses its slash and keeps its capitals.
  if (ascii_lower(base).ends_with(kCompletionsPath)) return std::string(base);
  return std::string(base) + std::string(kCompletionsPath);
}

Result<std::string> ai_complete(const std::optional<std::string>& config_text,
                                const std::string& system, const std::string& prompt,
                                HttpClient& client) {
  std::optional<AiConfig> config = config_text ? parse_ai_config(*config_text) : std::nullopt;
  // A missing or unusable configuration counts as switched off. The checks for switch, model and
  // address run in this order before anything is sent, and the first to fail picks the message.
  if (!config || !config->enabled) {
    return assistant_failure("AI 写作助手还没有打开，请到「偏好设置 → AI 写作助手」里设置");
  }
  std::string model(trim_white_space(config->model));
  if (model.empty()) return assistant_failure("还没有填写模型名称");
  std::string endpoint = chat_completions_endpoint(config->base_url);
  if (!is_http_url(endpoint)) return assistant_failure("接口地址需要以 http:// 或 https:// 开头");

  // The test compares the serialised body byte for byte, so a new or renamed member must be
  // matched there.
  Json body = Json::object();
  body["messages"] = Json::array(
      {Json{{"content", system}, {"role", "system"}}, Json{{"content", prompt}, {"role", "user"}}});
  body["model"] = model;
  body["stream"] = false;
  body["temperature"] = 0.7;
  HttpRequest request{"POST", endpoint, {{"Content-Type", "application/json"}}, to_json_text(body)};
  std::string key(trim_white_space(config->api_key));
  // A blank key sends no Authorization header at all, rather than an empty Bearer.
  if (!key.empty()) request.headers.push_back({"Authorization", "Bearer " + key});

  HttpOutcome outcome = client.send(request);
  if (!outcome.ok()) {
    if (outcome.failure().kind == HttpFailure::Kind::body_unreadable) {
      return assistant_failure("读取回答失败：" + outcome.failure().message);
    }
    return assistant_failure("连不上模型服务：" + request_failure_text(endpoint, outcome));
  }
  const HttpResponse& response = outcome.response();
  if (response.status >= 400)
    return assistant_failure(status_message(response.status, error_detail(response.body)));
  return answer_text(response.body);
}

Result<std::string> ai_complete(Database& db, const std::string& system,
                                const std::string& prompt) {
  Result<std::optional<std::string>> stored = read_ai_config(db);
  // A failed settings read is treated like nothing stored and ends in the "not switched on"
  // message.
  std::optional<std::string> config = stored.ok() ? *stored : std::nullopt;
  HttpClientOptions options;
  options.connect_timeout = 10s;
  options.overall_timeout = 120s;
  options.max_body_bytes = kMaxAnswerBytes;
  // The temporary that owns the client lives until this statement ends, which covers the whole
  // call using the reference.
  return ai_complete(config, system, prompt, *make_curl_http_client(options));
}

}  // namespace quirlo
