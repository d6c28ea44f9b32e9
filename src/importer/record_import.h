// Pages restored from the records of a workspace archive of this program: new ids for every
// page, block, column and row, and every reference between them rewritten to the new ids.
// Internal to src/importer.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/page_record.h"
#include "importer/importer.h"

namespace quirlo {

class RestoredIds {
 public:
  void add_page(const std::string& old_id, const std::string& new_id) { pages_[old_id] = new_id; }
  // New ids for the record's blocks, so that references from pages written before it resolve.
  void add_blocks(const PageRecord& record);
  // The new id of a page or block of the archive; the id itself when it was not in the archive.
  const std::string& page(const std::string& old_id) const { return mapped(pages_, old_id); }
  const std::string& block(const std::string& old_id) const { return mapped(blocks_, old_id); }
  // The text with the references it holds rewritten: page links (data-page-id), block
  // addresses ("quirlo://block/<page>/<block>") and block anchors of wiki links ("#^<block>").
  std::string rewrite(std::string_view text) const;

 private:
  using IdMap = std::unordered_map<std::string, std::string>;
  static const std::string& mapped(const IdMap& ids, const std::string& old_id) {
    auto found = ids.find(old_id);
    return found == ids.end() ? old_id : found->second;
  }
  IdMap pages_;
  IdMap blocks_;
};

// The record's blocks for the new page, with the ids and references rewritten and file blocks
// naming the files where they were restored.
std::vector<Block> restored_record_blocks(std::vector<Block> blocks, const std::string& page_id,
                                          const RestoredIds& ids, const RestoredAssets& assets,
                                          std::string_view now);
// Image blocks whose source names an image file of the archive (a record of this program names
// the file that carries its bytes) hold its data URL again; others stay as they are.
void restore_record_images(std::vector<Block>& blocks, const ImportImageMap& images);
// A database page's columns, view and rows from its record, under new ids.
Status write_record_database(Connection& conn, const DatabaseView& view, const std::string& page_id,
                             const RestoredIds& ids, std::string_view now);

}  // namespace quirlo
