// A request that got no usable answer, told in the interface's words: what happened and what to
// check, with the HTTP client's own text kept after kErrorDetailMark as a detail the page can
// show on request.
#pragma once

#include <string_view>

#include "util/error.h"
#include "util/http_client.h"

namespace quirlo {

// Between the plain sentence and the technical detail of an error text; the page shows what
// comes before it and offers the rest as "详情".
inline constexpr std::string_view kErrorDetailMark = "\n详情：";

// "网络请求失败：" + the plain sentence for the failure's cause + the detail.
AppError network_failure(const HttpFailure& failure);

}  // namespace quirlo
