// The entities an event names (links, tags, code, titles, headings, database values, salient
// terms), each with how it was found and how strongly. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quirlo {

struct KbEntityMention {
  std::string norm_name;
  std::string display_name;
  std::string signal;  // wiki_link, tag, heading, code, db_val or term
  double weight = 0;
};

// At most one mention per normalised name, in the order names first arrived.
class KbMentionSet {
 public:
  // Adds the mention, or replaces a present one's signal, name and weight when the new weight is
  // strictly greater. Names outside the length rules, stop words and generic words are dropped.
  void push(std::string_view name, std::string_view signal, double weight);
  const std::vector<KbEntityMention>& mentions() const { return mentions_; }
  std::vector<KbEntityMention> take() && { return std::move(mentions_); }
  // Empties the set. It keeps its memory for the next text's names unless it grew past what
  // a few hundred names need.
  void clear();

 private:
  // The mention with that name, found through `slots_`; nullptr when none is.
  KbEntityMention* find(std::string_view norm, size_t& slot);
  void grow();

  std::vector<KbEntityMention> mentions_;
  // A table of mention places + 1 (0: empty) by name hash, probed in turn, at most half full: a
  // name costs no allocation of its own to be found.
  std::vector<uint32_t> slots_;
};

void kb_extract_hashtags(std::string_view text, KbMentionSet& set);
void kb_extract_terms(std::string_view text, KbMentionSet& set, double base);

// Greater weight first (NaN last); equal weights by name bytes.
bool kb_entity_order(const KbEntityMention& a, const KbEntityMention& b);

// Every mention of one event, ordered, at most 24.
std::vector<KbEntityMention> kb_extract_entities(std::string_view title,
                                                 std::string_view heading_path,
                                                 std::string_view body, std::string_view content,
                                                 const std::vector<std::string>& db_values);

// Whitespace runs collapsed to one space, ASCII letters lower-cased.
std::string kb_normalize_name(std::string_view name);

// A type that replaces an entity's stored one when a later mention has it.
bool kb_is_strong_entity_type(std::string_view type);

}  // namespace quirlo
