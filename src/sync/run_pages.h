// What one sync run knows of every page id it looks at, compactly: the local pages, their bases,
// tombstones and the store's listed page files, folded into one record per id.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirlo {

// A run's page ids and hashes end to end in one buffer: a page costs its bytes and a few integers,
// not a string and a map node each.
class IdPool {
 public:
  struct Ref {
    uint32_t offset = 0;
    uint32_t size = 0;
  };
  Ref add(std::string_view text) {
    Ref ref{static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(text.size())};
    bytes_.append(text);
    return ref;
  }
  std::string_view get(Ref ref) const {
    return std::string_view(bytes_).substr(ref.offset, ref.size);
  }
  void shrink() { bytes_.shrink_to_fit(); }

 private:
  std::string bytes_;
};

// What a run knows of one page id.
struct PageState {
  IdPool::Ref id;
  IdPool::Ref base;         // when has_base
  IdPool::Ref local;        // the page's hash, when has_local
  uint32_t remote_begin = 0;  // its listed files' hashes: RunPages::remote_[begin, begin + count)
  uint32_t remote_count = 0;
  bool has_base = false;
  bool has_local = false;  // the page row exists
  bool to_read = false;    // changed since its base (or none): read and hashed by the run
  bool tombstone = false;
  bool trashed = false;  // known only for the pages read
};

// Every page id a run looks at, in ascending byte order: the local pages, bases, tombstones and
// listed page files, folded into one compact record each.
class RunPages {
 public:
  enum class Kind : uint8_t { page, changed_page, base, tombstone, remote };

  void note(Kind kind, std::string_view id, std::string_view hash = {}) {
    notes_.push_back({notes_pool_.add(id), notes_pool_.add(hash), kind});
  }

  // Sorts the notes by page id (a page's listed files keep their listing order) and folds them.
  void fold();

  size_t size() const { return pages_.size(); }
  bool any_to_read(size_t start, size_t end) const {
    for (size_t i = start; i < end; ++i)
      if (pages_[i].to_read) return true;
    return false;
  }
  PageState& operator[](size_t i) { return pages_[i]; }
  const PageState& operator[](size_t i) const { return pages_[i]; }
  std::string_view get(IdPool::Ref ref) const { return pool_.get(ref); }
  IdPool::Ref add(std::string_view text) { return pool_.add(text); }
  std::string id(size_t i) const { return std::string(get(pages_[i].id)); }
  std::string_view remote_hash(size_t i, size_t k) const {
    return get(remote_[pages_[i].remote_begin + k]);
  }
  std::optional<size_t> find(std::string_view id) const {
    auto it = std::lower_bound(
        pages_.begin(), pages_.end(), id,
        [&](const PageState& page, std::string_view wanted) { return get(page.id) < wanted; });
    if (it == pages_.end() || get(it->id) != id) return std::nullopt;
    return static_cast<size_t>(it - pages_.begin());
  }

 private:
  struct Note {
    IdPool::Ref id;
    IdPool::Ref hash;
    Kind kind;
  };
  IdPool notes_pool_;
  std::vector<Note> notes_;
  IdPool pool_;
  std::vector<PageState> pages_;
  std::vector<IdPool::Ref> remote_;
};

}  // namespace quirlo
