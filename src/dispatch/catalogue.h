// The commands the page can call, declared once: name, mode, shared state and arguments.
// The dispatch table and the interface's TypeScript command types are both built from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace quirlo {

// in_dispatcher commands run like sync ones; the mode only says who answers them.
enum class CommandMode : uint8_t { sync, async, in_dispatcher };

// Keys under which commands take shared state objects; the page never sends them.
enum class StateKey : uint8_t { db, kb, launch };
inline constexpr size_t kStateKeyCount = 3;
std::string_view state_key_name(StateKey key);

// The JSON shape of one argument. Records (and lists of them) are read by the command's handler.
enum class ArgumentShape : uint8_t { text, boolean, number, list, text_list, record, record_list };

struct ArgumentSpec {
  std::string_view key;  // camelCase, as the page sends it
  ArgumentShape shape = ArgumentShape::text;
  std::string_view record;  // the record type of record and record_list shapes
  bool optional = false;    // absent or JSON null is allowed
};

// How a transport hands a call's arguments over: parsed, or as the request's text for a command
// that reads large requests straight into its records (its handler reads its arguments first,
// so a request that is not JSON is still refused before anything else).
enum class RequestForm : uint8_t { parsed, text };

class CommandSpec {
 public:
  static constexpr size_t kMaxStates = 2;
  static constexpr size_t kMaxArguments = 6;

  constexpr CommandSpec(std::string_view name, CommandMode mode,
                        std::initializer_list<StateKey> states,
                        std::initializer_list<ArgumentSpec> arguments,
                        RequestForm request = RequestForm::parsed)
      : name(name), mode(mode), request(request) {
    for (StateKey key : states) states_.at(state_count_++) = key;
    for (const ArgumentSpec& argument : arguments) arguments_.at(argument_count_++) = argument;
  }

  std::string_view name;
  CommandMode mode;
  RequestForm request;

  // State objects in the order they are taken, before any argument.
  constexpr std::span<const StateKey> states() const { return {states_.data(), state_count_}; }
  // Arguments in decoding order.
  constexpr std::span<const ArgumentSpec> arguments() const {
    return {arguments_.data(), argument_count_};
  }

 private:
  std::array<StateKey, kMaxStates> states_{};
  size_t state_count_ = 0;
  std::array<ArgumentSpec, kMaxArguments> arguments_{};
  size_t argument_count_ = 0;
};

std::span<const CommandSpec> command_catalogue();
// The command whose name equals `name` byte for byte, else nullptr. Selects by length, then
// compares within that length; no allocation, no hashing.
const CommandSpec* find_command(std::string_view name);
// The command's position in command_catalogue(), for tables kept per command.
size_t command_index(const CommandSpec& command);

}  // namespace quirlo
