/*
 * Gives each entity name met during a fill an id and a count in memory, then inserts them all as
 * rows. resolve expects the mentions grouped by source, since it remembers only the last source
 * per name; write comes after it and leaves the memory as it was.
 */
#include "kb/fill_entities.h"

#include "kb/entities.h"
#include "kb/scratch_fill.h"
#include "util/unicode.h"

namespace quirlo {
int64_t KbFillEntities::resolve(size_t source, std::string_view norm_name,
                                std::string_view display_name, std::string_view signal) {
  auto found = by_name_.find(norm_name);
  if (found == by_name_.end()) {
    found = by_name_
                .emplace(std::string(norm_name), Entity{next_id_++, std::string(display_name),
                                                        std::string(signal), 0, source})
                .first;
    // Map nodes keep their address when the table grows and nothing is erased, so the pointer
    // stays good.
    in_id_order_.push_back(&*found);
  } else if (display_name != found->second.display_name ||
             (kb_is_strong_entity_type(signal) && signal != found->second.entity_type)) {
    // What the upsert's update sets, by SQLite's length in characters.
    Entity& entity = found->second;
    // The id is used up though no entity gets it, which leaves a gap before the next new name.
    ++next_id_;
    if (count_code_points(display_name) >= count_code_points(entity.display_name)) {
      entity.display_name = display_name;
    }
    if (kb_is_strong_entity_type(signal)) entity.entity_type = signal;
  }
  Entity& entity = found->second;
  // A name repeated within one source counts once. The test for 0 lets a new entity, whose last
  // source is already this one, reach 1.
  if (entity.doc_freq == 0 || entity.last_source != source) {
    ++entity.doc_freq;
    entity.last_source = source;
  }
  return entity.id;
}

Status KbFillEntities::write(Connection& conn) const {
  Statement insert = TRY(conn.prepare(
      "INSERT INTO kb_entities (entity_id, norm_name, display_name, entity_type, doc_freq) "
      "VALUES (?1, ?2, ?3, ?4, ?5)"));
  for (const auto* entry : in_id_order_) {
    const Entity& entity = entry->second;
    insert.reset();
    insert.bind(1, entity.id).bind(5, entity.doc_freq);
    TRY_STATUS(kb_bind_in_place(insert, 2, entry->first));
    TRY_STATUS(kb_bind_in_place(insert, 3, entity.display_name));
    TRY_STATUS(kb_bind_in_place(insert, 4, entity.entity_type));
    TRY_STATUS(insert.run());
  }
  // The ids the upserts would have taken after the last entity.
  if (next_id_ > 1) {
    // Example: from 1, a new name takes 1 and a changed mention uses 2, so next_id_ is 3 and seq
    // becomes 2.
    Statement sequence = TRY(conn.prepare(
        "UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'kb_entities' AND seq < ?1"));
    TRY_STATUS(sequence.bind(1, next_id_ - 1).run());
  }
  return {};
}

}  // namespace quirlo
