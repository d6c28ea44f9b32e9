// Import paths and names: normalized paths, file kinds, export ids taken off, writing order.
#include <algorithm>
#include <array>

#include "importer/import_rules.h"
#include "markdown/markdown.h"
#include "util/html_text.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Empty pieces are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty piece, so
// the result is never empty. The pieces are views into `text`, whose characters must outlive them.
std::vector<std::string_view> split_all(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view text) { return std::all_of(text.begin(), text.end(), is_hex); }

// Checks the shape alone, 8-4-4-4-12 hex digits with dashes at offsets 8, 13, 18 and 23; every
// digit is taken as it comes.
bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

}  // namespace

std::string join_path(const std::vector<std::string>& segments) {
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

std::optional<std::string> normalize_import_path(std::string_view path, bool page_titles) {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::vector<std::string> kept;
  // The pieces point into `slashed`, not into `path`, so `slashed` must stay unchanged while the
  // loop runs. A leading slash yields an empty piece and so disappears.
  for (std::string_view piece : split_all(slashed, '/')) {
    std::string_view segment = trim_white_space(piece);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // At the root ".." has nothing to remove and is ignored, so the result can't climb out:
      // "../../x.md" becomes "x.md".
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    // Names are compared exactly, so ".GIT" passes. The check comes before any later ".." could
    // take the name away, so ".git/../a.md" is rejected too.
    if (!page_titles && (segment == ".git" || segment == "__MACOSX" || segment == ".DS_Store" ||
                         segment == "Thumbs.db" || segment == "node_modules"))
      return std::nullopt;
    kept.emplace_back(segment);
  }
  if (kept.empty()) return std::nullopt;
  return join_path(kept);
}

// Wider than the list in normalize_import_path: a leading dot alone is enough, which also covers
// "." and "..".
bool is_skipped_import_name(std::string_view name) {
  return name.starts_with('.') || name == "dist" || name == "target" || name == "__MACOSX" ||
         name == "node_modules";
}

bool has_skipped_import_name(std::string_view path) {
  for (std::string_view name : split_all(path, '/'))
    if (is_skipped_import_name(name)) return true;
  return false;
}

ExtensionSplit split_import_extension(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ImportKind>, 4> kEndings = {{
      {".markdown", ImportKind::text},
      {".md", ImportKind::text},
      {".txt", ImportKind::text},
      {".csv", ImportKind::table},
  }};
  // The ending is matched on the lowered copy but cut from `name`, so the stem keeps its case:
  // "Notes.MD" gives "Notes". Only the last ending goes: "a.md.txt" gives "a.md".
  const std::string lower = ascii_lower(name);
  for (const auto& [ending, kind] : kEndings) {
    if (lower.ends_with(ending))
      return {std::string(name.substr(0, name.size() - ending.size())), kind};
  }
  return {std::string(name), ImportKind::none};
}

std::optional<std::string> strip_all_suffix(std::string_view name) {
  // Five bytes at least, so that something stands before the suffix; a bare "_all" is a name of
  // its own.
  if (name.size() < 5 || ascii_lower(name.substr(name.size() - 4)) != "_all") return std::nullopt;
  return std::string(name.substr(0, name.size() - 4));
}

std::optional<std::string> strip_export_id_suffix(std::string_view name) {
  const size_t n = name.size();
  // 34 bytes are one of name, the space and 32 hex digits. "Plan " plus an id is 37 bytes: the
  // space is at 37 - 33 = 4, and the first 4 bytes are returned. The dashed form below needs 1 + 1
  // + 36 = 38.
  if (n >= 34 && name[n - 33] == ' ' && all_hex(name.substr(n - 32)))
    return std::string(name.substr(0, n - 33));
  if (n >= 38 && name[n - 37] == ' ' && is_uuid(name.substr(n - 36)))
    return std::string(name.substr(0, n - 37));
  return std::nullopt;
}

namespace {

// Bidirectional controls in a name can show it reversed or disguised ("txt.exe" as "exe.txt"):
// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069 are dropped.
std::string without_bidi_controls(std::string_view name) {
  // In UTF-8, U+061C starts with byte D8 and the other dropped characters with E2, so a name
  // without either byte skips the conversion.
  if (name.find_first_of("\xD8\xE2") == std::string_view::npos) return std::string(name);
  std::u32string points = to_code_points(name);
  std::erase_if(points, [](char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
  });
  return from_code_points(points);
}

}  // namespace

std::string clean_export_name(std::string_view name) {
  // The controls go first: one standing after an id or outside a space would otherwise hide it
  // from the trimming and the suffix checks.
  std::string t(trim_white_space(without_bidi_controls(name)));
  if (t.empty()) return std::string(kUntitled);
  // "_all" is dropped only when an id stands before it, so "Tasks_all" keeps its name. When one
  // does, `t` becomes the name with its id, which the last step takes off.
  if (std::optional<std::string> rest = strip_all_suffix(t)) {
    std::string x(trim_white_space_end(*rest));
    if (strip_export_id_suffix(x)) {
      t = x;
    } else if (x.size() == 32 && all_hex(x)) {
      return std::string(kUntitled);
    }
  }
  // A bare id holds no title. Any other 32-byte name can return at once, being shorter than the 34
  // bytes an id suffix needs.
  if (t.size() == 32) return all_hex(t) ? std::string(kUntitled) : t;
  if (std::optional<std::string> rest = strip_export_id_suffix(t)) {
    std::string cleaned(trim_white_space(*rest));
    return cleaned.empty() ? std::string(kUntitled) : cleaned;
  }
  return t;
}

// An empty piece becomes kUntitled instead of vanishing, so the result has as many names as the
// path has pieces.
std::vector<std::string> clean_export_path(std::string_view path) {
  std::vector<std::string> out;
  for (std::string_view piece : split_all(path, '/')) out.push_back(clean_export_name(piece));
  return out;
}

std::vector<PreparedImportEntry> prepare_import_entries(std::vector<ImportEntry> entries) {
  std::vector<PreparedImportEntry> prepared;
  for (size_t place = 0; place < entries.size(); ++place) {
    ImportEntry& entry = entries[place];
    // A page restored from its record has a path made of page titles.
    std::optional<std::string> path =
        normalize_import_path(entry.relative_path, !entry.record.empty());
    if (!path) continue;
    ExtensionSplit split = split_import_extension(*path);
    if (split.kind == ImportKind::none) continue;
    PreparedImportEntry out;
    // The stem is the path without its ending, so its size is the offset of the dot: for "a/b.MD"
    // that is 3, and the text from 4 on gives "md".
    out.ext = ascii_lower(std::string_view(*path).substr(split.stem.size() + 1));
    std::vector<std::string_view> segments = split_all(*path, '/');
    out.depth = segments.size();
    // `dir` keeps the folder names as they are in the path, ids included, while `parent_titles`
    // holds them cleaned. The last segment is the file itself, though `depth` counts it.
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
      if (i > 0) out.dir += '/';
      out.dir += segments[i];
      out.parent_titles.push_back(clean_export_name(segments[i]));
    }
    size_t slash = split.stem.rfind('/');
    out.stem_name = slash == std::string::npos ? split.stem : split.stem.substr(slash + 1);
    // Read from the raw stem, since cleaning the title below may take "_all" off.
    out.is_all_table = out.ext == "csv" && strip_all_suffix(out.stem_name).has_value();
    out.title = clean_export_name(out.stem_name);
    // The key is built from cleaned, lowered titles, so names differing only in case or export id
    // get the same key; keys need not be unique.
    std::vector<std::string> key_parts = out.parent_titles;
    key_parts.push_back(out.title);
    out.key = to_lower(join_path(key_parts));
    // Moved only now, because `segments` holds views into this string.
    out.path = std::move(*path);
    out.text = std::move(entry.text);
    out.from_archive = entry.from_archive;
    if (!entry.record.empty()) {
      out.record = std::move(entry.record);
      // The index in the input, with skipped entries counted, so places may have gaps.
      out.place = place;
    }
    prepared.push_back(std::move(out));
  }
  return prepared;
}

