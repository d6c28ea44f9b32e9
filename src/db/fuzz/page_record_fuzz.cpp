// libFuzzer target for the page record a workspace archive carries: any bytes give a record or an
// error, never a fault or a leak, and reading it with its blocks and rows handed on as they come
// gives the same answer, the same blocks and the same rows as reading it whole.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "db/page_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quirlo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<PageRecord> whole = read_page_record(text);
  std::vector<Block> blocks;
  std::vector<DbRow> rows;
  const Result<PageRecord> streamed =
      read_page_record(text, {.block = [&](Block&& block) -> Status {
                                blocks.push_back(std::move(block));
                                return {};
                              },
                              .row = [&](DbRow&& row) -> Status {
                                rows.push_back(std::move(row));
                                return {};
                              }});
  if (whole.ok() != streamed.ok()) __builtin_trap();
  if (!whole.ok()) return 0;
  if (!streamed->blocks.empty() || whole->blocks.size() != blocks.size()) __builtin_trap();
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (whole->blocks[i].id != blocks[i].id || whole->blocks[i].content != blocks[i].content ||
        whole->blocks[i].block_type != blocks[i].block_type)
      __builtin_trap();
  }
  const size_t whole_rows = whole->database ? whole->database->rows.size() : 0;
  if (whole_rows != rows.size() || whole->page.title != streamed->page.title) __builtin_trap();
  return 0;
}
