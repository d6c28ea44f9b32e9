/*
 * Runs the feedback and support-address commands through a CommandHarness and checks what reaches
 * a loopback server and what the caller gets back. The fixture's server takes queued replies in
 * order and keeps the requests, sharing both with the tests under mutex_. call registers the
 * commands with service_ as the address, so a test picks another service by setting that member
 * first. The support-address test uses no server and sets the environment instead.
 */
#include "app/updates/feedback.h"

#include <gtest/gtest.h>

#include "app/updates/platform_info.h"
#include "app/updates/updates.h"
#include "support/command_harness.h"
#include "util/http_client_testing.h"

namespace quirlo {
namespace {

using testing::LoopbackServer;

// A feedback service on loopback answering with the queued replies, then 200.
class FeedbackTest : public ::testing::Test {
 protected:
  struct Reply {
    int status;
    std::string body;
  };

  void SetUp() override {
    // The service address ends in "/svc" and the handler sits below it, so a request arrives only
    // if that prefix is kept when the path is joined on.
    server_.server().Post("/svc/api/v1/feedback",
                          [this](const httplib::Request& request, httplib::Response& response) {
                            std::lock_guard lock(mutex_);
                            requests_.push_back(request);
                            // The reply is copied before its entry is erased. With the queue empty
                            // the answer is 200, which is what lets a single queued 401 be
                            // followed by success.
                            Reply reply = replies_.empty() ? Reply{200, "{}"} : replies_.front();
                            if (!replies_.empty()) replies_.erase(replies_.begin());
                            response.status = reply.status;
                            response.set_content(reply.body, "application/json");
                          });
    server_.start();
    service_ = server_.url("/svc");
  }

  testing::Answer call(Json arguments) {
    testing::CommandHarness harness([this](Dispatcher& dispatcher, WorkspaceHooks&) {
      // ASSERT_TRUE returns from the function it stands in and needs that to be void, as this
      // lambda is and call is not.
      ASSERT_TRUE(register_update_commands(dispatcher, [this] {
                    MakerAddresses addresses;
                    addresses.service = service_;
                    return addresses;
                  }).ok());
    });
    return harness.call("x_s7", std::move(arguments));
  }

  static Json form(const std::string& content = "crash on start") {
    return Json{{"category", "bug"}, {"content", content}, {"contact", ""}};
  }