// Shallower entries come first, then "_all" tables, other tables and texts, then byte order of the
// paths. Equal entries answer false both ways, as std::sort requires.
bool compare_import_entries(const PreparedImportEntry& a, const PreparedImportEntry& b) {
  if (a.depth != b.depth) return a.depth < b.depth;
  auto rank = [](const PreparedImportEntry& e) {
    return e.ext != "csv" ? 2 : e.is_all_table ? 0 : 1;
  };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  return a.path < b.path;
}

TitleSplit split_markdown_title(std::string_view fallback_title, std::string_view text) {
  // A byte order mark left in place would stop the first line from starting with "# ".
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // "\r\n" becomes "\n" in one pass: erasing each in place moved the rest of a long text once
  // per line.
  std::string normalized;
  normalized.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // Without a further "\r\n" the min turns npos into the text's size, so the tail is copied and
    // the loop ends. A lone "\r" stays.
    const size_t crlf = std::min(text.find("\r\n", at), text.size());
    normalized.append(text.substr(at, crlf - at));
    at = crlf;
    if (at < text.size()) {
      normalized += '\n';
      at += 2;
    }
  }
  std::string fallback = trim_white_space(fallback_title).empty() ? std::string(kUntitled)
                                                                  : std::string(fallback_title);
  // Only the lines up to the first that is not blank are looked at.
  for (size_t start = 0; start < normalized.size();) {
    const size_t end = std::min(normalized.find('\n', start), normalized.size());
    std::string_view line =
        trim_white_space(std::string_view(normalized).substr(start, end - start));
    // For a last line without "\n" this is one past the size. That ends the loop, and the check
    // before the body's substr is needed because substr throws on such a start.
    start = end + 1;
    if (line.empty()) continue;
    // "## Sub" and "#Tight" are no title, and neither is a lone "#"; the whole text then stays the
    // body.
    if (!line.starts_with("# ")) break;
    std::string heading =
        html_to_plain_text(inline_markdown_to_html(trim_white_space(line.substr(2))));
    TitleSplit out;
    std::string_view shown = trim_white_space(heading);
    // "# 📄 Plan", as pages are written out: the emoji is the page's icon.
    const size_t emoji = leading_emoji_length(shown);
    // The emoji becomes the icon only with a space and more text behind it; "# 📄" alone keeps it
    // as the title.
    if (emoji > 0 && shown.size() > emoji && shown[emoji] == ' ' &&
        !trim_white_space(shown.substr(emoji)).empty()) {
      out.icon = std::string(shown.substr(0, emoji));
      shown = trim_white_space(shown.substr(emoji));
    }
    out.title = shown.empty() ? fallback : clean_export_name(shown);
    if (start < normalized.size()) out.body = normalized.substr(start);
    return out;
  }
  return {fallback, std::move(normalized)};
}

}  // namespace quirlo
