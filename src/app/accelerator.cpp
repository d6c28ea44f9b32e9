/*
 * Turns a shortcut text into an Accelerator. The text is cut at each "+"; the last part is the key
 * and the parts before it are modifiers. Two tables of lower-case names drive the reading, one
 * leading to the Accelerator's flags and the other to X keysyms. The first check that fails ends
 * the parse, so the order of the checks decides which message a text with several mistakes gets.
 */
#include "app/accelerator.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "util/unicode.h"

namespace quirlo {
namespace {

// The flag of the modifier the lower-case name stands for, or nullptr when it names none.
bool* modifier_flag(const std::string& name, Accelerator& accelerator) {
  // Pointers to members let several spellings share one flag, which is how "Ctrl+Control+N" is
  // caught as one modifier given twice.
  static const std::array<std::pair<std::string_view, bool Accelerator::*>, 13> kModifiers = {{
      {"commandorcontrol", &Accelerator::control},
      {"commandorctrl", &Accelerator::control},
      {"cmdorctrl", &Accelerator::control},
      {"cmdorcontrol", &Accelerator::control},
      {"control", &Accelerator::control},
      {"ctrl", &Accelerator::control},
      {"alt", &Accelerator::alt},
      {"option", &Accelerator::alt},
      {"shift", &Accelerator::shift},
      {"command", &Accelerator::super},
      {"cmd", &Accelerator::super},
      {"super", &Accelerator::super},
      {"meta", &Accelerator::super},
  }};
  for (const auto& [modifier_name, member] : kModifiers) {
    if (name == modifier_name) return &(accelerator.*member);
  }
  return nullptr;
}

// The X keysym name of a key, or empty when the name is not a key.
std::string keysym_of(std::string_view part) {
  // A letter or digit is its own keysym, letters in lower case, so "N" gives "n". Other single
  // characters, such as ",", go on to the table below.
  if (part.size() == 1) {
    char c = part[0];
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
  }
  const std::string name = ascii_lower(part);
  // "f12" is read digit by digit: 1, then 1 * 10 + 2 = 12. No name in the table below starts with
  // "f", so returning early here hides none of them.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return {};
      number = number * 10 + (c - '0');
    }
    // The test for a leading zero refuses "f05", which would otherwise count as F5.
    if (number >= 1 && number <= 24 && name[1] != '0') return "F" + std::to_string(number);
    return {};
  }
  static const std::array<std::pair<std::string_view, std::string_view>, 36> kKeys = {{
      {"space", "space"},
      {"tab", "Tab"},
      {"enter", "Return"},
      {"return", "Return"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"arrowup", "Up"},
      {"arrowdown", "Down"},
      {"arrowleft", "Left"},
      {"arrowright", "Right"},
      {"plus", "plus"},
      {"minus", "minus"},
      {"-", "minus"},
      {"=", "equal"},
      {",", "comma"},
      {".", "period"},
      {"/", "slash"},
      {";", "semicolon"},
      {"'", "apostrophe"},
      {"[", "bracketleft"},
      {"]", "bracketright"},
      {"\\", "backslash"},
      {"`", "grave"},
      {"equal", "equal"},
  }};
  for (const auto& [key_name, keysym] : kKeys) {
    if (name == key_name) return std::string(keysym);
  }
  return {};
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::string_view rest = text;;) {
    // Without a further "+" the substring takes all that is left, so the last part is stored
    // before the loop ends. A "+" at the end leaves an empty rest, which the next round refuses;
    // the plus key is therefore written "Plus".
    size_t plus = rest.find('+');
    parts.push_back(trim_white_space(rest.substr(0, plus)));
    if (parts.back().empty()) {
      return AppError::plain("empty part in shortcut \"" + std::string(text) + "\"");
    }
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }

  Accelerator accelerator;
  // A view into `text`, not into the vector, so it stays valid after pop_back.
  const std::string_view key = parts.back();
  parts.pop_back();
  for (std::string_view part : parts) {
    bool* flag = modifier_flag(ascii_lower(part), accelerator);
    if (flag == nullptr) return AppError::plain("unknown modifier \"" + std::string(part) + "\"");
    if (*flag) return AppError::plain("modifier \"" + std::string(part) + "\" given twice");
    *flag = true;
  }
  // Only asks whether the last part names a modifier; no flag is set through the pointer. Asked
  // before the key lookup, so that "Ctrl+Alt" does not end as an unknown key.
  if (modifier_flag(ascii_lower(key), accelerator) != nullptr) {
    return AppError::plain("the shortcut has no key after its modifiers");
  }
  accelerator.key = keysym_of(key);
  if (accelerator.key.empty()) return AppError::plain("unknown key \"" + std::string(key) + "\"");
  // A global shortcut takes its keys from every program: Shift+A would swallow each capital A.
  static constexpr std::string_view kFunctionKeys[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                       "F7", "F8", "F9", "F10", "F11", "F12"};
  // Compared in keysym form, so "f5" has become "F5" by now. F13 to F24 are known keys but still
  // need Ctrl or Alt.
  bool function_key = std::find(std::begin(kFunctionKeys), std::end(kFunctionKeys),
                                accelerator.key) != std::end(kFunctionKeys);
  if (!accelerator.control && !accelerator.alt && !function_key) {
    return AppError::plain("a shortcut needs Ctrl or Alt unless its key is F1 to F12");
  }
  return accelerator;
}

}  // namespace quirlo
