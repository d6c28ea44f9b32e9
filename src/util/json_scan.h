// JSON text read straight into records, without a value tree, for requests of a known shape that
// arrive large (the editor's whole page at every save).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace quirlo {

// A cursor over JSON text that takes plain forms only. Anything it does not take, and anything
// parse_json would refuse, stops it (each call then answers false and stopped() is true): its
// caller then reads the text the long way, through parse_json, which gives the same values and
// the error the page sees. A caller stops it too (stop()) on what it does not read itself, such
// as a key it does not know or a key given twice.
class JsonScan {
 public:
  explicit JsonScan(std::string_view text) : text_(text) {}

  bool stopped() const { return stopped_; }
  bool stop() { return stopped_ = true, false; }

  // An object: begin_object(), then next_member(key) and the member's value until next_member
  // answers false, at the closing brace or on a stop. Keys with escapes stop the scan.
  bool begin_object();
  bool next_member(std::string_view& key);
  // An array: begin_array(), then next_item() and the item's value until next_item answers false.
  bool begin_array();
  bool next_item();

  bool string(std::string& out);
  // The same as a view: into the scanned text when the string has no escapes, else into a new
  // string at the end of `decoded` (whose strings keep their place as more are added).
  bool text(std::string_view& out, std::deque<std::string>& decoded);
  // An integer of at most 18 digits.
  bool integer(int64_t& out);
  // The next value's text, checked as the reader checks it, without reading it (objects in it
  // may repeat keys, so whoever reads the text reads it with parse_json).
  bool value_text(std::string_view& out);
  // Nothing but white space is left.
  bool at_end();

 private:
  static constexpr int kMaxLevels = 64;

  void skip_white_space();
  bool expect(char c);
  bool open(char c);
  bool next(char close);
  bool string_text(std::string* out, std::string_view* raw);
  bool escape(std::string* out);
  bool skip_value(int levels);
  bool skip_number();

  std::string_view text_;
  size_t at_ = 0;
  bool stopped_ = false;
  int level_ = 0;
  uint64_t entered_ = 0;  // bit n: the container at level n has had a member or item
};

}  // namespace quirlo
