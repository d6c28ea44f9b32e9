// Texts kept back to back in one buffer and found by an open-addressing index of 32-bit numbers,
// for large tables of short texts (the mirror's page layout, kept for the life of the process; a
// whole-page save's item ids): a few large buffers instead of a node and a string per entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quirlo {

// A text's place in a TextPool.
struct PooledText {
  uint32_t at = 0;
  uint32_t size = 0;
};

// Texts appended to one buffer. A text replaced or dropped stays in the buffer as unused bytes
// until the owner copies the texts it still refers to into a fresh pool.
class TextPool {
 public:
  PooledText store(std::string_view text);
  // Valid until the next store.
  std::string_view view(PooledText text) const {
    return std::string_view(text_).substr(text.at, text.size);
  }
  void release(PooledText text) { unused_ += text.size; }
  // True when most of the buffer is unused, so copying what is left frees more than it costs.
  bool mostly_unused() const { return unused_ > 4096 && unused_ > text_.size() / 2; }
  size_t used() const { return text_.size() - unused_; }
  void reserve(size_t bytes) { text_.reserve(bytes); }

 private:
  std::string text_;
  size_t unused_ = 0;
};

inline constexpr uint32_t kNoIndex = UINT32_MAX;

// A hash set of numbers (positions in the owner's table), each standing for the text key_of gives
// it: linear probing, kept at most half full, deletion by shifting back (no tombstones).
class TextIndex {
 public:
  using KeyOf = std::function<std::string_view(uint32_t)>;

  uint32_t find(std::string_view key, const KeyOf& key_of) const;
  // The number must not be in the index yet, nor another with the same key.
  void insert(uint32_t number, const KeyOf& key_of);
  void erase(std::string_view key, const KeyOf& key_of);
  // Room for `count` numbers without growing again.
  void reserve(size_t count, const KeyOf& key_of);
  size_t size() const { return size_; }

 private:
  static size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  void rebuild(size_t capacity, const KeyOf& key_of);
  size_t mask() const { return slots_.size() - 1; }

  std::vector<uint32_t> slots_;  // a power of two in size, kNoIndex where empty
  size_t size_ = 0;
};

}  // namespace quirlo
