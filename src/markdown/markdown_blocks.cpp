// Markdown text to the block list of a document page. Every line is trimmed and classified on
// its own; only fenced code, display math, toggles and tables take more than one line.
#include "markdown/block_batches.h"

#include <array>
#include <cstdint>

#include "markdown/block_rules.h"
#include "markdown/link_safety.h"
#include "markdown/markdown.h"
#include "markdown/scanners.h"
#include "markdown/text_scan.h"
#include "util/html_text.h"
#include "util/percent_encoding.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

using namespace markdown;

// The title of a toggle without a complete "<summary>" pair. An empty pair gives an empty title
// instead.
constexpr std::string_view kDefaultToggleTitle = "折叠列表";
// As a whole link label it asks for an embed without a title; in front of other text, that text
// becomes the title.
constexpr std::string_view kClapper = "🎬";
constexpr std::string_view kBookmarkMark = "🔖";
constexpr std::string_view kFileMark = "📎";
constexpr std::string_view kRefMark = "↪";
// The name of a file block whose label holds the mark and nothing else.
constexpr std::string_view kDefaultFileName = "附件";

// A link that makes up the whole text.
std::optional<MarkdownLink> exact_link(std::string_view text) {
  std::optional<MarkdownLink> link = parse_markdown_link(text);
  if (!link || link->consumed != text.size()) return std::nullopt;
  return link;
}

// The scheme may be in any case, and a space anywhere rules the address out, which also keeps an
// unsplit "address "title"" from passing as an address.
bool is_web_address(std::string_view address) {
  return (starts_with_ignore_case(address, "http://") ||
          starts_with_ignore_case(address, "https://")) &&
         address.find(' ') == kNotFound;
}

// "address "title"" splits at the space before the quoted part.
struct TitledAddress {
  std::string_view address;
  // Empty optional when there is no quoted part, which differs from a quoted part with nothing in
  // it.
  std::optional<std::string_view> title;
};
TitledAddress split_quoted_title(std::string_view address) {
  size_t space = address.find(" \"");
  if (space == kNotFound || space == 0 || !address.ends_with('"')) return {address, std::nullopt};
  size_t title_start = space + 2;
  // In «a "» the opening quote is also the last character: title_start equals the size, and the
  // length would wrap below zero without this test.
  std::string_view title = title_start < address.size()
                               ? address.substr(title_start, address.size() - 1 - title_start)
                               : std::string_view();
  return {trim_white_space(address.substr(0, space)), trim_white_space(title)};
}

// The plain text is the title followed by the address, so both can be found by search. The content
// stays empty, and the caption is set only when there is a title.
void fill_embed(ParsedBlock& block, std::string_view address, std::string_view title) {
  block.plain_text = std::string(address);
  block.props.set_url(std::string(address));
  block.props.set_embed_provider(embed_provider_for_url(address));
  if (!title.empty()) {
    block.plain_text = std::string(title) + " " + std::string(address);
    block.props.set_caption(std::string(title));
  }
}

bool is_mermaid_first_line(std::string_view line) {
  // "flowchart" may stand alone on its line, while "graph" needs a space or tab after it, so a
  // code block starting with the single word "graph" remains code.
  if (line == "flowchart" || line.starts_with("flowchart ") || line.starts_with("flowchart\t") ||
      line.starts_with("graph ") || line.starts_with("graph\t"))
    return true;
  static constexpr std::array<std::string_view, 17> kDiagrams = {
      "sequenceDiagram", "classDiagram",  "stateDiagram-v2", "stateDiagram", "erDiagram",
      "gantt",           "pie",           "mindmap",         "timeline",     "gitGraph",
      "journey",         "quadrantChart", "C4Context",       "C4Container",  "C4Component",
      "C4Dynamic",       "C4Deployment"};
  for (std::string_view keyword : kDiagrams) {
    if (!line.starts_with(keyword)) continue;
    std::string_view after = line.substr(keyword.size());
    // The keyword has to end here: "pie title X" is a diagram, "pieces" is not. For the same
    // reason "stateDiagram-v2" needs its own entry, as the "-" after "stateDiagram" would be
    // refused.
    if (after.empty() || starts_with_white_space(after) ||
        std::string_view(":;[{").find(after[0]) != kNotFound)
      return true;
  }
  return false;
}

