/*
 * Sends the user's feedback as a signed JSON POST and turns the reply into null or a message for
 * the page. send_feedback builds the record once, hands it to post_once and repeats the post a
 * single time after a 401. Other outcomes go to judge, which prefers the service's own message to
 * the built-in texts.
 */
#include "app/updates/feedback.h"

#include <chrono>

#include "app/updates/platform_info.h"
#include "app/updates/service.h"
#include "sync/signing.h"

namespace quirlo {
namespace {

constexpr const char* kServiceUnreachable = "无法连接栖页笔记服务，请检查网络后重试";

// Each attempt makes its own client and may take up to 20 seconds, so a repeat can keep the caller
// waiting for about 40.
HttpOutcome post_once(const std::string& address, const std::string& body) {
  HttpClientOptions options;
  options.connect_timeout = std::chrono::seconds(10);
  options.overall_timeout = std::chrono::seconds(20);
  std::unique_ptr<HttpClient> client = make_curl_http_client(options);
  return send_signed_request(*client, {"POST", address, std::nullopt, "application/json", body});
}

// The service's own explanation, when it sent one.
std::optional<std::string> service_message(const std::string& body) {
  Result<Json> parsed = parse_json(body);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  const Json* message = json_field(*parsed, "message");
  if (message == nullptr || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

Result<Json> judge(const HttpOutcome& outcome) {
  if (!outcome.ok()) return AppError::validation(kServiceUnreachable);
  const HttpResponse& response = outcome.response();
  if (response.status >= 200 && response.status <= 299) return Json(nullptr);
  // Comes before the status texts, so a 503 that carries a message shows that message. A body of
  // {"message":5} gives nothing, and the status decides.
  if (std::optional<std::string> message = service_message(response.body)) {
    return AppError::validation(*message);
  }
  long status = response.status;
  if (status == 404 || status == 502 || status == 503 || status == 504) {
    return AppError::validation("栖页笔记服务暂时无法访问，请稍后再试");
  }
  return AppError::validation("栖页笔记服务返回错误 " + std::to_string(status));
}

}  // namespace

Result<Json> send_feedback(const std::optional<std::string>& service, const FeedbackInput& input) {
  if (!service) return AppError::validation(kServiceUnreachable);
  Json record = Json::object();
  record["category"] = input.category;
  record["content"] = input.content;
  record["contact"] = input.contact;
  record["appVersion"] = std::string(app_version());
  record["os"] = std::string(kOsName) + " " + machine_arch();
  record["source"] = "app";
  std::string body = to_json_text(record);
  std::string address = service_address(*service, unscramble_literal(kFeedbackPath));

  HttpOutcome outcome = post_once(address, body);
  // Only a 401 is tried again, with the same body. A repeat that ends in 500, for example, is
  // judged like a first answer.
  if (outcome.ok() && outcome.response().status == 401) {
    outcome = post_once(address, body);
    if (outcome.ok() && outcome.response().status == 401) {
      return AppError::validation("提交失败，请稍后重试");
    }
  }
  return judge(outcome);
}

}  // namespace quirlo
