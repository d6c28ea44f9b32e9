/*
 * Checks html_to_plain_text against a table: break spellings beside a tag that merely starts
 * alike, double escaping, an unterminated tag, and input that trims to nothing.
 */
#include "util/html_text.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

TEST(HtmlToPlainText, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"<strong>新建</strong>页面", "新建页面"},
      {"a<br>b<BR/>c<br class=\"x\">d<bra>e", "a\nb\nc\nde"},
      {"  x &amp;lt; y  ", "x &lt; y"},
      {"&lt;b&gt; &quot;q&quot; &#39;s&#39;&nbsp;", "<b> \"q\" 's'"},
      {"text <unterminated tag", "text"},
      {"\u3000<i></i>\u3000", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(html_to_plain_text(in), out) << in;
}

}  // namespace
}  // namespace quirlo
