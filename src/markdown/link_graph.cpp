/*
 * Builds the graph of links between the Markdown notes under a set of folders and answers a
 * command with it as JSON. The order of steps matters: a walk lists the notes, an index maps their
 * paths and names to positions in that list, and reading the links resolves targets through those
 * maps into edges. A note is identified by its position, so the list must not be reordered once it
 * is indexed. Running out of time or reaching the file limit keeps what was found and marks the
 * graph truncated.
 */
#include "markdown/link_graph.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

#include "db/wiki_link.h"
#include "dispatch/dispatcher.h"
#include "markdown/link_scan.h"
#include "markdown/markdown.h"
#include "markdown/text_paths.h"
#include "util/files.h"
#include "util/unicode.h"

namespace quirlo {
namespace fs = std::filesystem;
namespace {

// `file` goes into the result with its texts made valid UTF-8. That can alter a name, so opening
// the file needs the untouched `path`.
struct Node {
  MdGraphFile file;
  fs::path path;  // as walked, for reading and for joining relative links
};

// Counts from its construction and keeps the limits by reference, so they must outlive it.
class Clock {
 public:
  explicit Clock(const MdGraphLimits& limits) : limits_(limits), start_(limits.now()) {}
  bool expired() const {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(limits_.now() - start_);
    // Elapsed time is cut to whole milliseconds and has to exceed the budget; reaching it exactly
    // does not expire.
    return elapsed > limits_.time_budget;
  }

 private:
  const MdGraphLimits& limits_;
  std::chrono::steady_clock::time_point start_;
};

// The key form for paths. walk(), index() and lookup() must all go through it, or equal paths
// would not match.
std::string slash_text(std::string_view text) {
  std::string out = lossy_utf8(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

bool is_passed_over_folder(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kFolders = {
      "node_modules", "__pycache__", "$RECYCLE.BIN", "System Volume Information", ".git"};
  return std::any_of(kFolders.begin(), kFolders.end(), [name](std::string_view folder) {
    return equals_ignoring_ascii_case(name, folder);
  });
}

// Entry names of a folder in byte order; an unreadable folder has none.
std::vector<std::string> sorted_entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a failing folder ends the loop instead of throwing, and the names read up
  // to then are kept.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().native());
  }
  // The system lists entries in no fixed order. Sorting gives the notes the same numbers on each
  // run over the same folders.
  std::sort(names.begin(), names.end());
  return names;
}

// Only the last extension goes: "plan.v2.md" gives "plan.v2".
std::string file_stem(const std::string& name) {
  std::string stem = fs::path(name).stem().native();
  return lossy_utf8(stem.empty() ? name : stem);
}

// Meant for one build(), which moves its results out. The limits are held by reference and must
// outlive it.
class GraphBuilder {
 public:
  GraphBuilder(const std::vector<std::string>& roots, const MdGraphLimits& limits)
      : limits_(limits), clock_(limits) {
    for (const std::string& root : roots) {
      // Paths joined below a normalized root are normalized too, which is what lookup() compares
      // against. The position in walk_paths_ is the root number stored with a note.
      walk_paths_.push_back(normalize_relative_path(absolute_path_argument(root)));
    }
  }

  MdGraph build() {
    walk();
    index();
    read_links();
    MdGraph graph;
    graph.files.reserve(nodes_.size());
    // The notes are moved out last because resolving links still reads their names, roots and
    // relative paths.
    for (Node& node : nodes_) graph.files.push_back(std::move(node.file));
    graph.links = std::move(links_);
    graph.truncated = truncated_;
    return graph;
  }

 private:
  struct Folder {
    fs::path path;
    std::string rel;  // "" for the root itself
  };

