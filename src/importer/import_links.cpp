// Relative Markdown links and image sources of imported blocks, resolved inside the import.
#include <algorithm>

#include "db/wiki_link.h"
#include "importer/import_rules.h"
#include "markdown/markdown.h"
#include "util/html_text.h"
#include "util/percent_encoding.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// The search text includes the opening quote, so a value starts right after a match and runs to
// the next double quote.
constexpr std::string_view kRelHref = "data-md-rel-href=\"";

// The search resumes after the inserted text, so a replacement that contains the text it replaces
// is not expanded again. An empty `from` would match forever, so callers must pass a non-empty
// one.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Quotes and angle brackets too: the value sits inside a double-quoted attribute.
std::string escape_attribute(std::string_view text) {
  std::string out = escape_html_text(text);
  // Quotes come after the HTML escape, or the ampersand of the new entity would itself be escaped.
  replace_all(out, "\"", "&quot;");
  return out;
}

// Lowers only the key it is given, so the tables must hold lowered keys. The pointer leads into
// the table and lasts only as long as that entry does.
const ImportPageRef* find(const PageTable& table, const std::string& key) {
  auto it = table.find(to_lower(key));
  return it == table.end() ? nullptr : &it->second;
}

// The suffix matches in any letter case and the rest keeps its own: "Plants_ALL" gives "Plants".
// Text without the suffix gives nullopt, so callers can skip the second lookup.
std::optional<std::string> without_all(const std::string& text) {
  if (text.size() > 3 && to_lower(text).ends_with("_all")) return text.substr(0, text.size() - 4);
  return std::nullopt;
}

// Goes from the strictest match to the loosest: the stem as written, the stem without "_all", then
// the cleaned path. An exact path therefore wins over a page that matches only after cleaning.
const ImportPageRef* find_by_path(const std::string& stem, const PageTables& pages) {
  if (const ImportPageRef* hit = find(pages.by_stem, stem)) return hit;
  if (std::optional<std::string> bare = without_all(stem)) {
    if (const ImportPageRef* hit = find(pages.by_stem, *bare)) return hit;
  }
  return find(pages.by_key, join_path(clean_export_path(stem)));
}

// A root-relative link tries every path it may name before any bare name, and takes a bare
// file name only when one page of the import has it.
const ImportPageRef* find_link_target(const std::vector<std::string>& stems, bool root_relative,
                                      const PageTables& pages) {
  // `stems` must not be empty, as its first entry also supplies the bare name below;
  // rewrite_relative_md_links checks this before calling.
  for (const std::string& stem : stems)
    if (const ImportPageRef* hit = find_by_path(stem, pages)) return hit;
  const std::string& stem = stems.front();
  size_t slash = stem.rfind('/');
  std::string name = slash == std::string::npos ? stem : stem.substr(slash + 1);
  auto unique = [&](const std::string& key) {
    return !root_relative || !pages.shared_file_names.contains(to_lower(key));
  };
  // A shared name ends the search here, so the title lookup at the end cannot pick one of the
  // candidates either. Links relative to a folder skip this check.
  if (!unique(name)) return nullptr;
  if (const ImportPageRef* hit = find(pages.by_file_name, name)) return hit;
  if (std::optional<std::string> bare = without_all(name)) {
    if (!unique(*bare)) return nullptr;
    if (const ImportPageRef* hit = find(pages.by_file_name, *bare)) return hit;
  }
  return find(pages.by_title, clean_export_name(name));
}

// Read as resolve_relative_link_target reads it.
bool is_root_relative(std::string_view link) {
  // Decoding comes before the test, so "%2FWater.md" counts as root-relative just as "/Water.md"
  // does. If this and resolve_relative_link_target read a link differently, link_target_paths
  // would add the top folder to the wrong links.
  const std::string path =
      percent_decode_lossy(trim_white_space(link.substr(0, link.find_first_of("#?"))));
  return path.starts_with('/') || path.starts_with('\\');
}

std::string page_link(const ImportPageRef& page) {
  return "<a href=\"#\" data-page-id=\"" + escape_attribute(page.id) +
         "\" class=\"nb-wiki-link\">" + escape_html_text(page.icon) + " " +
         escape_html_text(page.title) + "</a>";
}

// A resolved wiki link with a heading or a label keeps both, and the page's title as its target,
// as the editor writes such a link.
std::string wiki_page_link(const ImportPageRef& page, const std::string& heading,
                           const std::string& label) {
  // With nothing of its own to keep, a wiki link takes the same form as a resolved relative link.
  if (heading.empty() && label.empty()) return page_link(page);
  std::string out = "<a href=\"#\" data-page-id=\"" + escape_attribute(page.id) +
                    "\" data-wiki-target=\"" + escape_attribute(page.title) + "\"";
  if (!heading.empty()) out += " data-wiki-heading=\"" + escape_attribute(heading) + "\"";
  return out + " class=\"nb-wiki-link\">" + escape_html_text(page.icon) + " " +
         escape_html_text(label.empty() ? page.title : label) + "</a>";
}

