// The entries of one folder as both the listing and the note search see them.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "folders/folders.h"

namespace quirlo {

struct VisibleEntry {
  std::string name;                   // invalid UTF-8 replaced
  std::string path;                   // the folder joined with the raw name
  bool is_dir = false;                // links count as what they lead to
  const struct stat* info = nullptr;  // a link's target; nullptr when unreadable
};

// Calls `visit` for each entry in the system's order, leaving out hidden names, unreadable
// entries and tool folders, until `visit` answers false. Fails only when the folder cannot be
// opened.
Status visit_visible_entries(const std::string& folder,
                             const std::function<bool(VisibleEntry&)>& visit);

}  // namespace quirlo
