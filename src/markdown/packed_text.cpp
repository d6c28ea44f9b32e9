/*
 * Appends short texts to one buffer and finds them again through a hash table that holds only
 * 32-bit numbers. The table never stores keys: lookup, insertion, deletion and growth ask the
 * caller's key_of for a number's text, so that text must stay unchanged for as long as the number
 * is indexed. Staying at most half full guarantees an empty slot, which is what ends a probe for
 * an absent key.
 */
#include "markdown/packed_text.h"

#include <algorithm>
#include <stdexcept>

namespace quirlo {

PooledText TextPool::store(std::string_view text) {
  // Offsets are 32-bit: a layout's texts stay far below 4 GB (titles and paths are bounded).
  if (text_.size() + text.size() > UINT32_MAX) throw std::length_error("text pool full");
  const PooledText stored{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(text.size())};
  text_.append(text);
  return stored;
}

uint32_t TextIndex::find(std::string_view key, const KeyOf& key_of) const {
  if (slots_.empty()) return kNoIndex;
  for (size_t slot = hash(key) & mask();; slot = (slot + 1) & mask()) {
    const uint32_t number = slots_[slot];
    if (number == kNoIndex || key_of(number) == key) return number;
  }
}

void TextIndex::insert(uint32_t number, const KeyOf& key_of) {
  // Growth comes before hashing because the mask changes with it. With 8 numbers in 16 slots, the
  // ninth gives 18 > 16 and doubles the table to 32.
  if ((size_ + 1) * 2 > slots_.size()) rebuild(std::max<size_t>(16, slots_.size() * 2), key_of);
  size_t slot = hash(key_of(number)) & mask();
  while (slots_[slot] != kNoIndex) slot = (slot + 1) & mask();
  slots_[slot] = number;
  ++size_;
}

void TextIndex::erase(std::string_view key, const KeyOf& key_of) {
  if (slots_.empty()) return;
  size_t hole = hash(key) & mask();
  while (true) {
    if (slots_[hole] == kNoIndex) return;
    if (key_of(slots_[hole]) == key) break;
    hole = (hole + 1) & mask();
  }
  // Later numbers of the run move into the hole unless their home lies after it.
  for (size_t next = (hole + 1) & mask(); slots_[next] != kNoIndex; next = (next + 1) & mask()) {
    // With the hole at 14 and next wrapped round to 1, a number with home 13 moves back, while
    // homes 15 and 0 stay, since a probe from there never passes 14.
    const size_t home = hash(key_of(slots_[next])) & mask();
    const bool home_after_hole =
        hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (home_after_hole) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = kNoIndex;
  --size_;
}

void TextIndex::reserve(size_t count, const KeyOf& key_of) {
  // A count of 8 fits 16 slots; 9 needs 18, so it takes 32.
  size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  if (capacity > slots_.size()) rebuild(capacity, key_of);
}

void TextIndex::rebuild(size_t capacity, const KeyOf& key_of) {
  // The same numbers go back in, so size_ stays as it is.
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(capacity, kNoIndex);
  for (uint32_t number : old) {
    if (number == kNoIndex) continue;
    size_t slot = hash(key_of(number)) & mask();
    while (slots_[slot] != kNoIndex) slot = (slot + 1) & mask();
    slots_[slot] = number;
  }
}

}  // namespace quirlo