// A bare fence holds a diagram when its first meaningful line (not a "%%" comment) says so.
bool looks_like_mermaid(std::string_view code) {
  // The first line that is neither blank nor a "%%" comment settles the answer, and later lines
  // are not looked at. Code without such a line is no diagram.
  for (std::string_view line : split(code, '\n')) {
    std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty() || trimmed.starts_with("%%")) continue;
    return is_mermaid_first_line(trimmed);
  }
  return false;
}

// Walks the lines once, adding one block for each classify call. The lines are views into the
// caller's text, which has to outlive the reader, and index_ is not reset, so a reader serves for
// one reading.
class BlockReader {
 public:
  explicit BlockReader(std::string_view text) {
    // With a byte order mark in front, the first line would not start with its marker, and "#
    // Title" would become a paragraph.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // The last piece has no line feed after it, so the loop below leaves it out and a "\r" at its
    // end stays.
    lines_ = split(text, '\n');
    // "\r\n" ends a line like "\n"; a lone "\r" stays with its line.
    for (size_t i = 0; i + 1 < lines_.size(); ++i)
      if (lines_[i].ends_with('\r')) lines_[i].remove_suffix(1);
  }

  std::vector<ParsedBlock> read() {
    std::vector<ParsedBlock> all;
    // No list reaches SIZE_MAX blocks, so the callback runs exactly once, at the end, and can take
    // the whole list by moving it.
    read_in_batches(SIZE_MAX, [&](std::vector<ParsedBlock>& blocks) {
      all = std::move(blocks);
      return true;
    });
    return all;
  }

  // Hands the blocks read so far to `take` whenever `batch` of them wait, and the rest at the
  // end; false when `take` stopped the reading.
  bool read_in_batches(size_t batch, const BlockBatches& take) {
    // Tells a text without blocks from one whose blocks were all handed over already. With a batch
    // of 2 and four blocks, nothing waits at the end, and without this flag an empty paragraph
    // would be added.
    bool handed = false;
    while (index_ < lines_.size()) {
      // Leading spaces go here, so indentation has no meaning outside the rules that read lines_
      // themselves.
      std::string_view t = trim_white_space(lines_[index_]);
      if (t.empty()) {
        ++index_;
        continue;
      }
      classify(t);
      if (blocks_.size() >= batch) {
        handed = true;
        if (!take(blocks_)) return false;
        // Needed even if the callback moved the blocks out, since a moved-from vector has no
        // promised contents.
        blocks_.clear();
      }
    }
    // Keeps the promise that even an empty text gives a block, here one paragraph.
    if (blocks_.empty() && !handed) add("paragraph");
    return blocks_.empty() || take(blocks_);
  }

 private:
  // The reference is good until the next add, which may move the vector's storage; callers finish
  // one block before starting another.
  ParsedBlock& add(std::string_view type) {
    ParsedBlock& block = blocks_.emplace_back();
    block.block_type = type;
    return block;
  }
  ParsedBlock& add_text(std::string_view type, std::string_view text) {
    ParsedBlock& block = add(type);
    block.content = inline_markdown_to_html(text);
    // Made from the finished HTML and not from the Markdown, so the plain text follows what the
    // inline reader made of the markers.
    block.plain_text = html_to_plain_text(block.content);
    return block;
  }
  ParsedBlock& add_raw(std::string_view type, std::string text) {
    ParsedBlock& block = add(type);
    // The content is copied first because the next statement moves the text away.
    block.content = text;
    block.plain_text = std::move(text);
    return block;
  }
  void add_embed(std::string_view address, std::string_view title) {
    fill_embed(add("embed"), address, title);
  }

  // The rules in their order of precedence; the first that applies takes the line (or lines).
  void classify(std::string_view t) {
    // These three move index_ past all the lines they take, so they return before the shared step
    // below.
    if (fenced_code(t) || display_math(t) || toggle(t)) return;
    // These rules take one line each and leave moving on to the step below. Standing before the
    // table test, they also win over it: "# a | b" is a heading even with table rows under it.
    if (image(t) || at_embed(t) || iframe(t) || file_line(t) || ref_line(t) || link_line(t) ||
        divider(t) || heading(t) || list_item(t) || quote(t)) {
      ++index_;
    } else if (is_table_start(lines_, index_)) {
      table_rows();
    } else {
      // Each remaining line is a paragraph of its own; neighbouring lines are not joined.
      add_text("paragraph", t);
      ++index_;
    }
  }

