// The entities a fill meets, kept in memory with their counts and written once at its end, as the
// upserts and a recount would have left them (the same ids, names, types and counts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/sqlite.h"

namespace quirlo {

class KbFillEntities {
 public:
  // `next_id`: the id the next upsert would take.
  explicit KbFillEntities(int64_t next_id) : next_id_(next_id) {}

  // The id of the entity a mention names; `source` counts the sources written before the one
  // that mentions it.
  int64_t resolve(size_t source, std::string_view norm_name, std::string_view display_name,
                  std::string_view signal);
  // Writes every entity, in id order, and the sequence the upserts would have left.
  Status write(Connection& conn) const;

 private:
  struct Entity {
    int64_t id = 0;
    std::string display_name, entity_type;
    // The sources that mention it, and the last of them.
    int64_t doc_freq = 0;
    size_t last_source = 0;
  };
  // Names are looked up as the views a link row carries, without a copy.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, Entity, NameHash, std::equal_to<>> by_name_;
  std::vector<const std::pair<const std::string, Entity>*> in_id_order_;
  // Each upsert takes an id, also one that finds the name and changes it.
  int64_t next_id_;
};

}  // namespace quirlo