  void walk() {
    // Shared by the roots: when one root lies inside another or is given twice, a file is listed
    // once, under the first root that reaches it.
    std::unordered_set<std::string> listed;
    for (size_t root = 0; root < walk_paths_.size(); ++root) {
      // A stack in place of recursion, so deep folders cost no call depth. A folder's own notes
      // are numbered before those of its subfolders, and of the subfolders "a" and "b" the last
      // pushed, "b", is walked first.
      std::vector<Folder> stack{{walk_paths_[root], ""}};
      while (!stack.empty()) {
        Folder folder = std::move(stack.back());
        stack.pop_back();
        if (clock_.expired()) {
          truncated_ = true;
          return;
        }
        for (const std::string& name : sorted_entry_names(folder.path)) {
          if (name.starts_with('.') || name.starts_with('~')) continue;
          fs::path path = folder.path / name;
          struct stat st {};
          // lstat does not follow symbolic links, so a linked folder is not entered and cannot
          // lead the walk in a circle. A link with a Markdown extension is still listed.
          if (::lstat(path.c_str(), &st) != 0) continue;
          std::string rel = folder.rel.empty() ? name : folder.rel + "/" + name;
          if (S_ISDIR(st.st_mode)) {
            if (!is_passed_over_folder(name)) stack.push_back({path, rel});
            continue;
          }
          if (!is_markdown_extension(path.native())) continue;
          if (!listed.insert(slash_text(path.native())).second) continue;
          // Checked when one more note turns up, so exactly max_files notes do not count as
          // truncated.
          if (nodes_.size() >= limits_.max_files) {
            truncated_ = true;
            return;
          }
          nodes_.push_back(
              {{lossy_utf8(path.native()), slash_text(rel), file_stem(name), root}, path});
        }
      }
    }
  }

  // Runs once the list is complete. Numbers are added in rising order, which the tie rule of
  // closest() relies on.
  void index() {
    for (size_t number = 0; number < nodes_.size(); ++number) {
      by_path_.emplace(slash_text(nodes_[number].path.native()), number);
      by_name_[to_lower(nodes_[number].file.name)].push_back(number);
    }
  }

  void read_links() {
    // Carries a time-out inside the callback to the loop over the notes, so that no further note
    // is read.
    bool stopped = false;
    for (size_t from = 0; from < nodes_.size() && !stopped; ++from) {
      if (clock_.expired()) {
        truncated_ = true;
        return;
      }
      struct stat st {};
      const fs::path& path = nodes_[from].path;
      // A note that is too large or cannot be read stays in the graph and can be linked to; it
      // just has no links of its own.
      if (::stat(path.c_str(), &st) != 0 ||
          static_cast<uint64_t>(st.st_size) > limits_.max_file_bytes) {
        continue;
      }
      // The file can grow after the size check, so the limit is passed to the read as well.
      Result<std::string> bytes = read_file(path, limits_.max_file_bytes);
      if (!bytes.ok()) continue;
      // The budget is checked per target too, so one hostile file cannot hold the call past it.
      scan_link_targets(lossy_utf8(*bytes), [&](LinkKind kind, std::string_view link) {
        if (clock_.expired()) {
          truncated_ = stopped = true;
          return false;
        }
        std::optional<size_t> to =
            kind == LinkKind::wiki ? resolve_wiki_link(link, from) : resolve_markdown(link, from);
        // Drops links of a note to itself and repeated links. As `to` is below the number of
        // notes, the key is unique per direction: among 10 notes, 3 to 7 is 37 and 7 to 3 is 73.
        if (to && *to != from && edges_.insert(from * nodes_.size() + *to).second) {
          links_.emplace_back(from, *to);
        }
        return true;
      });
    }
  }

  // Finds a note by path, first as given and then with a Markdown extension added: "notes/plan"
  // finds "notes/plan.md". A last part that holds a dot is taken as complete and gets no
  // extension.
  std::optional<size_t> lookup(const fs::path& candidate) const {
    fs::path normalized = normalize_relative_path(candidate);
    std::string slash = slash_text(normalized.native());
    if (auto hit = by_path_.find(slash); hit != by_path_.end()) return hit->second;
    std::optional<std::string_view> last = path_file_name(normalized.native());
    if (last && last->find('.') != std::string_view::npos) return std::nullopt;
    for (std::string_view extension : {".md", ".markdown"}) {
      if (auto hit = by_path_.find(slash + std::string(extension)); hit != by_path_.end()) {
        return hit->second;
      }
    }
    return std::nullopt;
  }