  bool list_item(std::string_view t) {
    // The task marker is tried before the bullet because "- [ ] a" starts with a bullet marker
    // too. The line arrives trimmed, so a nested "  - b" gives the same block as "- b".
    if (std::optional<TaskMarker> task = parse_task_marker(t)) {
      add_text("todo", trim_white_space(task->rest)).props.set_checked(task->checked);
    } else if (std::optional<std::string_view> rest = strip_bullet_marker(t)) {
      add_text("bullet", trim_white_space(*rest));
    } else if (std::optional<std::string_view> number_rest = strip_number_marker(t)) {
      add_text("numbered", trim_white_space(*number_rest));
    } else {
      return false;
    }
    return true;
  }

  bool fenced_code(std::string_view t) {
    if (!t.starts_with("```")) return false;
    std::string language(trim_white_space(t.substr(3)));
    std::vector<std::string> code_lines;
    size_t i = index_ + 1;
    // Lines are kept as they are, indentation included, until one that starts with a fence after
    // trimming. Without such a line the block takes the rest of the text.
    while (i < lines_.size() && !trim_white_space(lines_[i]).starts_with("```"))
      code_lines.emplace_back(lines_[i++]);
    // With the opening fence at index 3, two code lines and the closing fence at 6, reading goes
    // on at 7. Without a closing fence i is already past the last line and must not grow further.
    index_ = i < lines_.size() ? i + 1 : i;  // the closing fence is consumed
    std::string code = join(code_lines, "\n");
    // A named language is taken at its word; the code is examined only when no language is given.
    if (language.empty() ? looks_like_mermaid(code) : equals_ignore_case(language, "mermaid")) {
      add_raw("mermaid", std::move(code));
      return true;
    }
    // A bare fence is stored as "plaintext", so the block no longer shows that the language was
    // left out.
    add_raw("code", std::move(code)).props.set_language(language.empty() ? "plaintext" : language);
    return true;
  }

  bool display_math(std::string_view t) {
    if (!t.starts_with("$$")) return false;
    // The opening line is consumed at once, so the loop further down starts at the line after it.
    ++index_;
    // Four characters are needed so that one "$$" cannot serve as both start and end. "$$x$$" has
    // five, and substr(2, 1) gives "x"; "$$$$" gives an empty formula.
    if (t.size() >= 4 && t.ends_with("$$")) {
      add_raw("math", std::string(trim_white_space(t.substr(2, t.size() - 4))));
      return true;
    }
    std::vector<std::string> pieces;
    std::string_view first = trim_white_space(t.substr(2));
    if (!first.empty()) pieces.emplace_back(first);
    while (index_ < lines_.size()) {
      std::string_view line = lines_[index_++];
      std::string_view trimmed = trim_white_space(line);
      // The closing "$$" may follow the last part of the formula, as in "b $$", which adds "b".
      // Without a closing line the formula runs to the end of the text.
      if (trimmed.size() >= 2 && trimmed.ends_with("$$")) {
        std::string_view last = trim_white_space(trimmed.substr(0, trimmed.size() - 2));
        if (!last.empty()) pieces.emplace_back(last);
        break;
      }
      // Inner lines keep their spaces; only the joined formula is trimmed at its two ends.
      pieces.emplace_back(line);
    }
    add_raw("math", std::string(trim_white_space(join(pieces, "\n"))));
    return true;
  }

  bool toggle(std::string_view t) {
    if (!starts_with_ignore_case(t, "<details")) return false;
    std::vector<std::string> taken{std::string(lines_[index_++])};
    // A toggle closed on its first line takes that line alone. Otherwise lines are taken up to the
    // one with the closing tag, or to the end of the text.
    if (find_ignore_case(t, "</details>") == kNotFound) {
      while (index_ < lines_.size()) {
        std::string_view line = lines_[index_++];
        taken.emplace_back(line);
        if (find_ignore_case(line, "</details>") != kNotFound) break;
      }
    }
    std::string source = join(taken, "\n");
    // Tags are searched in this copy and cut from the source. That works because changing ASCII
    // case leaves every byte at its place.
    std::string lower = ascii_lower(source);
    size_t first_close = lower.find('>');
    // Only the part before the first ">" is searched, so the word "open" in the summary or the
    // body does not unfold the toggle.
    bool open = first_close != kNotFound && lower.substr(0, first_close).find("open") != kNotFound;

    std::string_view title = kDefaultToggleTitle;
    std::optional<std::string> children;
    size_t summary = lower.find("<summary>");
    size_t summary_end = lower.find("</summary>");
    // The 9 is the length of "<summary>", and the test keeps the title's length from going below
    // zero when the closing tag comes first. For "<summary>A</summary>" the positions are 0 and
    // 10, so the title is the 1 character from 9.
    if (summary != kNotFound && summary_end != kNotFound && summary_end >= summary + 9) {
      title =
          trim_white_space(std::string_view(source).substr(summary + 9, summary_end - summary - 9));
      // Skips the 10 characters of "</summary>"; what follows, up to the closing tag, is kept as
      // Markdown text and not read into blocks here.
      std::string_view body = std::string_view(source).substr(summary_end + 10);
      body = trim_white_space(body.substr(0, find_ignore_case(body, "</details>")));
      // A blank body leaves the optional unset rather than storing an empty text.
      if (!body.empty()) children = std::string(body);
    }
    ParsedBlock& block = add_text("toggle", title);
    block.props.set_collapsed(!open);
    block.props.set_children_text(std::move(children));
    return true;
  }

