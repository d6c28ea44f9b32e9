// Pages restored from the records of a workspace archive of this program: new ids for every
// page, block, column and row, and every reference between them rewritten to the new ids.
// Internal to src/importer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/page_record.h"
#include "importer/import_steps.h"
#include "importer/importer.h"

namespace quirlo {

// Old ids of an archive to the new ones. An archive may hold one id more than once (two exports
// of one workspace zipped together): each page and block still gets an id of its own, and a
// reference to such an id goes to its first copy in import order.
class RestoredIds {
 public:
  void add_page(const std::string& old_id, const std::string& new_id) {
    pages_.try_emplace(old_id, new_id);
  }
  // A record's blocks get new ids by their place in it, counted from one random start, so that
  // the many blocks of a record need no new id held each.
  size_t add_record();
  // Notes the block at `place` of the record; answers whether its id was new to the archive.
  bool add_block(size_t record, size_t place, const std::string& old_id);
  // Forgets blocks noted for a record that is not restored after all.
  void forget_blocks(const std::vector<std::string>& old_ids) {
    for (const std::string& id : old_ids) blocks_.erase(id);
  }
  std::string record_block(size_t record, size_t place) const;

  // The new id of a page or block of the archive; the id itself when it was not in the archive.
  const std::string& page(const std::string& old_id) const {
    auto found = pages_.find(old_id);
    return found == pages_.end() ? old_id : found->second;
  }
  std::string block(const std::string& old_id) const;
  // The text with the references it holds rewritten: page links (data-page-id), block
  // addresses ("quirlo://block/<page>/<block>") and block anchors of wiki links ("#^<block>").
  std::string rewrite(std::string_view text) const;

 private:
  static constexpr int kPlaceBits = 40;
  std::unordered_map<std::string, std::string> pages_;
  std::unordered_map<std::string, uint64_t> blocks_;  // record << kPlaceBits | place
  std::vector<std::string> record_starts_;
};

// The record's block for the new page under the id given, with its references rewritten and a
// file block naming the file where it was restored.
void restore_record_block(Block& block, std::string id, const std::string& page_id,
                          const RestoredIds& ids, const RestoredAssets& assets,
                          std::string_view now);

// A database page's columns under new ids: old id to new.
using ColumnIds = std::unordered_map<std::string, std::string>;
// The columns and view of a database page from its record.
Result<ColumnIds> write_record_columns(Connection& conn, const DatabaseView& view,
                                       const std::string& page_id);

// A record read ahead of its page: the page's own fields and its database's columns and view,
// with the new ids of its blocks noted. Nothing when the record is refused (its page is then read
// from its Markdown); an error only when the process is asked to end.
struct RecordAhead {
  PageRecord record;  // without its blocks and rows
  size_t index = 0;   // the record's in RestoredIds
};
Result<std::optional<RecordAhead>> read_record_ahead(std::string_view text, RestoredIds& ids);

// A restored page whose blocks and rows are still to be written.
struct RecordPage {
  std::string id;
  size_t index = 0;
  std::shared_ptr<const ColumnIds> columns;
  bool images_in_archive = false;  // image sources may name files of the archive
};
// Reads the record again, queueing its blocks and rows on the steps a batch at a time as they
// are read, and then `links` with the blocks that may carry one. Answers the number of blocks.
using RecordLinks =
    std::function<Status(Connection&, const std::string&, const std::vector<Block>&)>;
Result<int64_t> queue_record_items(ImportSteps& steps, std::string_view text,
                                   const RecordPage& page, const RestoredIds& ids,
                                   const RestoredAssets& assets, const ImportImageMap* images,
                                   const std::string& now, RecordLinks links);
// An image block whose source names an image file of the archive (a record of this program names
// the file that carries its bytes) holds its data URL again; others stay as they are.
void restore_record_image(Block& block, const ImportImageMap& images);

}  // namespace quirlo
