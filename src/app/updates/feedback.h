// The feedback form: the user's message, sent as one signed record to the maker's service.
#pragma once

#include <optional>
#include <string>

#include "util/error.h"
#include "util/json.h"

namespace quirlo {

struct FeedbackInput {
  std::string category;  // sent unchanged, like the other two
  std::string content;
  std::string contact;
};

// JSON null once the service accepted it; else the text for the page. Without a service
// address nothing is sent and it fails as an unreachable service would.
Result<Json> send_feedback(const std::optional<std::string>& service, const FeedbackInput& input);

}  // namespace quirlo