  // The first of the link's readings that names a note: a title may hold "#" or "|" itself
  // ("[[C\# 入门]]", "[[Issue #42]]").
  std::optional<size_t> resolve_wiki_link(std::string_view inner, size_t from) const {
    std::optional<WikiLink> link = read_wiki_link(inner);
    if (!link) return std::nullopt;
    for (const std::string& reading : link->readings) {
      if (std::optional<size_t> to = resolve_wiki(reading, from)) return to;
    }
    return std::nullopt;
  }

  // Resolves one reading of a wiki link. For "sub/Plan" it tries the linking note's folder, then
  // that note's root, and at last the closest note named "Plan" anywhere.
  std::optional<size_t> resolve_wiki(std::string_view target, size_t from) const {
    const Node& node = nodes_[from];
    // A backslash is a folder separator unless a note's name holds it ("[[C:\dir]]").
    if (target.find('\\') != std::string_view::npos && target.find('/') == std::string_view::npos) {
      if (auto hit = by_stem(target, node.file)) return hit;
    }
    std::string wiki(target);
    std::replace(wiki.begin(), wiki.end(), '\\', '/');
    size_t slash = wiki.rfind('/');
    if (slash != std::string::npos) {
      if (auto hit = lookup(node.path.parent_path() / wiki)) return hit;
      if (auto hit = lookup(walk_paths_[node.file.root] / wiki)) return hit;
    }
    return by_stem(std::string_view(wiki).substr(slash == std::string::npos ? 0 : slash + 1),
                   node.file);
  }

  // The note of this name (".md" may be left on) closest to the linking one.
  std::optional<size_t> by_stem(std::string_view name, const MdGraphFile& from) const {
    if (name.ends_with(".md")) {
      name.remove_suffix(3);
    } else if (name.ends_with(".markdown")) {
      name.remove_suffix(9);
    }
    // Names were lower-cased in index(), so the lookup has to do the same.
    auto found = by_name_.find(to_lower(name));
    if (found == by_name_.end()) return std::nullopt;
    return closest(found->second, from);
  }

  // Among notes of one name: the same root first, then more leading folders shared with the
  // linking note, then the shorter relative path; on a full tie the later note.
  std::optional<size_t> closest(const std::vector<size_t>& candidates,
                                const MdGraphFile& from) const {
    std::optional<size_t> best;
    std::tuple<bool, size_t, long> best_key;
    for (size_t candidate : candidates) {
      const MdGraphFile& file = nodes_[candidate].file;
      // Tuples compare from left to right and the largest wins. The length is negated so that a
      // shorter path ranks higher, and cast first because size_t has no negative values.
      std::tuple<bool, size_t, long> key{file.root == from.root,
                                         shared_segments(file.rel, from.rel),
                                         -static_cast<long>(file.rel.size())};
      // Candidates come in rising order, so ">=" is what gives a full tie to the later note.
      if (!best || key >= best_key) {
        best = candidate;
        best_key = key;
      }
    }
    return best;
  }

  // Counts equal leading parts, compared whole: "a/b/n.md" and "a/c.md" share one, while "a" and
  // "ab" share none.
  static size_t shared_segments(std::string_view a, std::string_view b) {
    size_t shared = 0;
    while (true) {
      size_t a_end = std::min(a.find('/'), a.size());
      size_t b_end = std::min(b.find('/'), b.size());
      if (a.substr(0, a_end) != b.substr(0, b_end)) return shared;
      ++shared;
      // Without this stop, remove_prefix would go past the end of the text that has run out of
      // parts.
      if (a_end == a.size() || b_end == b.size()) return shared;
      a.remove_prefix(a_end + 1);
      b.remove_prefix(b_end + 1);
    }
  }

