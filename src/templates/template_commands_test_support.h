// The fixture of the custom-template command tests, shared with the round trips through page
// creation in src/commands.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "support/command_test.h"
#include "templates/template_commands.h"

namespace quirlo::testing {

inline const std::string kNotFound = "Not found: 模板不存在或已被删除";

// The template commands on a real workspace; `also` registers further commands before them (the
// page commands, for a round trip through a new page).
class TemplateCommandsTest : public CommandTest {
 protected:
  explicit TemplateCommandsTest(const CommandHarness::Registration& also = nullptr)
      : CommandTest([also](Dispatcher& dispatcher, WorkspaceHooks& hooks) {
          if (also) also(dispatcher, hooks);
          register_template_commands(dispatcher);
        }) {}

  std::string doc_page(const std::string& title, const std::string& icon = "📄") {
    const std::string id = workspace().add_page(title);
    exec("UPDATE pages SET icon = '" + icon + "' WHERE id = '" + id + "'");
    return id;
  }

  Json save(const std::string& page_id, Json meta = nullptr, Json replace_id = nullptr) {
    return ok("save_page_as_template",
              Json{{"pageId", page_id}, {"meta", std::move(meta)}, {"replaceId", replace_id}});
  }

  Json list() { return ok("list_custom_templates"); }
  int64_t stored() { return count("SELECT COUNT(*) FROM custom_templates"); }

  // Stored times have millisecond steps; a later write must be visibly later.
  static void tick() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }
};

}  // namespace quirlo::testing