// The page of the import a wiki link's text names as a file: a path from the linking file's
// folder, then from the import's root and from the root of the folder it came in, then a file
// name anywhere in the import; ".md" may be left off. Its text is never a Markdown target: a "%",
// "#" or "?" in it is itself.
const ImportPageRef* find_wiki_file(std::string_view text, std::string_view folder,
                                    const PageTables& pages) {
  // Read as a path, nothing in the text is a mark or an escape.
  std::string path;
  // The three marks are percent-encoded because resolve_relative_link_target cuts at "#" and "?"
  // and then decodes. "50% off?" goes in as "50%25 off%3F" and comes back as the name it was.
  for (char c : text) {
    if (c == '%' || c == '#' || c == '?') {
      path += c == '%' ? "%25" : c == '#' ? "%23" : "%3F";
    } else {
      path += c;
    }
  }
  // Text without an importable extension is kept whole, so "Water" and "Water.md" both look up
  // "Water".
  auto stem_of = [](const std::string& target) {
    ExtensionSplit split = split_import_extension(target);
    return split.kind == ImportKind::none ? target : split.stem;
  };
  // A path is read with "/" alone: text with a backslash names a file of that very name.
  if (text.find('\\') != std::string_view::npos)
    return find(pages.by_file_name, stem_of(std::string(text)));
  // For folder "Garden/Beds" and text "Water" the candidates are "Garden/Beds/Water", "Water" and
  // "Garden/Water", in that order. The first is added even when empty, which is what makes front()
  // valid below.
  std::vector<std::string> candidates{resolve_relative_link_target(folder, path)};
  for (const std::string& from_root : link_target_paths(folder, "/" + path))
    candidates.push_back(from_root);
  for (const std::string& candidate : candidates) {
    // A path that climbs out of its folder or cannot be normalized resolves to an empty string and
    // names no file.
    if (candidate.empty()) continue;
    if (const ImportPageRef* hit = find(pages.by_stem, stem_of(candidate))) return hit;
  }
  const std::string& named = candidates.front();
  const size_t slash = named.rfind('/');
  return find(pages.by_file_name,
              stem_of(slash == std::string::npos ? named : named.substr(slash + 1)));
}

// Where the element opening at `open` ends when a wiki link cannot stand in it (code and
// anchors, as the converter writes them); npos for any other tag.
size_t protected_element_end(std::string_view html, size_t open) {
  // The character after the name must end it or start its attributes, otherwise "<article>" would
  // pass for an anchor. An element that is never closed protects everything up to the end of the
  // text.
  for (std::string_view name : {"code", "a"}) {
    const std::string opening = "<" + std::string(name);
    if (!html.substr(open).starts_with(opening) || html.size() <= open + opening.size()) continue;
    const char after = html[open + opening.size()];
    if (after != '>' && after != ' ') continue;
    const std::string closing = "</" + std::string(name) + ">";
    const size_t close = html.find(closing, open);
    return close == std::string_view::npos ? html.size() : close + closing.size();
  }
  return std::string_view::npos;
}

}  // namespace

// Walks the HTML once, copying tags whole and testing only the text between them, so brackets
// inside an attribute value stay untouched. `linked` is read and extended: pages already in it are
// linked again but not counted.
RewrittenLinks rewrite_wiki_links(std::string_view html, std::string_view page_id,
                                  std::string_view folder, const PageTables& pages,
                                  std::unordered_set<std::string>& linked) {
  if (html.find("[[") == std::string_view::npos) return {std::string(html), 0};
  RewrittenLinks out;
  out.html.reserve(html.size() + 64);
  size_t at = 0;
  while (at < html.size()) {
    if (html[at] == '<') {
      size_t next = protected_element_end(html, at);
      // For other tags only the tag itself is skipped and its text is still scanned. The min turns
      // a missing ">" into the end of the text, so `at` always moves forward and never past the
      // end.
      if (next == std::string_view::npos) next = std::min(html.find('>', at), html.size() - 1) + 1;
      out.html.append(html.substr(at, next - at));
      at = next;
      continue;
    }
    if (!html.substr(at).starts_with("[[")) {
      out.html += html[at++];
      continue;
    }
    const size_t close = wiki_link_close(html, at + 2);
    // Without closing brackets nothing further is rewritten; the append after the loop copies the
    // rest from here.
    if (close == std::string_view::npos) break;
    const std::string_view inner = html.substr(at + 2, close - at - 2);
    std::optional<WikiLink> link;
    // Brackets that span a tag are left alone. Other text is decoded first, because page names are
    // looked up as plain text and not as entities.
    if (inner.find('<') == std::string_view::npos)
      link = read_wiki_link(decode_html_entities(inner));
    const ImportPageRef* page = nullptr;
    size_t reading = 0;
    for (; link && reading < link->readings.size() && page == nullptr; ++reading)
      page = find_wiki_file(link->readings[reading], folder, pages);
    if (page == nullptr) {
      out.html.append(html.substr(at, close + 2 - at));
    } else {
      // The loop steps once more after a hit: a match on the first reading leaves 1 here, and
      // index 0 is the one whose heading belongs to the page.
      --reading;
      // The whole text, label and all, named the file: there is no label.
      const bool labelled = reading > 0 || !link->barred;
      out.html += wiki_page_link(*page, link->reading_headings[reading],
                                 labelled ? link->label : std::string());
      // A page linked before counts once, as a wiki link left to its title does; a link to the
      // file itself reaches its own page and is no link between pages.
      if (page->id != page_id && linked.insert(page->id).second) ++out.count;
    }
    at = close + 2;
  }
  out.html.append(html.substr(at));
  return out;
}