  std::optional<size_t> resolve_markdown(std::string_view target, size_t from) const {
    std::string lower = to_lower(target);
    // Addresses with a scheme, mail addresses and anchors within the same note lead to no other
    // note.
    if (lower.find("://") != std::string::npos || lower.starts_with("mailto:") ||
        target.starts_with('#')) {
      return std::nullopt;
    }
    // Cut before decoding, so an encoded "#" in a file name survives: "C%23.md" becomes "C#.md"
    // and is not cut.
    target = target.substr(0, target.find_first_of("#?"));
    if (target.empty()) return std::nullopt;
    std::string path(target);
    if (target.find('%') != std::string_view::npos) {
      std::string decoded = percent_decode(target);
      // When decoding does not give valid UTF-8, the text as typed is looked up instead.
      if (is_valid_utf8(decoded)) path = std::move(decoded);
    }
    if (path.empty()) return std::nullopt;
    std::optional<std::string_view> last = path_file_name(path);
    if (last && last->find('.') != std::string_view::npos && !is_markdown_extension(*last)) {
      return std::nullopt;  // a picture, a PDF or another file
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    const Node& node = nodes_[from];
    // A leading "/" means the root of the linking note. It is removed because joining an absolute
    // path would replace the root instead of extending it.
    if (path.starts_with('/')) return lookup(walk_paths_[node.file.root] / path.substr(1));
    return lookup(node.path.parent_path() / path);
  }

  static std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      // A "%" without two hex digits after it stays as it is, as in "100%". For "%E4" the byte is
      // 14 * 16 + 4 = 228.
      if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
        out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  const MdGraphLimits& limits_;
  Clock clock_;
  std::vector<fs::path> walk_paths_;
  std::vector<Node> nodes_;
  std::unordered_map<std::string, size_t> by_path_;               // slash text of the path
  std::unordered_map<std::string, std::vector<size_t>> by_name_;  // lower-cased stem
  // Keys of the edges already in links_, made as from * number of notes + to.
  std::unordered_set<size_t> edges_;
  std::vector<std::pair<size_t, size_t>> links_;
  bool truncated_ = false;
};

// Expects a list of pairs such as [["/notes", "x"]] and returns the first texts. The first
// malformed entry ends the reading with its error, and an empty list gives no roots.
Result<std::vector<std::string>> read_graph_roots(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> roots;
  for (const Json& item : value) {
    if (!item.is_array()) return invalid_type(item, "a tuple of size 2");
    if (item.size() != 2) {
      return AppError::json("invalid length " + std::to_string(item.size()) +
                            ", expected a tuple of size 2");
    }
    roots.push_back(TRY(read_json_text(item[0])));
    // The value is dropped, but it must still be text, or the whole argument is refused.
    TRY_STATUS(read_json_text(item[1]));  // sent by the page; the graph has no use for it
  }
  return roots;
}

}  // namespace

// The pairs in "links" are positions in "files", so the files have to be written in the graph's
// order.
Json to_json(const MdGraph& graph) {
  Json files = Json::array();
  for (const MdGraphFile& file : graph.files) {
    Json entry = Json::object();
    entry["path"] = file.path;
    entry["rel"] = file.rel;
    entry["name"] = file.name;
    entry["root"] = file.root;
    files.push_back(std::move(entry));
  }
  Json links = Json::array();
  for (auto [from, to] : graph.links) links.push_back(Json::array({from, to}));
  Json out = Json::object();
  out["files"] = std::move(files);
  out["links"] = std::move(links);
  out["truncated"] = graph.truncated;
  return out;
}

MdGraph folder_md_graph_body(const std::vector<std::string>& roots, const MdGraphLimits& limits) {
  return GraphBuilder(roots, limits).build();
}

// Works on the text alone, without looking at the disk or resolving symbolic links. "/a/./b/../c/"
// becomes "/a/c", and a ".." with nothing before it is dropped, so "../x" becomes "x".
fs::path normalize_relative_path(const fs::path& path) {
  std::string_view text = path.native();
  std::vector<std::string_view> kept;
  size_t start = 0;
  // `start` may equal the size, after a closing "/" or for an empty path; that gives one empty
  // part, which is skipped.
  while (start <= text.size()) {
    size_t end = std::min(text.find('/', start), text.size());
    std::string_view part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string out = text.starts_with('/') ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out;
}

void register_link_graph_commands(Dispatcher& dispatcher) {
  (void)dispatcher.handle("folder_md_graph", [](CommandCall& call) -> Result<Json> {
    // Arguments that do not decode return their error here, before any folder is walked.
    std::vector<std::string> roots = TRY(call.args().decode("roots", read_graph_roots));
    return to_json(folder_md_graph_body(roots));
  });
}

}  // namespace quirlo
