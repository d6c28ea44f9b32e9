/*
 * Runs a command synchronously for tests: the constructor manages the state objects and registers
 * the commands, then each call turns the resolver's callbacks into a promise and blocks on its
 * future until one of them fires.
 */
#include "support/command_harness.h"

#include <future>
#include <stdexcept>

#include "kb/engine.h"
#include "util/json_text.h"

namespace quirlo::testing {

CommandHarness::CommandHarness(const Registration& register_commands, bool seed)
    : workspace_(seed), dispatcher_(states_, pool_) {
  states_.manage(workspace_.shared_db());
  states_.manage(std::make_shared<KbEngine>());
  register_commands(dispatcher_, hooks_);
}

Answer CommandHarness::call(const std::string& name, Json args) {
  // Both resolver callbacks need this one promise, and a promise can't be copied, so they share
  // ownership of it.
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  Resolver resolver(
      [answer](Json value) {
        // Tests read an answer written as JSON text as the value the page receives.
        if (is_json_text_value(value)) value = parse_json(answer_json_text(value)).value();
        answer->set_value(Answer{true, std::move(value), {}});
      },
      [answer](std::string text) {
        answer->set_value(Answer{false, nullptr, std::move(text)});
      });
  // A refused name is answered here, without waiting on the future.
  if (!dispatcher_.invoke(Invocation{name, std::move(args), "main", std::move(resolver)})) {
    return Answer{false, nullptr, command_not_found_text(name)};
  }
  return future.get();
}

Answer CommandHarness::call(const std::string& name, const std::string& args_json) {
  Result<Json> args = parse_json(args_json);
  // Malformed argument text throws instead of becoming an Answer, so it can't pass for a command's
  // own failure.
  if (!args.ok()) throw std::runtime_error(args.error().text());
  return call(name, std::move(args).value());
}

}  // namespace quirlo::testing