  // Takes mutex_, which cannot be locked twice by one thread, so a caller must not hold it
  // already.
  size_t sent() {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

  std::optional<std::string> service_;
  std::mutex mutex_;
  std::vector<httplib::Request> requests_;
  std::vector<Reply> replies_;
  LoopbackServer server_;  // last: it stops before the members its handlers use
};

TEST_F(FeedbackTest, SendsTheRecordAndAnswersNull) {
  testing::Answer answer = call(form());
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_TRUE(answer.value.is_null());
  // Locked only after call has returned: the handler needs the same mutex to store the request.
  std::lock_guard lock(mutex_);
  ASSERT_EQ(requests_.size(), 1u);
  // Compared as text, so the order of the fields counts as well as their values.
  EXPECT_EQ(requests_[0].body, R"({"category":"bug","content":"crash on start","contact":"",)"
                               R"("appVersion":"0.8.32","os":"linux )" +
                                   machine_arch() + R"(","source":"app"})");
  EXPECT_EQ(requests_[0].get_header_value("Content-Type"), "application/json");
  EXPECT_FALSE(requests_[0].get_header_value("X-Zo-Sig").empty());
}

TEST_F(FeedbackTest, AMissingArgumentSendsNothing) {
  // The contact is left out altogether here, whereas form() sends it as an empty string, which is
  // accepted.
  testing::Answer answer = call(Json{{"category", "bug"}, {"content", "x"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.error.find("contact"), std::string::npos) << answer.error;
  EXPECT_EQ(sent(), 0u);
}

TEST_F(FeedbackTest, StatusesBecomeTheirMessages) {
  struct Case {
    std::vector<Reply> replies;
    std::optional<std::string> error;  // nullopt: answered null
    size_t requests;
  };
  // The request count shows which answers are repeated. A lone 401 is followed by the default 200,
  // so it ends as null after two posts, while a first answer of 500 is final after one.
  const Case cases[] = {
      {{{401, "{}"}, {401, "{}"}}, "Validation error: 提交失败，请稍后重试", 2},
      {{{401, "{}"}}, std::nullopt, 2},
      {{{401, "{}"}, {500, R"({"message":"quota"})"}}, "Validation error: quota", 2},
      {{{500, R"({"message":"服务维护中"})"}}, "Validation error: 服务维护中", 1},
      {{{500, R"({"message":5})"}}, "Validation error: 栖页笔记服务返回错误 500", 1},
      {{{500, "not json"}}, "Validation error: 栖页笔记服务返回错误 500", 1},
      {{{418, "{}"}}, "Validation error: 栖页笔记服务返回错误 418", 1},
      {{{503, ""}}, "Validation error: 栖页笔记服务暂时无法访问，请稍后再试", 1},
      {{{404, "[]"}}, "Validation error: 栖页笔记服务暂时无法访问，请稍后再试", 1},
      {{{204, ""}}, std::nullopt, 1},
  };
  for (const Case& test : cases) {
    {
      // The block releases the lock before call, since the handler could not answer otherwise.
      // Assigning the queue also drops whatever the previous row left in it.
      std::lock_guard lock(mutex_);
      requests_.clear();
      replies_ = test.replies;
    }
    testing::Answer answer = call(form());
    if (test.error) {
      EXPECT_FALSE(answer.ok) << *test.error;
      EXPECT_EQ(answer.error, *test.error);
    } else {
      EXPECT_TRUE(answer.ok) << answer.error;
    }
    EXPECT_EQ(sent(), test.requests) << test.error.value_or("null");
  }
}

TEST_F(FeedbackTest, NoServiceMeansTheUnreachableMessage) {
  service_ = testing::unreachable_url("/svc");
  testing::Answer unreachable = call(form());
  EXPECT_EQ(unreachable.error, "Validation error: 无法连接栖页笔记服务，请检查网络后重试");

  // An unset service must read to the user just like one that does not answer.
  service_.reset();
  testing::Answer unset = call(form());
  EXPECT_EQ(unset.error, "Validation error: 无法连接栖页笔记服务，请检查网络后重试");
  // Counts over both calls: neither may reach the loopback server, which is still running.
  EXPECT_EQ(sent(), 0u);
}

// The e-mail option's address comes from the environment, only as a plain address: the page
// writes it into a mailto: link.
TEST(SupportAddress, IsAPlainAddressFromTheEnvironmentOrNull) {
  // A null first value stands for an unset variable. White space around the address is trimmed,
  // while a "?" or "&" gives null, since either could add fields to the mailto: link.
  const std::pair<const char*, Json> cases[] = {
      {"  help.desk+qa@mail-1.example.org \n", "help.desk+qa@mail-1.example.org"},
      {nullptr, nullptr},
      {"   ", nullptr},
      {"help@example.org?cc=x@evil.example", nullptr},
      {"help@example.org&body=x", nullptr},
      {"a b@example.org", nullptr},
      {"@example.org", nullptr},
      {"help@", nullptr},
      {"help_desk@exa_mple.org", nullptr},
      {"no-at-sign.example.org", nullptr},
  };
  for (const auto& [value, expected] : cases) {
    if (value == nullptr) {
      unsetenv("QUIRLO_SUPPORT_EMAIL");
    } else {
      // The last argument lets the value replace the one set by an earlier row.
      setenv("QUIRLO_SUPPORT_EMAIL", value, 1);
    }
    // Made after the environment is set, so this row's value is seen whether it is read at
    // registration or at the call.
    testing::CommandHarness harness([](Dispatcher& dispatcher, WorkspaceHooks&) {
      ASSERT_TRUE(register_update_commands(dispatcher).ok());
    });
    testing::Answer answer = harness.call("get_support_address", Json::object());
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, expected) << (value ? value : "unset");
  }
  // Keeps the last row's value from reaching later tests in the same process.
  unsetenv("QUIRLO_SUPPORT_EMAIL");
}

}  // namespace
}  // namespace quirlo
