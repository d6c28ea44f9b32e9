#include "commands/save_request.h"

#include <string_view>
#include <utility>
#include <vector>

#include "util/json_scan.h"

namespace quirlo {
namespace {

bool scan_text_list(JsonScan& scan, std::vector<std::string>& out) {
  if (!scan.begin_array()) return false;
  while (scan.next_item()) {
    if (!scan.string(out.emplace_back())) return false;
  }
  return !scan.stopped();
}

// The request in the form the interface sends, read straight from its text; false leaves the
// request to be read the long way.
bool scan_save_page_request(std::string_view text, SavePageRequest& request) {
  // Room for an item per 128 bytes sent (an item with its id and texts takes more): room never
  // written is never faulted in, where growing step by step faulted in each step below the size
  // of a large array, which comes from the heap.
  request.items.reserve(text.size() / 128);
  JsonScan scan(text);
  bool has_page = false;
  bool has_blocks = false;
  bool has_changed = false;
  bool has_added = false;
  bool has_moved = false;
  std::vector<std::string> changed;
  std::vector<std::string> added;
  std::vector<std::string> moved;
  std::string_view key;
  if (!scan.begin_object()) return false;
  while (scan.next_member(key)) {
    bool read = false;
    if (key == "pageId") {
      read = !has_page && scan.string(request.page_id);
      has_page = true;
    } else if (key == "blocks") {
      read = !has_blocks && scan_save_block_items(scan, request.items, request.decoded);
      has_blocks = true;
    } else if (key == "baseUpdatedAt") {
      read = !request.base && scan.string(request.base.emplace().updated_at);
    } else if (key == "changedIds") {
      read = !has_changed && scan_text_list(scan, changed);
      has_changed = true;
    } else if (key == "addedIds") {
      read = !has_added && scan_text_list(scan, added);
      has_added = true;
    } else if (key == "movedIds") {
      read = !has_moved && scan_text_list(scan, moved);
      has_moved = true;
    }
    if (!read) return false;
  }
  if (request.base) {
    request.base->changed = std::move(changed);
    if (has_added) request.base->added = std::move(added);
    request.base->moved = std::move(moved);
  }
  return has_page && has_blocks && scan.at_end();
}

}  // namespace

Result<SavePageRequest> read_save_page_request(Arguments& args) {
  SavePageRequest request;
  if (std::optional<std::string_view> text = args.request_text()) {
    if (scan_save_page_request(*text, request)) return request;
    request.base.reset();
  }
  request.page_id = TRY(args.text("pageId"));
  request.read = TRY(args.decode("blocks", read_save_block_items));
  request.items = sent_block_items(request.read);
  std::optional<std::string> base_updated_at = TRY(args.optional_text("baseUpdatedAt"));
  std::optional<std::vector<std::string>> changed = TRY(args.optional_text_list("changedIds"));
  std::optional<std::vector<std::string>> added = TRY(args.optional_text_list("addedIds"));
  std::optional<std::vector<std::string>> moved = TRY(args.optional_text_list("movedIds"));
  if (base_updated_at) {
    request.base =
        SaveBase{std::move(*base_updated_at), changed.value_or(std::vector<std::string>()),
                 std::move(added), moved.value_or(std::vector<std::string>())};
  }
  return request;
}

}  // namespace quirlo