  bool image(std::string_view t) {
    if (!t.starts_with("![")) return false;
    // Past the "!" an image is written like a link, so the link parser is used. Text after the
    // image makes the line something other than an image block.
    std::optional<MarkdownLink> link = exact_link(t.substr(1));
    if (!link) return false;
    // "<a b.png>" is how a path with spaces is written, also before a title: «<a b.png> "t"».
    std::string_view address = split_quoted_title(trim_white_space(link->address)).address;
    // The brackets come off after the title has been split away; before that, the address would
    // end in a quote and not in ">". The title itself is not kept.
    if (address.size() >= 2 && address.front() == '<' && address.back() == '>')
      address = trim_white_space(address.substr(1, address.size() - 2));
    // Nothing has been added yet, so a refused address leaves the line to the later rules.
    if (address.empty() || is_script_address(address)) return false;
    std::string alt(trim_white_space(link->label));
    ParsedBlock& block = add("image");
    block.content = alt;
    // Without a label the address stands in as searchable text, except for a data URL, which would
    // put the whole encoded image there.
    block.plain_text = alt.empty() && !address.starts_with("data:") ? std::string(address) : alt;
    block.props.set_url(std::string(address));
    if (!alt.empty()) block.props.set_caption(alt);
    block.props.set_image_width("full");
    return true;
  }

  // "@[embed](address "title")"
  bool at_embed(std::string_view t) {
    if (!t.starts_with('@')) return false;
    std::optional<MarkdownLink> link = exact_link(t.substr(1));
    if (!link || !equals_ignore_case(trim_white_space(link->label), "embed")) return false;
    TitledAddress parts = split_quoted_title(trim_white_space(link->address));
    std::string_view title = parts.title.value_or("");
    // A title that merely repeats the word "embed" says nothing about the target and counts as
    // none.
    if (equals_ignore_case(title, "embed")) title = {};
    if (!is_web_address(parts.address)) return false;
    add_embed(parts.address, title);
    return true;
  }

  bool iframe(std::string_view t) {
    if (!starts_with_ignore_case(t, "<iframe") || find_ignore_case(t, "src=") == kNotFound)
      return false;
    // Double quotes are tried first, then single ones. A value without an end quote or without an
    // http or https scheme passes the search on to the other kind.
    for (char quote : {'"', '\''}) {
      size_t pattern = find_ignore_case(t, std::string("src=") + quote);
      if (pattern == kNotFound) continue;
      // Skips the 5 characters of src= and its quote, so that the search for the end does not find
      // the opening quote again.
      size_t start = pattern + 5;
      size_t end = t.find(quote, start);
      if (end == kNotFound) continue;
      std::string_view source = trim_white_space(t.substr(start, end - start));
      if (source.size() < 7 || !(source.starts_with("http://") || source.starts_with("https://")))
        continue;
      add_embed(source, "");
      return true;
    }
    return false;
  }

  // A line that is one link whose label starts with the mark and whose address with the
  // prefix: the label after the mark and the address after the prefix.
  struct MarkedLink {
    std::string_view label;
    std::string_view rest;
  };
  static std::optional<MarkedLink> marked_link(std::string_view t, std::string_view mark,
                                               std::string_view prefix) {
    // The mark has to follow the "[" directly. This cheap test comes first so that ordinary lines
    // are not parsed as links here.
    if (!t.starts_with('[') || !t.substr(1).starts_with(mark)) return std::nullopt;
    std::optional<MarkdownLink> link = exact_link(t);
    if (!link) return std::nullopt;
    std::string_view address = trim_white_space(link->address);
    if (!address.starts_with(prefix)) return std::nullopt;
    return MarkedLink{trim_white_space(std::string_view(link->label).substr(mark.size())),
                      address.substr(prefix.size())};
  }

