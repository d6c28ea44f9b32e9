// libFuzzer target for inline Markdown and HTML text: rendering keeps to the editor's tags and
// safe links, and every direction of the inline conversion ends without faults.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_checks.h"
#include "markdown/markdown.h"
#include "util/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quirlo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string html = inline_markdown_to_html(text);
  fuzz::check_inline_html(html);
  fuzz::check_inline_html(inline_markdown_to_html(text, false));
  // Back to Markdown and through the stored forms of the same text.
  inline_html_to_markdown(html);
  inline_html_to_markdown(text);
  html_to_plain_text(text);
  markdown_document_title("", text);
  return 0;
}
