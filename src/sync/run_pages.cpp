/*
 * Condenses what was noted during a run into one sorted record per page id. The fold copies the
 * ids and hashes still needed into a lasting pool, then frees the notes and their text.
 */
#include "sync/run_pages.h"


#include "sync/page_files.h"

namespace quirlo {

void RunPages::fold() {
  std::stable_sort(notes_.begin(), notes_.end(), [&](const Note& a, const Note& b) {
    return notes_pool_.get(a.id) < notes_pool_.get(b.id);
  });
  for (size_t i = 0; i < notes_.size();) {
    const std::string_view id = notes_pool_.get(notes_[i].id);
    PageState page{.id = pool_.add(id)};
    // The page's hashes are appended to remote_ in one unbroken stretch: with 5 already there and
    // 2 remote notes, remote_begin is 5 and remote_count ends at 2.
    page.remote_begin = static_cast<uint32_t>(remote_.size());
    for (; i < notes_.size() && notes_pool_.get(notes_[i].id) == id; ++i) {
      const Note& note = notes_[i];
      const std::string_view hash = notes_pool_.get(note.hash);
      switch (note.kind) {
        case Kind::changed_page:
          page.to_read = true;
          [[fallthrough]];
        case Kind::page:
          page.has_local = true;
          break;
        case Kind::base:
          page.has_base = true;
          page.base = pool_.add(hash);
          break;
        case Kind::tombstone:
          page.tombstone = true;
          break;
        case Kind::remote:
          remote_.push_back(pool_.add(hash));
          page.remote_count += 1;
          break;
      }
    }
    // A page with a base and no change since still hashes to that base: it is not read.
    if (page.has_local && (!page.has_base || get(page.base) == kDeletedHash)) page.to_read = true;
    // For an unread page the base doubles as the local hash; a page still to be read keeps an
    // empty one here.
    if (page.has_local && !page.to_read) page.local = page.base;
    pages_.push_back(page);
  }
  notes_ = {};
  notes_pool_ = {};
  pool_.shrink();
  pages_.shrink_to_fit();
  remote_.shrink_to_fit();
}

}  // namespace quirlo
