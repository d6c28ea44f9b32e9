// The line tests of the Markdown block reader. Every line they see is already trimmed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirlo::markdown {

struct TaskMarker {
  bool checked = false;
  std::string_view rest;
};
// "- [ ] ", "- [x] " and their "*" and "+" forms, the trailing space included.
std::optional<TaskMarker> parse_task_marker(std::string_view line);
std::optional<std::string_view> strip_bullet_marker(std::string_view line);
// Digits, then ". ": "12. x" qualifies, "1) x" and "1.x" do not.
std::optional<std::string_view> strip_number_marker(std::string_view line);

struct CalloutMarker {
  std::string icon;
  std::string_view text;
};
// "[!TIP] text" and its kin, from the text of a quote line; an icon word may follow the marker.
std::optional<CalloutMarker> parse_callout_marker(std::string_view quote);

// "youtube", "bilibili", "vimeo", "video" or "iframe".
std::string embed_provider_for_url(std::string_view address);
bool is_video_url(std::string_view address);
// The host of an http or https address without "www.", or nothing.
std::optional<std::string> url_host(std::string_view address);

bool is_table_start(const std::vector<std::string_view>& lines, size_t index);
std::vector<std::string> split_table_row(std::string_view row);
bool is_table_separator(std::string_view row);
std::optional<std::vector<std::string>> table_column_alignments(std::string_view separator,
                                                                size_t column_count);

}  // namespace quirlo::markdown
