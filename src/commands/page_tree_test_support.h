// The page-tree commands' test fixture.
#pragma once

#include <string>
#include <vector>

#include "commands/registration.h"
#include "support/command_test.h"

namespace quirlo::testing {

// Registers the real page-tree commands, so tests drive them by name through ok and error, while
// add_page sets pages up through the workspace without the create_page command.
class PageTreeTest : public CommandTest {
 protected:
  PageTreeTest() : CommandTest(register_page_tree_commands) {}

  Json create(Json input) { return ok("create_page", Json{{"input", std::move(input)}}); }
  Json detail(const std::string& id) { return ok("get_page_detail", Json{{"id", id}}); }
  // Reads back through get_page_detail, so it compiles and runs queries of its own.
  Json page(const std::string& id) { return detail(id)["page"]; }

  // Can also build states such as a missing parent or an already trashed page.
  std::string add_page(const std::string& title, const std::string& parent = "",
                       bool trashed = false, const std::string& page_type = "doc") {
    return workspace().add_page(title, parent, trashed, page_type);
  }

  // The ids of a list of records, in order.
  static std::vector<std::string> ids(const Json& records, const char* key = "id") {
    std::vector<std::string> out;
    for (const Json& record : records) out.push_back(record[key].get<std::string>());
    return out;
  }
};

}  // namespace quirlo::testing
