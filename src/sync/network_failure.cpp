/*
 * Builds the error a user sees when a request gets no usable answer, testing the size limit first,
 * then the cause, then the kind, and keeping the client's own message after the detail mark.
 */
#include "sync/network_failure.h"

#include <string>

namespace quirlo {

AppError network_failure(const HttpFailure& failure) {
  using Cause = HttpFailure::Cause;
  std::string sentence;
  if (failure.too_large) {
    sentence = "服务器返回的数据超过 200 MiB，没有读取";
  } else if (failure.cause == Cause::refused) {
    sentence = "无法连接到服务器（连接被拒绝），请检查地址和端口，并确认服务器正在运行";
  } else if (failure.cause == Cause::name_not_found) {
    sentence = "找不到服务器，请检查地址中的服务器名称和网络连接";
  } else if (failure.cause == Cause::timed_out) {
    sentence = "连接服务器超时，请检查网络连接后重试";
  } else if (failure.cause == Cause::certificate) {
    sentence = "无法与服务器建立安全连接（证书无法验证或加密握手失败），连接已中止";
  } else if (failure.kind == HttpFailure::Kind::body_unreadable) {
    // Reached only when no cause above matched, so a timeout while reading the body is still told
    // as a timeout.
    sentence = "与服务器的连接中断，请稍后重试";
  } else {
    sentence = "无法与服务器通信，请检查地址和网络连接";
  }
  return AppError::validation("网络请求失败：" + sentence + std::string(kErrorDetailMark) +
                              failure.message);
}

}  // namespace quirlo
