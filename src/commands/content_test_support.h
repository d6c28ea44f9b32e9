// The content commands' test fixture.
#pragma once

#include "commands/registration.h"
#include "support/command_test.h"

namespace quirlo::testing {

class ContentCommandsTest : public CommandTest {
 protected:
  ContentCommandsTest() : CommandTest(register_content_commands) {}

  // Falls back to an empty string when the query gives no value, so two missing pages would
  // compare as equal; check that the page exists where that matters.
  std::string page_updated_at(const std::string& page_id) {
    return text("SELECT updated_at FROM pages WHERE id = ?1", page_id).value_or("");
  }
};

}  // namespace quirlo::testing