  // "[📎 name](assets/path)", the writer's line for a file block: an attachment kept in the
  // workspace's assets folder. Only paths inside that folder are taken.
  bool file_line(std::string_view t) {
    std::optional<MarkedLink> link = marked_link(t, kFileMark, "assets/");
    if (!link) return false;
    std::string path = percent_decode(link->rest);
    // Percent decoding can yield any bytes, so the check for UTF-8 is made on the decoded path and
    // not on the text of the line.
    if (path.empty() || !is_valid_utf8(path)) return false;
    std::string name(link->label.empty() ? kDefaultFileName : link->label);
    ParsedBlock& block = add("file");
    // The name is copied here before the last step moves it into the props.
    block.plain_text = name;
    block.props.set_file_path(std::move(path));
    block.props.set_file_name(std::move(name));
    return true;
  }

  // "[↪ 块引用](quirlo://block/<page>/<block>)", the writer's line for a block reference.
  bool ref_line(std::string_view t) {
    std::optional<MarkedLink> link = marked_link(t, kRefMark, "quirlo://block/");
    if (!link) return false;
    std::string_view ids = link->rest;
    const size_t slash = ids.find('/');
    // Accepts exactly two non-empty ids without spaces, parted by one slash: "p1/b2" splits at 2
    // into "p1" and "b2". "p1/", "/b2" and "p1/b2/c" are refused.
    if (slash == kNotFound || slash == 0 || slash + 1 == ids.size() ||
        ids.find_first_of("/ ", slash + 1) != kNotFound ||
        ids.substr(0, slash).find(' ') != kNotFound)
      return false;
    ParsedBlock& block = add("ref");
    block.props.set_ref_page_id(std::string(ids.substr(0, slash)));
    block.props.set_ref_block_id(std::string(ids.substr(slash + 1)));
    return true;
  }

  // A line that is one web link: an embed when its label asks for one, else a bookmark.
  bool link_line(std::string_view t) {
    // "[[" begins a wiki link, which is left to the inline reader as part of a paragraph.
    if (!t.starts_with('[') || t.starts_with("[[")) return false;
    std::optional<MarkdownLink> link = exact_link(t);
    if (!link) return false;
    std::string_view address = trim_white_space(link->address);
    if (!is_web_address(address)) return false;
    std::string_view label = trim_white_space(link->label);
    if (equals_ignore_case(label, "embed") || label == kClapper) {
      add_embed(address, "");
      return true;
    }
    // Here a label carries its own title: "embed: Talk" gives an embed captioned "Talk", and
    // "embed: embed" one without a caption.
    if (std::optional<std::string_view> rest = embed_label_rest(label)) {
      std::string_view title = trim_white_space(*rest);
      add_embed(address, equals_ignore_case(title, "embed") ? "" : title);
      return true;
    }
    // A bare address or the label "video" is not a title, so a video link becomes an embed. With a
    // label of its own, the same address becomes a bookmark.
    if ((label == address || equals_ignore_case(label, "video")) && is_video_url(address)) {
      add_embed(address, "");
      return true;
    }
    fill_bookmark(add("bookmark"), label, address);
    return true;
  }

  static std::optional<std::string_view> embed_label_rest(std::string_view label) {
    // Matches these spellings exactly, with either the ASCII or the full-width colon. Other mixes
    // of case go on to the bookmark rule.
    for (std::string_view prefix : {"embed:", "Embed:", "EMBED:", "embed：", "Embed："})
      if (label.starts_with(prefix)) return label.substr(prefix.size());
    if (label.starts_with(kClapper)) {
      std::string_view rest = label.substr(kClapper.size());
      if (rest.starts_with(' ')) rest.remove_prefix(1);
      return rest;
    }
    return std::nullopt;
  }

  static void fill_bookmark(ParsedBlock& block, std::string_view label, std::string_view address) {
    std::optional<std::string> host = url_host(address);
    std::string title(label);
    if (label.starts_with(kBookmarkMark)) {
      std::string_view rest = label.substr(kBookmarkMark.size());
      if (rest.starts_with(' ')) rest.remove_prefix(1);
      title = trim_white_space(rest);
    }
    if (title.empty()) title = host.value_or(std::string(address));
    // When the title is the address itself, the address is written once and not twice.
    block.plain_text = title == address ? std::string(address) : title + " " + std::string(address);
    block.props.set_url(std::string(address));
    block.props.set_bookmark_title(title);
    block.props.set_bookmark_site(host);
  }

