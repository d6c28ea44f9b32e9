// Images that a clipped web page refers to, fetched and kept as image assets.
#include <chrono>

#include "attachments/attachments.h"
#include "util/base64.h"
#include "util/unicode.h"
#include "web/web.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxImageBytes = 20'971'520;

std::string content_type_of(const HttpResponse& response) {
  std::string value = response.header("Content-Type").value_or("");
  return ascii_lower(trim_white_space(std::string_view(value).substr(0, value.find(';'))));
}

// Servers often label images as octet streams; the first bytes tell the common formats.
std::string sniff_image_type(std::string_view body) {
  if (body.starts_with("\x89PNG")) return "image/png";
  if (body.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (body.starts_with("GIF8")) return "image/gif";
  if (body.size() >= 13 && body.starts_with("RIFF") && body.substr(8, 4) == "WEBP")
    return "image/webp";
  if (body.starts_with("BM")) return "image/bmp";
  return "application/octet-stream";
}

}  // namespace

Result<std::string> download_image_asset(std::string_view url) {
  std::string_view address = trim_white_space(url);
  if (!is_http_url(address)) return AppError::validation("只能下载 http / https 图片");

  BrowserFetch fetch{5s,
                     20s,
                     5,
                     kMaxImageBytes + 1,
                     {{"Accept", "image/avif,image/webp,image/apng,image/*,*/*;q=0.8"}}};
  HttpOutcome outcome = browser_get(address, fetch);
  if (request_failed(outcome)) {
    return AppError::validation("下载图片失败：" + request_failure_text(address, outcome));
  }
  const HttpResponse& response = outcome.response();
  if (response.body.size() > kMaxImageBytes) {
    return AppError::validation("图片超过 20 MB，保留原链接");
  }
  std::string mime = content_type_of(response);
  if (!mime.starts_with("image/")) mime = sniff_image_type(response.body);
  if (!mime.starts_with("image/")) return AppError::validation("链接不是图片");

  // The page keeps the image as its data address, in the block, which is its only copy.
  return image_asset_url(response.body, mime);
}

}  // namespace quirlo
