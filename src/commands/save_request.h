// The editor's whole-page save as it arrives: its page, its items and the stored state it was
// made from.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "commands/save_merge.h"
#include "db/blocks.h"
#include "dispatch/arguments.h"
#include "util/error.h"

namespace quirlo {

// The items' texts are views into the request's text, into `decoded` or into `read`: a request is
// moved, never copied, which keeps them in place.
struct SavePageRequest {
  SavePageRequest() = default;
  SavePageRequest(SavePageRequest&&) = default;
  SavePageRequest(const SavePageRequest&) = delete;

  std::string page_id;
  SentBlockItems items;
  std::deque<std::string> decoded;  // texts sent with escapes, as read
  SaveBlockItems read;              // the items read the long way
  // None for a caller that does not say: its save replaces the page as it is stored.
  std::optional<SaveBase> base;
};

// The editor sends its whole page at every save, a megabyte for a long one: its text is read
// without a value tree when it takes the plain form, else (and for every error) the long way.
Result<SavePageRequest> read_save_page_request(Arguments& args);

}  // namespace quirlo