  bool divider(std::string_view t) {
    // All characters must be the same one, so "---" and "****" divide, while "--", "-*-" and "- -
    // -" do not. The size is tested first, which also makes t[0] valid.
    if (t.size() < 3 || std::string_view("-*_").find(t[0]) == kNotFound ||
        t.find_first_not_of(t[0]) != kNotFound)
      return false;
    add("divider");
    return true;
  }

  bool heading(std::string_view t) {
    // The order does not matter, as the space after the marks lets one marker at most fit a line.
    // Four marks share the third level; five, or marks without text after them, fit none and the
    // line becomes a paragraph.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kMarkers = {
        {{"#### ", "heading3"}, {"### ", "heading3"}, {"## ", "heading2"}, {"# ", "heading1"}}};
    for (const auto& [marker, type] : kMarkers) {
      if (!t.starts_with(marker)) continue;
      add_text(type, trim_white_space(t.substr(marker.size())));
      return true;
    }
    return false;
  }

  bool quote(std::string_view t) {
    if (!t.starts_with('>')) return false;
    std::string_view q = t.substr(1);
    if (q.starts_with(' ')) q.remove_prefix(1);
    q = trim_white_space(q);
    // A callout is a quote whose text starts with a callout marker, so the marker is looked for
    // first. Each quoted line gives its own block, and a lone ">" an empty quote.
    if (std::optional<CalloutMarker> callout = parse_callout_marker(q)) {
      add_text("callout", callout->text).props.set_callout_icon(std::move(callout->icon));
    } else {
      add_text("quote", q);
    }
    return true;
  }

  // Counts on is_table_start having accepted the current line as one with a "|". Otherwise rows
  // would stay empty, rows[0] would not exist and index_ would not move.
  void table_rows() {
    std::vector<std::string_view> rows;
    while (index_ < lines_.size()) {
      std::string_view row = trim_white_space(lines_[index_]);
      // Inside a table the "|" alone decides, so a line such as "- a | b" is a row here and not a
      // bullet.
      if (row.empty() || row.find('|') == kNotFound) break;
      rows.push_back(row);
      ++index_;
    }
    std::vector<std::string> plain_texts;
    auto render_cells = [&plain_texts](std::vector<std::string> cells) {
      for (std::string& cell : cells) {
        cell = inline_markdown_to_html(cell);
        std::string plain = html_to_plain_text(cell);
        // Empty cells are left out so that the joined plain text has no double spaces.
        if (!plain.empty()) plain_texts.push_back(std::move(plain));
      }
      return cells;
    };
    ParsedBlock& block = add("table");
    std::vector<std::string> headers = render_cells(split_table_row(rows[0]));
    size_t body_start = 1;
    // Without a separator line the second row is already body, and no alignments are set.
    if (rows.size() >= 2 && is_table_separator(rows[1])) {
      block.props.set_col_alignments(table_column_alignments(rows[1], headers.size()));
      body_start = 2;
    }
    std::vector<std::vector<std::string>> body;
    for (size_t i = body_start; i < rows.size(); ++i) {
      std::vector<std::string> cells = render_cells(split_table_row(rows[i]));
      // Short rows are filled with empty cells up to the header: two cells under three headers
      // become three. Extra cells of a longer row stay.
      if (cells.size() < headers.size()) cells.resize(headers.size());
      body.push_back(std::move(cells));
    }
    // Joined only after all rows are rendered, since rendering collects the texts of the header
    // and the cells in reading order.
    block.plain_text = join(plain_texts, " ");
    block.props.set_headers(std::move(headers));
    block.props.set_rows(std::move(body));
  }

  std::vector<std::string_view> lines_;
  // The blocks read but not yet handed over; emptied after each full batch.
  std::vector<ParsedBlock> blocks_;
  // The next line to read. Each classify call has to move it forward, or the reading loop would
  // not end.
  size_t index_ = 0;
};

}  // namespace

std::vector<ParsedBlock> markdown_to_blocks(std::string_view markdown) {
  return BlockReader(markdown).read();
}

// A text without blocks still leads to one call, with the empty paragraph. The result is also
// false when the callback refuses the last, possibly smaller, batch.
bool markdown_to_blocks_in_batches(std::string_view markdown, size_t batch,
                                   const BlockBatches& take) {
  return BlockReader(markdown).read_in_batches(batch, take);
}

}  // namespace quirlo