// Relative links go first, since the anchors they become are skipped by the wiki pass and their
// page ids must be in `linked` before it counts. Two relative links to Water and one [[Water]]
// give a count of 2: each relative link counts, the wiki link adds nothing.
RewrittenLinks rewrite_import_links(std::string_view html, std::string_view page_id,
                                    std::string_view folder, const PageTables& pages,
                                    std::unordered_set<std::string>& linked) {
  RewrittenLinks relative = rewrite_relative_md_links(html, page_id, folder, pages);
  constexpr std::string_view kPageId = "data-page-id=\"";
  for (size_t at = relative.html.find(kPageId); at != std::string::npos;
       at = relative.html.find(kPageId, at + 1)) {
    const size_t start = at + kPageId.size();
    // Ids are taken from every anchor in the HTML, including those that were there before this
    // call.
    linked.insert(relative.html.substr(start, relative.html.find('"', start) - start));
  }
  RewrittenLinks wiki = rewrite_wiki_links(relative.html, page_id, folder, pages, linked);
  wiki.count += relative.count;
  return wiki;
}

// Decoded bytes need not form valid UTF-8, so they are made valid before the text serves as a path
// or key.
std::string percent_decode_lossy(std::string_view text) { return lossy_utf8(percent_decode(text)); }

std::string resolve_relative_link_target(std::string_view folder, std::string_view link) {
  // The cut comes before decoding, so an encoded mark stays part of the name: "Notes%231.md#top"
  // gives "Notes#1.md".
  std::string_view cut = link.substr(0, link.find_first_of("#?"));
  std::string path = percent_decode_lossy(trim_white_space(cut));
  std::replace(path.begin(), path.end(), '\\', '/');
  // A root-relative path ignores the folder; one that cannot be normalized gives an empty string,
  // which link_target_paths turns into no paths.
  if (path.starts_with('/')) return normalize_import_path(path).value_or("");
  std::vector<std::string> segments;
  if (!trim_white_space(folder).empty()) {
    size_t start = 0;
    while (start <= folder.size()) {
      size_t at = folder.find('/', start);
      std::string_view piece = folder.substr(start, at == std::string_view::npos ? at : at - start);
      if (!piece.empty()) segments.emplace_back(piece);
      if (at == std::string_view::npos) break;
      start = at + 1;
    }
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t at = path.find('/', start);
    std::string_view piece = trim_white_space(
        std::string_view(path).substr(start, at == std::string::npos ? at : at - start));
    if (piece == "..") {
      // Climbing above the root is ignored: from "Garden", "../../Water.md" gives "Water.md".
      if (!segments.empty()) segments.pop_back();
    } else if (!piece.empty() && piece != ".") {
      segments.emplace_back(piece);
    }
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return join_path(segments);
}

// For folder "Garden/Beds", "/Water.md" gives "Water.md" and then "Garden/Water.md", as the
// import's root may lie above the folder the link was written for. Other links give one path at
// most.
std::vector<std::string> link_target_paths(std::string_view folder, std::string_view link) {
  std::vector<std::string> paths;
  std::string target = resolve_relative_link_target(folder, link);
  if (target.empty()) return paths;
  paths.push_back(target);
  const std::string_view top = folder.substr(0, folder.find('/'));
  if (is_root_relative(link) && !trim_white_space(top).empty())
    paths.push_back(std::string(top) + "/" + target);
  return paths;
}

RewrittenLinks rewrite_relative_md_links(std::string_view html, std::string_view page_id,
                                         std::string_view folder, const PageTables& pages) {
  if (html.find(kRelHref) == std::string_view::npos) return {std::string(html), 0};
  RewrittenLinks out;
  out.html.reserve(html.size() + 64);
  size_t pos = 0;
  while (true) {
    size_t open = html.find("<a ", pos);
    if (open == std::string_view::npos) break;
    out.html.append(html.substr(pos, open - pos));
    size_t tag_end = html.find('>', open);
    if (tag_end == std::string_view::npos) {
      // Pointing `pos` back at the unfinished anchor lets the final append copy it unchanged with
      // the rest.
      pos = open;
      break;
    }
    size_t close = html.find("</a>", tag_end + 1);
    if (close == std::string_view::npos) {
      pos = open;
      break;
    }
    const size_t anchor_end = close + 4;
    std::string_view anchor = html.substr(open, anchor_end - open);
    std::string_view tag = html.substr(open, tag_end - open);
    pos = anchor_end;
    size_t attr = tag.find(kRelHref);
    size_t value_end =
        attr == std::string_view::npos ? attr : tag.find('"', attr + kRelHref.size());
    if (value_end == std::string_view::npos) {
      out.html.append(anchor);
      continue;
    }
    std::string value(tag.substr(attr + kRelHref.size(), value_end - attr - kRelHref.size()));
    // The value was escaped for its attribute, while paths are matched as plain text.
    replace_all(value, "&amp;", "&");
    replace_all(value, "&quot;", "\"");
    replace_all(value, "&lt;", "<");
    replace_all(value, "&gt;", ">");
    std::vector<std::string> stems;
    for (const std::string& target : link_target_paths(folder, value)) {
      ExtensionSplit split = split_import_extension(target);
      // Targets without an importable extension are dropped; if none remain, the anchor stays as
      // it was.
      if (split.kind != ImportKind::none) stems.push_back(std::move(split.stem));
    }
    const ImportPageRef* page =
        stems.empty() ? nullptr : find_link_target(stems, is_root_relative(value), pages);
    if (page == nullptr || page->id == page_id) {
      out.html.append(anchor);
      continue;
    }
    // The whole anchor is replaced, so the link's own text gives way to the page's icon and title.
    out.html += page_link(*page);
    ++out.count;
  }
  out.html.append(html.substr(pos));
  return out;
}

std::optional<std::string> resolve_import_image(const ImportImageMap& images,
                                                const ImportImageMap& cleaned,
                                                std::string_view folder, std::string_view source) {
  std::string lowered = ascii_lower(trim_white_space(source));
  for (std::string_view scheme : {"http://", "https://", "data:", "blob:"})
    if (lowered.starts_with(scheme)) return std::nullopt;
  // An image found but unreadable counts as not found there.
  auto read = [](const ImportImageMap& map, const std::string& key) -> std::optional<std::string> {
    auto it = map.find(key);
    return it == map.end() ? std::nullopt : it->second.data_url();
  };
  // Each path is tried as written and then cleaned before the next path gets its turn.
  for (const std::string& target : link_target_paths(folder, source)) {
    if (std::optional<std::string> url = read(images, to_lower(target))) return url;
    if (std::optional<std::string> url =
            read(cleaned, to_lower(join_path(clean_export_path(target)))))
      return url;
  }
  // Last, the source is read from the import's root without cutting at "#" or "?", which finds an
  // image whose name holds such a mark.
  if (std::optional<std::string> path = normalize_import_path(percent_decode_lossy(source)))
    return read(images, to_lower(*path));
  return std::nullopt;
}

// Compares parsed results, not source text, so differences that parsing drops, such as extra blank
// lines between paragraphs, do not count.
bool same_markdown_blocks(std::string_view a, std::string_view b) {
  std::vector<ParsedBlock> left = markdown_to_blocks(a), right = markdown_to_blocks(b);
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (left[i].block_type != right[i].block_type || left[i].content != right[i].content ||
        block_props_to_json(left[i].props) != block_props_to_json(right[i].props))
      return false;
  }
  return true;
}

// True only if every non-blank line starts with "|" after trimming and at least one exists; empty
// text is no table. Column counts and the divider row are not checked.
bool is_table_text(std::string_view body) {
  bool any = false;
  for (size_t start = 0; start < body.size();) {
    const size_t end = std::min(body.find('\n', start), body.size());
    const std::string_view line = trim_white_space(body.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (!line.starts_with('|')) return false;
    any = true;
  }
  return any;
}

// A cheap filter that may say yes too often: a single "[" is enough, and tables pass without a
// look at their cells.
bool may_carry_link(const Block& block) {
  const std::optional<std::string>& folded = block.props.children_text();
  return block.block_type == "table" || block.content.find('[') != std::string::npos ||
         block.plain_text.find('[') != std::string::npos ||
         block.content.find("data-page-id") != std::string::npos ||
         (folded && folded->find('[') != std::string::npos);
}

}  // namespace quirlo
