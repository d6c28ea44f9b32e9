/*
 * Runs parse_accelerator over two tables: texts that must parse, compared through
 * testing::accelerator_text, and texts that must fail, compared by their whole error message. A
 * changed wording in the parser therefore fails the second test.
 */
#include "app/accelerator.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace quirlo {
namespace {

TEST(AcceleratorTest, ReadsModifiersAndOneKey) {
  struct Case {
    const char* text;
    const char* expected;  // testing::accelerator_text
  };
  // The expected text has a fixed modifier order, not the typed one: "Command+Option+7" comes out
  // with alt before super.
  const Case cases[] = {
      {"CommandOrControl+Alt+N", "control+alt+n"},
      {"cmdorctrl+shift+k", "control+shift+k"},
      {" Ctrl + Alt + Space ", "control+alt+space"},
      {"Super+F12", "super+F12"},
      {"Command+Option+7", "alt+super+7"},
      {"Alt+Shift+PageDown", "alt+shift+Page_Down"},
      {"Control+Plus", "control+plus"},
      {"Control+,", "control+comma"},
      {"F5", "F5"},
      {"Shift+F3", "shift+F3"},
  };
  for (const Case& c : cases) {
    Result<Accelerator> parsed = parse_accelerator(c.text);
    // ASSERT rather than EXPECT, because the next line dereferences the result and needs a value
    // there.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().text();
    EXPECT_EQ(testing::accelerator_text(*parsed), c.expected) << c.text;
  }
}

TEST(AcceleratorTest, NamesThePartItCannotRead) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Some texts pin down the order of checks: "N+Ctrl" fails on "N", since only the last part may
  // be a key, and "Alt+alt+N" quotes the second spelling.
  const Case cases[] = {
      {"Ctrl+Alt", "the shortcut has no key after its modifiers"},
      {"Ctrl+Hyper+N", "unknown modifier \"Hyper\""},
      {"Ctrl+NN", "unknown key \"NN\""},
      {"Ctrl+F25", "unknown key \"F25\""},
      {"Ctrl+F0", "unknown key \"F0\""},
      {"Ctrl++N", "empty part in shortcut \"Ctrl++N\""},
      {"Ctrl+N+", "empty part in shortcut \"Ctrl+N+\""},
      {"N+Ctrl", "unknown modifier \"N\""},
      {"Alt+alt+N", "modifier \"alt\" given twice"},
      {"Ctrl+中", "unknown key \"中\""},
      {"Shift+A", "a shortcut needs Ctrl or Alt unless its key is F1 to F12"},
      {"Q", "a shortcut needs Ctrl or Alt unless its key is F1 to F12"},
      {"Super+Shift+Space", "a shortcut needs Ctrl or Alt unless its key is F1 to F12"},
  };
  for (const Case& c : cases) {
    Result<Accelerator> parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().text(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace quirlo
